// The conversions to and from UTF-8 on any bytes. From UTF-8: the same output and problems
// whole or in blocks of any sizes, by each wide loop or the plain one; a conversion that stops
// at the first problem gives what one that replaces gave up to it; and for the five single-byte
// targets exactly what a reference decoder written out here, with the code pages, gives. To
// UTF-8: every byte becomes its character, and converting back gives every byte again.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/codepages.h"
#include "engine/encodings.h"
#include "engine/plain_forms.h"
#include "engine/unicode.h"
#include "fuzz/check.h"
#include "text/utf8.h"

namespace halvic::fuzz {
namespace {

using enum Utf8Fault;

struct Converted {
  std::string text;
  bool stopped = false;
  std::uint64_t problems = 0;
  Utf8Problem first;
};

bool same(const Utf8Problem& a, const Utf8Problem& b) {
  return a.fault == b.fault && a.character == b.character && a.bytes == b.bytes &&
         a.byteCount == b.byteCount && a.offset == b.offset && a.line == b.line &&
         a.column == b.column;
}

bool same(const Converted& a, const Converted& b) {
  return a.text == b.text && a.stopped == b.stopped && a.problems == b.problems &&
         same(a.first, b.first);
}

// Converts `text` to `target`, in one block when `seed` is 0, else in blocks that `seed`
// chooses; each block and each output in memory of exactly its size, so that the sanitizer
// sees any byte touched past it.
Converted fromUtf8(Encoding target, Kernel kernel, bool replace, std::string_view text,
                   std::uint32_t seed) {
  FromUtf8 converter(target, kernel);
  if (replace) FUZZ_CHECK(converter.replaceWith("?"));
  Converted result;
  auto put = [&](std::size_t room, auto convert) {
    std::vector<std::uint8_t> out(room);
    const std::size_t n = convert(out.data());
    FUZZ_CHECK(n <= room);
    result.text.append(reinterpret_cast<const char*>(out.data()), n);
  };
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n = std::min(seed == 0 ? text.size() : nextBlock(seed), text.size() - at);
    const auto block = std::make_unique<std::uint8_t[]>(n);
    std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(at), n, block.get());
    put(converter.room(n), [&](std::uint8_t* out) { return converter.convert(block.get(), n, out); });
    at += n;
  }
  put(converter.room(0), [&](std::uint8_t* out) { return converter.finish(out); });
  result.stopped = converter.stopped();
  result.problems = converter.problemCount();
  result.first = converter.firstProblem();
  return result;
}

// ---- the reference decoder ----
// Each step is a character or a problem, which consumes the longest start of a well-formed
// sequence there is (at least one byte). The well-formed sequences:
//   00..7F | C2..DF 80..BF | E0 A0..BF 80..BF | E1..EC 80..BF 80..BF | ED 80..9F 80..BF
//   | EE..EF 80..BF 80..BF | F0 90..BF 80..BF 80..BF | F1..F3 80..BF 80..BF 80..BF
//   | F4 80..8F 80..BF 80..BF
struct Step {
  char32_t code = 0;
  Utf8Fault fault = NoFault;
  std::size_t offset = 0;
  std::size_t length = 0;  // bytes consumed
  int shown = 0;           // bytes the problem shows: those consumed, or the lead and the
                           // continuation byte that its range refused
};

Step stepAt(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t lead = byte(i);
  Step step{lead, NoFault, i, 1, 1};
  if (lead < 0x80) return step;
  int length = 0;
  std::uint8_t low = 0x80, high = 0xBF;
  Utf8Fault refused = Truncated;  // a continuation byte outside the second byte's range
  if (lead <= 0xBF) {
    step.fault = StrayContinuation;
  } else if (lead <= 0xC1) {
    step.fault = Overlong;
  } else if (lead <= 0xDF) {
    length = 2;
  } else if (lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0, refused = Overlong;
    if (lead == 0xED) high = 0x9F, refused = Surrogate;
  } else if (lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90, refused = Overlong;
    if (lead == 0xF4) high = 0x8F, refused = OutOfRange;
  } else {
    step.fault = lead <= 0xF7 ? OutOfRange : InvalidLead;
  }
  if (step.fault != NoFault) return step;
  char32_t code = lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    if (i + k >= s.size()) {
      step.fault = TruncatedAtEnd;
      step.length = step.shown = k;
      return step;
    }
    const std::uint8_t b = byte(i + k);
    if (b < low || b > high) {
      const bool continuation = b >= 0x80 && b <= 0xBF;
      step.fault = k == 1 && continuation ? refused : Truncated;
      step.length = k;
      step.shown = step.fault == Truncated ? k : 2;
      return step;
    }
    code = code << 6 | (b & 0x3F);
    low = 0x80, high = 0xBF;
  }
  step.code = code;
  step.length = length;
  return step;
}

// A single-byte target's byte for each character of its code page.
const std::map<char32_t, std::uint8_t>& bytesOf(Encoding target) {
  static std::map<char32_t, std::uint8_t> tables[kSingleByteInputCount];
  std::map<char32_t, std::uint8_t>& table = tables[target];
  if (table.empty())
    for (int b = 0; b < 256; ++b) table[kCodePages[target][b]] = static_cast<std::uint8_t>(b);
  return table;
}

// What the conversion must give; for the ASCII target only the problems the decoder finds
// before the first character above U+007F, which is where the target's own forms begin.
struct Expected {
  Converted replaced;  // every problem as "?"
  Converted stopping;  // up to the first problem
  bool known = true;   // false: the first problem is not known
};

Expected reference(Encoding target, std::string_view text) {
  Expected e;
  bool first = true;
  std::uint64_t line = 1, column = 1;
  bool afterCr = false;  // a line ends at LF, at CR LF (once) and at a lone CR
  std::size_t i = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;  // dropped, and no column
  for (; i < text.size();) {
    const Step step = stepAt(text, i);
    const bool joined = afterCr && step.fault == NoFault && step.code == '\n';
    afterCr = step.fault == NoFault && step.code == '\r';
    Utf8Problem problem;
    if (step.fault == NoFault) {
      int byte = -1;
      if (target == kAscii) {
        // The ASCII target's forms of the rest are its own; the problems from the first of
        // them on are not known.
        if (step.code >= 0x80) {
          e.known = e.known && !first;
          return e;
        }
        byte = static_cast<int>(step.code);
      } else if (const auto found = bytesOf(target).find(step.code); found != bytesOf(target).end()) {
        byte = found->second;
      } else if (const auto plain = plainFormOf(step.code); plain && step.code >= 0x80) {
        // What the target lacks, in its plain form.
        e.replaced.text += *plain;
        if (first) e.stopping.text += *plain;
        ++column;
        i += step.length;
        continue;
      }
      if (byte >= 0) {
        e.replaced.text += static_cast<char>(byte);
        if (first) e.stopping.text += static_cast<char>(byte);
        if ((step.code == '\n' && !joined) || step.code == '\r') ++line;
        if (step.code == '\n' || step.code == '\r') column = 0;
        ++column;
        i += step.length;
        continue;
      }
      problem.fault = Unmappable;
      problem.character = step.code;
    } else {
      problem.fault = step.fault;
      problem.byteCount = step.shown;
      for (int k = 0; k < step.shown; ++k) problem.bytes[k] = static_cast<std::uint8_t>(text[i + k]);
    }
    problem.offset = i;
    problem.line = line;
    problem.column = column;
    e.replaced.text += '?';
    ++e.replaced.problems;
    if (first) {
      e.replaced.first = e.stopping.first = problem;
      e.stopping.stopped = true;
      first = false;
    }
    // After the first problem only the output and the count are followed.
    ++column;
    i += step.length;
  }
  return e;
}

void checkFromUtf8(Encoding target, std::string_view text, std::uint32_t seed) {
  const Converted replaced = fromUtf8(target, Kernel::Best, true, text, 0);
  FUZZ_CHECK(same(replaced, fromUtf8(target, Kernel::Best, true, text, seed | 1)));
  FUZZ_CHECK(same(replaced, fromUtf8(target, Kernel::Plain, true, text, ~seed | 1)));
  FUZZ_CHECK(same(replaced, fromUtf8(target, Kernel::Avx2, true, text, seed | 3)));
  const Converted stopping = fromUtf8(target, Kernel::Best, false, text, 0);
  FUZZ_CHECK(same(stopping, fromUtf8(target, Kernel::Best, false, text, ~seed | 1)));
  FUZZ_CHECK(same(stopping, fromUtf8(target, Kernel::Plain, false, text, seed | 1)));
  FUZZ_CHECK(same(stopping, fromUtf8(target, Kernel::Avx2, false, text, ~seed | 3)));

  // Replacing goes on where stopping stops, after the same first problem.
  FUZZ_CHECK(!replaced.stopped && stopping.stopped == (replaced.problems > 0));
  FUZZ_CHECK(same(stopping.first, replaced.first));
  FUZZ_CHECK(replaced.text.compare(0, stopping.text.size(), stopping.text) == 0);
  if (target == kAscii)
    for (const char c : replaced.text) FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80);

  const Expected e = reference(target, text);
  if (target != kAscii) {
    FUZZ_CHECK(replaced.text == e.replaced.text && replaced.problems == e.replaced.problems);
    FUZZ_CHECK(stopping.text == e.stopping.text && stopping.stopped == e.stopping.stopped);
  }
  if (e.known) FUZZ_CHECK(same(replaced.first, e.replaced.first));
}

// Every byte of an input encoding to its character and back.
void checkRoundTrip(Encoding in, std::string_view bytes, std::uint32_t seed) {
  ToUtf8Table table;
  FUZZ_CHECK(buildToUtf8Table(in, table));
  std::string expected;
  for (const char b : bytes) utf8::append(expected, kCodePages[in][static_cast<unsigned char>(b)]);
  const std::vector<std::uint8_t> input(bytes.begin(), bytes.end());
  for (const Kernel kernel : kernelsHere()) {
    std::vector<std::uint8_t> out(kUtf8PerByte * input.size());
    const std::size_t n = toUtf8(table, input.data(), input.size(), out.data(), kernel);
    FUZZ_CHECK(std::string_view(reinterpret_cast<const char*>(out.data()), n) == expected);
  }
  const Converted back = fromUtf8(in, Kernel::Best, false, expected, seed | 1);
  FUZZ_CHECK(back.text == bytes && !back.stopped && back.problems == 0);
}

}  // namespace
}  // namespace halvic::fuzz

// The first byte chooses the target (its value modulo 6) and the input encoding of the round
// trip (divided by 6, modulo 5); the next four the blocks; the rest is the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvic;
  fuzz::Input in(data, size);
  const std::uint8_t choice = in.byte();
  const std::uint32_t seed = in.number();
  const std::string text = in.rest();
  fuzz::checkFromUtf8(choice % kSingleByteCount, text, seed);
  fuzz::checkRoundTrip(choice / kSingleByteCount % kSingleByteInputCount, text, seed);
  return 0;
}
