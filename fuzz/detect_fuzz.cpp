// The encoding detector on any bytes: the same answer for the same bytes, whether whole or in
// blocks of any sizes, by the vector scan or the plain one, by a new detector or one reset
// after other texts, and after any number of ASCII letters before them (wherever the scan's
// chunks then end); and an answer that fits the bytes, checked against what a plain walk over
// them finds.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cli/describe.h"
#include "engine/detect.h"
#include "fuzz/check.h"
#include "text/utf8.h"

namespace halvic::fuzz {
namespace {

bool same(const Detection& a, const Detection& b) {
  return a.kind == b.kind && a.encoding == b.encoding && a.sameText == b.sameText &&
         a.confidence == b.confidence && a.mixedFrom == b.mixedFrom &&
         a.firstInvalid == b.firstInvalid;
}

// What a plain walk over the bytes finds.
struct Facts {
  bool nul = false;
  std::size_t controls = 0;  // other than TAB, LF, FF, CR, SUB and ESC
  bool high = false;         // a byte above 0x7F
  std::size_t sequences = 0;  // multibyte UTF-8 sequences before the first byte that is not
  std::size_t firstInvalid = SIZE_MAX;  // the first byte that is not part of valid UTF-8
};

Facts factsOf(std::string_view text) {
  Facts f;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    f.nul = f.nul || b == 0;
    f.high = f.high || b >= 0x80;
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\f' && b != '\r' && b != 0x1A && b != 0x1B)
      ++f.controls;
  }
  for (std::size_t i = 0; i < text.size();) {
    char32_t code = 0;
    const std::size_t length = utf8::decode(text.substr(i), code);
    if (length == 0) {
      f.firstInvalid = i;
      break;
    }
    f.sequences += length > 1;
    i += length;
  }
  return f;
}

// Feeds the text in blocks whose sizes come from `seed`; with `ask`, asks for an answer once on
// the way.
Detection inBlocks(Detector& d, std::string_view text, std::uint32_t seed, bool ask) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t askAt = ask ? seed % (text.size() + 1) : text.size();
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t n = std::min(nextBlock(seed), text.size() - at);
    const bool askNow = at <= askAt && askAt < at + n;
    detectFeed(d, p + at, n);
    at += n;
    if (askNow) detectResult(d);
  }
  detectFinish(d);
  return detectResult(d);
}

}  // namespace
}  // namespace halvic::fuzz

// The first four bytes choose the blocks; the rest is the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvic;
  fuzz::Input in(data, size);
  const std::uint32_t seed = in.number();
  const std::string text = in.rest();
  const Detection whole =
      detectEncoding(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  // One detector for all runs, as a program that detects file after file keeps one: a fresh
  // one each time costs more than the detection.
  static Detector d;
  detectReset(d);
  d.kernel = Kernel::Best;
  FUZZ_CHECK(fuzz::same(whole, fuzz::inBlocks(d, text, seed, true)));
  detectReset(d);
  d.kernel = Kernel::Plain;
  FUZZ_CHECK(fuzz::same(whole, fuzz::inBlocks(d, text, ~seed, false)));
  FUZZ_CHECK(!cli::describeDetection(whole).empty());

  const fuzz::Facts f = fuzz::factsOf(text);
  const bool binary = f.nul || f.controls * 64 > text.size();
  const bool valid = f.firstInvalid == SIZE_MAX;
  FUZZ_CHECK((whole.kind == TextKind::Empty) == text.empty());
  FUZZ_CHECK((whole.kind == TextKind::Binary) == (!text.empty() && binary));
  if (text.empty() || binary) return 0;
  FUZZ_CHECK((whole.kind == TextKind::Ascii) == !f.high);
  if (f.high)
    FUZZ_CHECK(whole.kind == TextKind::Utf8 || whole.kind == TextKind::SingleByte ||
               whole.kind == TextKind::Mixed);
  // UTF-8 is always valid.
  if (whole.kind == TextKind::Utf8) FUZZ_CHECK(valid && f.sequences > 0);
  // After two letters or after up to 129 of them, the same answer but for the offsets: the
  // model reads a run with the two bytes before it.
  const std::size_t more = seed % 128;
  const std::string one = "aa" + text, many = std::string(2 + more, 'a') + text;
  if (fuzz::factsOf(many).controls * 64 <= many.size()) {
    const Detection a = detectEncoding(reinterpret_cast<const std::uint8_t*>(one.data()), one.size());
    Detection b = detectEncoding(reinterpret_cast<const std::uint8_t*>(many.data()), many.size());
    if (b.kind == TextKind::Mixed) {
      // A stretch that starts on the first line starts with the letters before the text.
      if (b.mixedFrom > 0) b.mixedFrom -= more;
      if (b.firstInvalid != kNoInvalidByte) b.firstInvalid -= more;
    }
    FUZZ_CHECK(fuzz::same(a, b));
  }
  if (whole.kind == TextKind::SingleByte || whole.kind == TextKind::Mixed) {
    FUZZ_CHECK(isSingleByte(whole.encoding) && whole.encoding != kAscii);
    FUZZ_CHECK(whole.sameText >> whole.encoding & 1);
    FUZZ_CHECK(whole.confidence >= 0 && whole.confidence <= 100);
  }
  if (whole.kind == TextKind::Mixed) {
    // Valid UTF-8 throughout is mixed where lines of it read far more likely single-byte.
    FUZZ_CHECK(valid ? whole.firstInvalid == kNoInvalidByte : whole.firstInvalid == f.firstInvalid);
    FUZZ_CHECK(whole.mixedFrom <= whole.firstInvalid);
  }
  return 0;
}
