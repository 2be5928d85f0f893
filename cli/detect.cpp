#include "cli/detect.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>

#include "cli/describe.h"
#include "cli/l10n.h"
#include "cli/messages.h"
#include "engine/autodetect.h"
#include "engine/detect.h"
#include "engine/errors.h"
#include "platform/console.h"

namespace halvic::cli {

namespace {

// Keeps the read failure of a detection pass, to be told with the file's name.
struct ReadFailure {
  int osError = 0;
};

StreamHooks failureHooks(ReadFailure& failure) {
  StreamHooks hooks;
  hooks.context = &failure;
  hooks.error = [](void* c, JobError, int osError, const char*) {
    static_cast<ReadFailure*>(c)->osError = osError;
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
      std::printf("%s: %s\n", shownName(path).c_str(), describeDetection(found).c_str());
    }
  }
  return status;
}

}  // namespace halvic::cli
