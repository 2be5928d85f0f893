// The stream on any bytes, by the routes the other targets do not take through it: a mixed text
// line by line, a copy, each file read as the detector finds it, and UTF-8 either way with
// sequences cut by the reads. Each text is converted once from a file in one read and once from
// a pipe in reads of sizes the fuzzer chooses, which give the same bytes, end and problems. A
// mixed text reads each line whole, wherever the reads end, but for a line longer than 4 KiB,
// read in pieces by what they hold: that text is held to it only where its UTF-8 characters are
// all accented Latin letters, which are never read otherwise. Into UTF-8 the output is valid
// UTF-8 and keeps every ASCII byte, and a mixed text's output is each line read as UTF-8 or,
// whole, as the other encoding; a copy is its input. Between two single-byte encodings the
// output is what going into UTF-8 and out of it again gives, or, with the letters alone, the
// input byte for byte through their map.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/autodetect.h"
#include "engine/codepages.h"
#include "engine/conversion.h"
#include "engine/detect.h"
#include "engine/encodings.h"
#include "engine/stream.h"
#include "fuzz/check.h"
#include "text/utf8.h"

namespace halvic::fuzz {
namespace {

constexpr std::string_view kMark = "\xEF\xBB\xBF";

struct Run {
  std::string output;
  StepResult result = StepResult::Done;
  JobError error{};
  std::uint64_t problems = 0;
  Utf8Problem first;
};

bool same(const Utf8Problem& a, const Utf8Problem& b) {
  return a.fault == b.fault && a.character == b.character && a.bytes == b.bytes &&
         a.byteCount == b.byteCount && a.offset == b.offset && a.line == b.line &&
         a.column == b.column;
}

bool same(const Run& a, const Run& b) {
  return a.output == b.output && a.result == b.result && a.error == b.error &&
         a.problems == b.problems && same(a.first, b.first);
}

// The text given to the stream through a pipe one piece a read: the gate, which comes before
// every read, puts the next piece in once the one before has been read, or closes the pipe after
// the last, so that no read waits and none takes two pieces.
struct Feed {
  std::string_view text;
  std::vector<std::size_t> pieces;  // each at least one byte
  std::size_t next = 0;             // the piece to put in
  std::size_t at = 0;               // where it begins in the text
  bool inPipe = false;
  int writeEnd = -1;
  Run* run = nullptr;
};

StreamHooks hooksFor(Feed& feed) {
  StreamHooks hooks;
  hooks.context = &feed;
  hooks.error = [](void* c, JobError code, int, const char*) {
    static_cast<Feed*>(c)->run->error = code;
  };
  hooks.problems = [](void* c, const Utf8Problem& first, std::uint64_t count, const char*) {
    Run& run = *static_cast<Feed*>(c)->run;
    run.problems = count;
    run.first = first;
  };
  return hooks;
}

struct Stream {
  std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kBlockSize]};
  std::unique_ptr<std::uint8_t[]> output{new std::uint8_t[kOutputRoom]};
  int file = ::memfd_create("stream-in", MFD_CLOEXEC);
  int out = ::memfd_create("stream-out", MFD_CLOEXEC);
};

Stream& stream() {
  static Stream s;
  FUZZ_CHECK(s.file >= 0 && s.out >= 0);
  return s;
}

Run convert(files::File in, const Conversion& conversion, Feed& feed, const StreamHooks& hooks,
            std::size_t preread) {
  Stream& s = stream();
  Run run;
  feed.run = &run;
  FUZZ_CHECK(::ftruncate(s.out, 0) == 0 && ::lseek(s.out, 0, SEEK_SET) == 0);
  StreamContext context{s.buffer.get(), &conversion, &hooks, "in", "out", s.output.get(),
                        preread};
  run.result = convertStream(in, s.out, context);
  const off_t size = ::lseek(s.out, 0, SEEK_CUR);
  run.output.resize(static_cast<std::size_t>(size));
  FUZZ_CHECK(::pread(s.out, run.output.data(), run.output.size(), 0) == size);
  return run;
}

// The whole text in one read, from a file as a job reads it.
Run inOneRead(std::string_view text, const Conversion& conversion) {
  const int file = stream().file;
  FUZZ_CHECK(::ftruncate(file, 0) == 0);
  FUZZ_CHECK(::pwrite(file, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()));
  FUZZ_CHECK(::lseek(file, 0, SEEK_SET) == 0);
  Feed feed;
  return convert(file, conversion, feed, hooksFor(feed), 0);
}

// The text from a pipe, as standard input, in pieces whose sizes `seed` draws; the first piece
// is handed over as read ahead when `preread` is set. With `firstHoldsMark` the first piece is
// at least a byte-order mark long: a copy and a mixed text look for the mark in their first
// block, which their callers always read whole.
Run inPieces(std::string_view text, const Conversion& conversion, std::uint32_t seed,
             bool preread, bool firstHoldsMark) {
  Feed feed;
  feed.text = text;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t n = nextBlock(seed);
    if (feed.pieces.empty() && firstHoldsMark) n = std::max(n, kMark.size());
    n = std::min(n, text.size() - at);
    if (n == 0) continue;
    feed.pieces.push_back(n);
    at += n;
  }
  int ends[2];
  FUZZ_CHECK(::pipe2(ends, O_CLOEXEC) == 0);
  feed.writeEnd = ends[1];
  StreamHooks hooks = hooksFor(feed);
  hooks.gate = [](void* c) {
    Feed& f = *static_cast<Feed*>(c);
    if (f.inPipe || f.writeEnd < 0) return;
    if (f.next == f.pieces.size()) {
      ::close(f.writeEnd);
      f.writeEnd = -1;
      return;
    }
    const std::size_t n = f.pieces[f.next];
    FUZZ_CHECK(::write(f.writeEnd, f.text.data() + f.at, n) == static_cast<ssize_t>(n));
    f.inPipe = true;
  };
  hooks.blockRead = [](void* c, const std::uint8_t* data, std::size_t n) {
    Feed& f = *static_cast<Feed*>(c);
    // Each read takes its piece whole, else the reads are not the ones drawn.
    FUZZ_CHECK(f.inPipe && n == f.pieces[f.next]);
    FUZZ_CHECK(std::memcmp(data, f.text.data() + f.at, n) == 0);
    f.at += n;
    ++f.next;
    f.inPipe = false;
  };
  std::size_t first = 0;
  if (preread && !feed.pieces.empty()) {
    first = feed.pieces[0];
    std::memcpy(stream().buffer.get(), text.data(), first);
    feed.at = first;
    feed.next = 1;
  }
  const Run run = convert(ends[0], conversion, feed, hooks, first);
  ::close(ends[0]);
  if (feed.writeEnd >= 0) ::close(feed.writeEnd);
  return run;
}

bool validUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t code = 0;
    const std::size_t length = utf8::decode(s.substr(i), code);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// Whether every valid multibyte sequence of the text, walked as the stream walks it, is an
// accented Latin letter or such a sign (U+00A0..U+024F): likely in text, so that its line is
// never taken for the other encoding's.
bool lettersOnly(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t code = 0;
    const std::size_t length = utf8::decode(text.substr(i), code);
    if (length > 0 && (code < 0xA0 || code > 0x24F)) return false;
    i += length > 0 ? length : 1;
  }
  return true;
}

const CodeTables& tables() {
  static const CodeTables t = [] {
    CodeTables built;
    buildCodeTables(built);
    return built;
  }();
  return t;
}

// Whether no line of the text is longer than 4 KiB: each such line is read whole, wherever the
// reads end.
bool shortLines(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
    if (end - at > 4096) return false;
    at = end;
  }
  return true;
}

// Whether `out` is `text` read line by line: a line that is valid UTF-8 as it is or in
// `foreign`, any other line in `foreign` whole. Its line ends stand where the text's do, a '\n'
// being the same byte either way.
bool readsAsLines(std::string_view text, std::string_view out, Encoding foreign) {
  while (!text.empty()) {
    if (out.empty()) return false;
    const std::size_t textEnd = std::min(text.find('\n'), text.size() - 1) + 1;
    const std::size_t outEnd = std::min(out.find('\n'), out.size() - 1) + 1;
    const std::string_view line = text.substr(0, textEnd), read = out.substr(0, outEnd);
    std::string inForeign;
    for (const char c : line)
      utf8::append(inForeign, kCodePages[foreign][static_cast<unsigned char>(c)]);
    if (read != inForeign && !(validUtf8(line) && read == line)) return false;
    text.remove_prefix(textEnd);
    out.remove_prefix(outEnd);
  }
  return out.empty();
}

// What a run must hold on its own, whatever its reads.
void checkRun(const Run& run, std::string_view text, const Conversion& conversion) {
  const bool letters = conversion.route == Route::Bytes && conversion.lettersOnly;
  const bool decodes = conversion.route == Route::FromUtf8 ||
                       (conversion.route == Route::Bytes && !letters) ||
                       (conversion.route == Route::Mixed && conversion.to != kUtf8);
  if (!decodes) {
    FUZZ_CHECK(run.result == StepResult::Done && run.problems == 0);
  } else {
    // Without a replacement the first problem ends the file, and only it fails the file.
    const bool fails = !conversion.replace && run.problems > 0;
    FUZZ_CHECK(run.result == (fails ? StepResult::Failed : StepResult::Done));
    if (fails) FUZZ_CHECK(run.problems == 1 && run.error == JobError::Unconvertible);
  }
  if (conversion.route == Route::Bytes && !letters && run.problems > 0) {
    // A byte whose character the output lacks, with no plain form, and where it stood.
    FUZZ_CHECK(run.first.fault == Utf8Fault::Unmappable && run.first.offset < text.size());
    const auto b = static_cast<unsigned char>(text[run.first.offset]);
    FUZZ_CHECK(kCodePages[conversion.from][b] == run.first.character);
    // Lines end at LF, CR LF and a lone CR; the problem's byte is none of them.
    std::uint64_t line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < run.first.offset; ++i)
      if (text[i] == '\n' || (text[i] == '\r' && text[i + 1] != '\n')) {
        ++line;
        lineStart = i + 1;
      }
    FUZZ_CHECK(run.first.line == line && run.first.column == run.first.offset - lineStart + 1);
  }
  if (conversion.to != kUtf8) {
    if (letters) {  // byte for byte through the letters' map, every other byte as it was
      FUZZ_CHECK(run.output.size() == text.size());
      TranslationMap map;
      ByteTable table;
      buildTranslationMap(tables(), conversion.from, conversion.to, map, table);
      for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        FUZZ_CHECK(static_cast<unsigned char>(run.output[i]) == table[b]);
        if (b < 0x80) FUZZ_CHECK(run.output[i] == text[i]);
      }
    }
    if (conversion.route == Route::Copy) FUZZ_CHECK(run.output == text);
    return;
  }
  // An empty text stays empty; any other begins with one mark where one is asked for.
  const bool marked = conversion.bom && !text.empty() &&
                      !((conversion.route == Route::Copy || conversion.route == Route::Mixed) &&
                        text.starts_with(kMark));
  std::string_view out = run.output;
  if (marked) {
    FUZZ_CHECK(out.starts_with(kMark));
    out.remove_prefix(kMark.size());
  }
  switch (conversion.route) {
    case Route::Copy:
      FUZZ_CHECK(out == text);
      break;
    case Route::ToUtf8:
      // One character a byte, ASCII bytes as they are and no other byte as ASCII.
      FUZZ_CHECK(validUtf8(out) && utf8::characterCount(out) == text.size());
      for (std::size_t i = 0, j = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        const auto o = static_cast<unsigned char>(out[j]);
        FUZZ_CHECK(b < 0x80 ? o == b : o >= 0x80);
        j += utf8::leadingBytes(out.substr(j), 1);
      }
      break;
    case Route::Mixed:
      FUZZ_CHECK(validUtf8(out) && readsAsLines(text, out, conversion.from));
      break;
    default:
      break;
  }
}

// The byte route's law: the same as into UTF-8 and out of it again, in bytes, result and the
// first problem's kind and place (its offset is in what each step read).
void checkThroughUtf8(const Run& run, std::string_view text, const Conversion& conversion) {
  Conversion into, outOf;
  buildConversion(tables(), conversion.from, kUtf8, into);
  const Run utf8 = inOneRead(text, into);
  FUZZ_CHECK(utf8.result == StepResult::Done && utf8.problems == 0);
  buildConversion(tables(), kUtf8, conversion.to, outOf);
  outOf.replace = conversion.replace;
  std::memcpy(outOf.replacement, conversion.replacement, sizeof outOf.replacement);
  const Run twoSteps = inOneRead(utf8.output, outOf);
  FUZZ_CHECK(run.output == twoSteps.output && run.result == twoSteps.result &&
             run.error == twoSteps.error && run.problems == twoSteps.problems);
  FUZZ_CHECK(run.first.fault == twoSteps.first.fault &&
             run.first.character == twoSteps.first.character &&
             run.first.line == twoSteps.first.line && run.first.column == twoSteps.first.column);
}

enum class Choice { Mixed, Auto, Copy, ToUtf8, FromUtf8, Bytes };
constexpr Choice kChoices[8] = {Choice::Mixed, Choice::Mixed,  Choice::Mixed,    Choice::Auto,
                                Choice::Copy,  Choice::ToUtf8, Choice::FromUtf8, Choice::Bytes};

}  // namespace
}  // namespace halvic::fuzz

// The first byte chooses the route (bits 0-2), a byte-order mark (bit 3), a replacement for
// problems (bit 4), the first read handed over as read ahead (bit 5), the letters alone between
// single-byte encodings (bit 6) and an empty replacement, which leaves problems out (bit 7,
// with bit 4). The second chooses the single-byte input encoding (its value modulo 5), and the
// output: UTF-8 when its value divided by 5 is odd, else the single-byte encoding of its value
// divided by 10, modulo 6. The next four choose the reads; the rest is the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvic;
  fuzz::Input in(data, size);
  const std::uint8_t flags = in.byte();
  const std::uint8_t pair = in.byte();
  const std::uint32_t seed = in.number();
  const std::string text = in.rest();

  const fuzz::Choice choice = fuzz::kChoices[flags & 7];
  const bool bom = flags & 8;
  const Encoding from = pair % kSingleByteInputCount;
  const Encoding singleByte = pair / 10 % kSingleByteCount;
  const Encoding to = pair / 5 % 2 ? kUtf8 : singleByte;

  Conversion conversion;
  conversion.to = to;
  conversion.lettersOnly = (flags & 64) && to != kUtf8;
  Encoding builtFrom = kAutoDetect;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  switch (choice) {
    case fuzz::Choice::Mixed:
      useReading(fuzz::tables(), {from, Route::Mixed, true}, bom, conversion, builtFrom);
      break;
    case fuzz::Choice::Auto:
      useReading(fuzz::tables(), readingFor(detectEncoding(bytes, text.size()), to), bom,
                 conversion, builtFrom);
      break;
    case fuzz::Choice::Copy:
      useReading(fuzz::tables(), {kAutoDetect, Route::Copy, true}, bom, conversion, builtFrom);
      break;
    case fuzz::Choice::ToUtf8:
      buildConversion(fuzz::tables(), from, kUtf8, conversion);
      conversion.bom = bom;
      break;
    case fuzz::Choice::FromUtf8:
      buildConversion(fuzz::tables(), kUtf8, singleByte, conversion);
      break;
    case fuzz::Choice::Bytes:
      buildConversion(fuzz::tables(), from, singleByte, conversion);
      break;
  }
  const std::optional<std::string> replacement =
      flags & 16 ? std::optional<std::string>(flags & 128 ? "" : "?") : std::nullopt;
  FUZZ_CHECK(setReplacement(conversion, replacement));

  const fuzz::Run whole = fuzz::inOneRead(text, conversion);
  const bool markInFirstRead =
      conversion.bom && conversion.to == kUtf8 &&
      (conversion.route == Route::Copy || conversion.route == Route::Mixed);
  const fuzz::Run pieces = fuzz::inPieces(text, conversion, seed, flags & 32, markInFirstRead);
  fuzz::checkRun(whole, text, conversion);
  fuzz::checkRun(pieces, text, conversion);
  if (conversion.route == Route::Bytes && !conversion.lettersOnly)
    fuzz::checkThroughUtf8(whole, text, conversion);
  if (conversion.route != Route::Mixed || fuzz::lettersOnly(text) || fuzz::shortLines(text))
    FUZZ_CHECK(fuzz::same(whole, pieces));
  return 0;
}
