#include "cli/detect.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "cli/describe.h"
#include "cli/l10n.h"
#include "cli/messages.h"
#include "engine/autodetect.h"
#include "engine/detect.h"
#include "engine/errors.h"
#include "engine/line_ends.h"
#include "engine/repair.h"
#include "engine/repair_file.h"
#include "platform/console.h"

namespace halvic::cli {

namespace {

// The line ends of one file, counted as its blocks are read.
struct LineEnds : LineEndCount {
  // What --detect adds, or nothing where every line ends in LF or there is none.
  const char* said() const {
    if (mixed()) return _(", mixed line ends");
    if (crlf > 0) return _(", CRLF line ends");
    if (loneCr() > 0) return _(", CR line ends");
    return "";
  }
};

// A text held whole to be judged for an earlier conversion's breakage, as long as --repair
// judges; a longer one is not, so that --detect keeps to memory that does not grow with the
// file and to the speed of its scan.
inline constexpr std::size_t kHeldText = kJudgedText;

// Keeps the read failure of a detection pass, to be told with the file's name, the line ends
// it read and its bytes, up to kHeldText.
struct ReadFailure {
  int osError = 0;
  LineEnds lineEnds;
  std::string text;
  bool textWhole = true;
};

StreamHooks failureHooks(ReadFailure& failure) {
  StreamHooks hooks;
  hooks.context = &failure;
  hooks.error = [](void* c, JobError, int osError, const char*) {
    static_cast<ReadFailure*>(c)->osError = osError;
  };
  hooks.blockRead = [](void* c, const std::uint8_t* data, std::size_t n) {
    auto& failure = *static_cast<ReadFailure*>(c);
    failure.lineEnds.add(data, n);
    if (failure.textWhole && failure.text.size() + n <= kHeldText)
      failure.text.append(reinterpret_cast<const char*>(data), n);
    else
      failure.textWhole = false, failure.text.clear();
  };
  return hooks;
}

// What the detector found, by the encoding's standard name, which other converters take as
// their input encoding: an empty file reads as any, ASCII among them. Mixed text and binary
// data have no one encoding to name.
const char* standardName(const Detection& detection) {
  static const char* const kNames[kSingleByteInputCount] = {"CP1250", "ISO-8859-2", "CP852",
                                                            "MAC-CENTRALEUROPE", "KEYBCS2"};
  switch (detection.kind) {
    case TextKind::Empty:
    case TextKind::Ascii: return "ASCII";
    case TextKind::Utf8: return "UTF-8";
    case TextKind::SingleByte: return kNames[detection.encoding];
    case TextKind::Mixed: return "mixed";
    case TextKind::Binary: return "binary";
  }
  return "binary";
}

// What --detect adds of a UTF-8 text that an earlier conversion broke, or nothing.
std::string breakageSaid(const Detection& detection, const ReadFailure& read) {
  if (detection.kind != TextKind::Utf8 || !read.textWhole) return {};
  const Breakage found = findBreakage(read.text);
  if (found.broken)
    return formatted(_(", broken: %s read as %s"), breakageOriginalName(found),
                     kRepairTableNames[found.readAs]);
  if (found.partly)
    return formatted(_(", partly broken from offset %s"), std::to_string(found.partlyFrom).c_str());
  return {};
}

}  // namespace

int detectFiles(const std::vector<std::string>& paths, bool brief) {
  // Made before any file is read, so that a lack of memory is told at once.
  std::unique_ptr<Detector> detector;
  try {
    detector = std::make_unique<Detector>();
  } catch (const std::bad_alloc&) {
  }
  const std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kBlockSize]);
  if (!detector || !buffer) {
    printFailure(Failure::Start, "", ENOMEM);
    return 1;
  }
  ReadFailure failure;
  const StreamHooks hooks = failureHooks(failure);
  int status = 0;
  for (const std::string& path : paths) {
    const bool standard = path == "-";
    const files::File in =
        standard ? console::standardInput() : files::openForReading(path.c_str());
    // What went before on standard output comes before the message, also through a pipe.
    if (in == files::kNoFile) {
      const int error = errno;
      std::fflush(stdout);
      printFailure(Failure::OpenInput, path, error);
      status = 1;
      continue;
    }
    // A FIFO whose writer has not come yet would read as empty: its first bytes, or its end
    // once a writer has been and gone, are waited for.
    std::uint64_t size = 0;
    if (!standard && !files::fileSize(in, size)) files::waitUntilReadable(in, files::kNoFile, -1);
    failure.lineEnds = {};
    failure.text.clear();
    failure.textWhole = true;
    const StepResult result = detectStream(in, *detector, buffer.get(), &hooks, path.c_str());
    if (!standard) files::closeFile(in);
    if (result != StepResult::Done) {
      std::fflush(stdout);
      printFailure(Failure::ReadInput, standard ? _(kStdin) : path, failure.osError);
      status = 1;
      continue;
    }
    const Detection found = detectResult(*detector);
    if (brief) {
      std::printf("%s\n", standardName(found));
    } else {
      // Binary data has no lines to speak of.
      const char* lineEnds = found.kind == TextKind::Binary ? "" : failure.lineEnds.said();
      std::printf("%s: %s%s%s\n", shownName(path).c_str(), describeDetection(found).c_str(),
                  breakageSaid(found, failure).c_str(), lineEnds);
    }
  }
  return status;
}

}  // namespace halvic::cli
