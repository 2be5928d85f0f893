#include "engine/from_utf8.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(HALVIC_WIDE_KERNELS)
#include <immintrin.h>
#endif

#include "engine/lines.h"
#include "engine/vector_lookup.h"
#include "text/utf8.h"

namespace halvic {

namespace {


// The bytes whose bit is set in the index, packed to the front: of bytes 0..7 of a register
// (`offset` 0) or of bytes 8..15 (`offset` 8).
constexpr std::array<std::array<std::uint8_t, 8>, 256> makePack(int offset) {
  std::array<std::array<std::uint8_t, 8>, 256> pack{};
  for (int m = 0; m < 256; ++m) {
    int at = 0;
    for (int k = 0; k < 8; ++k)
      if (m & (1 << k)) pack[m][at++] = static_cast<std::uint8_t>(k + offset);
    while (at < 8) pack[m][at++] = 0x80;
  }
  return pack;
}

alignas(64) constexpr auto kPackLow = makePack(0);
alignas(64) constexpr auto kPackHigh = makePack(8);

#if defined(HALVIC_WIDE_KERNELS)

// The kept bytes of eight, packed and stored; the output moves on by their count.
__attribute__((target("avx2,popcnt"))) inline void packEight(
    std::uint8_t*& o, __m128i lane, const std::array<std::uint8_t, 8>& order, unsigned keep) {
  const __m128i shuffle = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(order.data()));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(lane, shuffle));
  o += std::popcount(keep);
}
#endif

// Characters: the bytes that begin one.
std::int64_t countCharacters(const std::uint8_t* p, std::size_t n) {
  return static_cast<std::int64_t>(
      utf8::characterCount(std::string_view(reinterpret_cast<const char*>(p), n)));
}

}  // namespace

FromUtf8::FromUtf8(Encoding target, Kernel kernel)
    : table_(&targetForms(target)),
      wide_(kernel == Kernel::Best && wideKernelsAvailable()),
      replacement_(singleByte('?')),
      expansion_(table_->expansion) {}

bool FromUtf8::replaceWith(std::string_view character) {
  char32_t code = 0;
  const std::size_t length = utf8::decode(character, code);
  if (length == 0 || length != character.size()) return false;
  const Form form = formOf(*table_, code);
  if (form == 0 || formLength(form) == 0) return false;
  replace_ = true;
  replacement_ = form;
  expansion_ = std::max(table_->expansion, formLength(form));
  return true;
}

std::size_t FromUtf8::room(std::size_t n) const {
  // The kept bytes of the block before, and a word's overshoot of the last form or store.
  return expansion_ * (n + pendingLength_) + 64;
}

void FromUtf8::advanceLines(const std::uint8_t* p, std::size_t n, std::uint64_t& lines,
                            std::int64_t& column) const {
  // Every block is counted for its newlines; the characters only of the last line.
  const std::size_t last = lastLineStart(p, n, wide_, lines);
  if (last > 0) column = 0;
  column += bytesBlock_ ? static_cast<std::int64_t>(n - last) : countCharacters(p + last, n - last);
}

void FromUtf8::problem(Utf8Fault fault, char32_t code, const std::uint8_t* bytes, int byteCount,
                       std::uint64_t offset, std::uint8_t*& out) {
  if (problemCount_++ == 0) {
    first_.fault = fault;
    first_.character = code;
    first_.byteCount = byteCount;
    std::copy(bytes, bytes + byteCount, first_.bytes.begin());
    first_.offset = offset;
    // Counted lines reach the start of the carried bytes; a problem past that is in this block.
    std::uint64_t lines = lines_;
    std::int64_t column = column_;
    if (offset > counted_) {
      advanceLines(carried_.data(), carriedLength_, lines, column);
      advanceLines(block_, static_cast<std::size_t>(offset - blockOffset_), lines, column);
    }
    first_.line = lines + 1;
    first_.column = static_cast<std::uint64_t>(column + 1);
  }
  if (!replace_) {
    stopped_ = true;
    return;
  }
  storeWord(out, replacement_);
  out += formLength(replacement_);
}

void FromUtf8::emit(char32_t code, std::uint64_t offset, std::uint8_t*& out) {
  if (code == 0xFEFF && offset == 0) {
    column_ = -1;  // the BOM's lead will be counted as a character
    return;
  }
  const Form form = formOf(*table_, code);
  if (form == 0) {
    problem(Utf8Fault::Unmappable, code, nullptr, 0, offset, out);
    return;
  }
  storeWord(out, form);
  out += formLength(form);
}

// One character or problem at in[i], of any kind; keeps a sequence the block end cuts.
std::size_t FromUtf8::slowStep(const std::uint8_t* in, std::size_t i, std::size_t n,
                               std::uint8_t*& out) {
  char32_t code = 0;
  Utf8Fault fault;
  int shown;
  const std::size_t length = utf8::readSequence(in + i, n - i, code, fault, shown);
  if (length == 0) {
    pendingLength_ = n - i;
    std::copy(in + i, in + n, pending_.begin());
    return n;
  }
  if (fault != Utf8Fault::NoFault)
    problem(fault, 0, in + i, shown, blockOffset_ + i, out);
  else
    emit(code, blockOffset_ + i, out);
  return i + length;
}

// Characters from in[i] until `limit` is reached or passed.
std::size_t FromUtf8::convertPlain(const std::uint8_t* in, std::size_t i, std::size_t limit,
                                   std::size_t n, std::uint8_t*& out) {
  const TargetForms& table = *table_;
  std::uint8_t* o = out;
  while (i < limit) {
    if (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, in + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        storeWord(o, word);
        o += 8, i += 8;
        continue;
      }
    }
    const std::uint8_t lead = in[i];
    if (lead < 0x80) {
      *o++ = lead;
      ++i;
      continue;
    }
    if (lead >= 0xC2 && lead < 0xE0 && i + 1 < n && utf8::isContinuation(in[i + 1])) {
      const Form form = table.low[((lead & 0x1F) << 6) | (in[i + 1] & 0x3F)];
      if (form != 0) {
        storeWord(o, form);
        o += formLength(form), i += 2;
        continue;
      }
    }
    // Through a copy, so that `o` itself can stay in a register.
    std::uint8_t* at = o;
    i = slowStep(in, i, n, at);
    o = at;
    if (stopped_) break;
  }
  out = o;
  return i;
}

#if defined(HALVIC_WIDE_KERNELS)

// A valid two- or three-byte character at p that the target holds, other than U+FEFF (a BOM
// to drop at the start, unmappable elsewhere): its length, and its form in `form`; 0 for any
// other sequence, which the plain loop then takes.
inline std::size_t convertibleCharacter(const TargetForms& table, const std::uint8_t* p,
                                        std::size_t available, Form& form) {
  const std::uint8_t lead = p[0];
  if (lead >= 0xC2 && lead < 0xE0 && available >= 2 && utf8::isContinuation(p[1])) {
    form = table.low[((lead & 0x1F) << 6) | (p[1] & 0x3F)];
    return form != 0 ? 2 : 0;
  }
  if ((lead & 0xF0) != 0xE0 || available < 3) return 0;
  const std::uint8_t least = lead == 0xE0 ? 0xA0 : 0x80, most = lead == 0xED ? 0x9F : 0xBF;
  if (p[1] < least || p[1] > most || !utf8::isContinuation(p[2])) return 0;
  const char32_t code = (char32_t{lead & 0x0Fu} << 12) | (char32_t{p[1] & 0x3Fu} << 6) | (p[2] & 0x3F);
  if (code == 0xFEFF) return 0;
  form = formOf(table, code);
  return form != 0 ? 3 : 0;
}

// 32 bytes at a time: a stretch of ASCII copied whole; a stretch of ASCII and two-byte
// characters U+0080..U+017F (all the letters) that the target holds converted by a shuffle
// lookup and packed. A stretch with anything else is converted so up to its first other
// character, which is taken here when it is a convertible two- or three-byte one (quotes,
// dashes); anything else ends the run there, for the plain loop. Whole stretches follow at a
// fixed step, so that no load waits for the one before: a lead in a stretch's last byte is
// `carried`, written with its trail in the next one, and where the run ends the plain loop
// starts `carried` bytes before the position returned. No call inside: the loop keeps its rows
// and constants in registers.
static __attribute__((target("avx2,popcnt"))) std::size_t wideStretches(const TargetForms& table,
                                                                 const std::uint8_t* in,
                                                                 std::size_t i, std::size_t n,
                                                                 std::uint8_t*& out,
                                                                 std::uint32_t& carried) {
  __m256i firstRows[8], secondRows[8];
  telescope(table.pairs.data(), firstRows);
  telescope(table.pairs.data() + 128, secondRows);
  const __m256i belowLead = _mm256_set1_epi8(-64);
  const __m256i leadC2 = _mm256_set1_epi8(static_cast<char>(0xC2));
  const __m256i three = _mm256_set1_epi8(3);
  const __m256i trailBits = _mm256_set1_epi8(0x3F);
  const __m256i leadBits = _mm256_set1_epi8(static_cast<char>(0xC0));
  const __m256i low7 = _mm256_set1_epi8(0x7F);
  std::uint8_t* o = out;
  std::uint32_t lead31 = 0;  // 1 when the last stretch ended in a lead it did not write
  __m256i last = _mm256_setzero_si256();
  while (i + 32 <= n) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(x));
    if ((high | lead31) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), x);
      o += 32, i += 32;
      continue;
    }
    const __m256i trail = _mm256_cmpgt_epi8(belowLead, x);  // 80..BF
    const __m256i offset = _mm256_sub_epi8(x, leadC2);
    const __m256i lead = _mm256_cmpeq_epi8(_mm256_min_epu8(offset, three), offset);  // C2..C5
    const auto trails = static_cast<std::uint32_t>(_mm256_movemask_epi8(trail));
    const auto leads = static_cast<std::uint32_t>(_mm256_movemask_epi8(lead));
    const __m256i before = _mm256_alignr_epi8(x, _mm256_permute2x128_si256(last, x, 0x21), 15);
    const __m256i index =
        _mm256_or_si256(_mm256_and_si256(x, trailBits),
                        _mm256_and_si256(_mm256_slli_epi16(before, 6), leadBits));
    __m256i below128, above128;
    lookupTwo(firstRows, secondRows, _mm256_and_si256(index, low7), below128, above128);
    const __m256i bytes = _mm256_blendv_epi8(below128, above128, index);
    // Trails of letters the target lacks (only where the trail follows its lead: the lookup
    // of any other trail means nothing).
    const std::uint32_t paired = (leads << 1) | lead31;
    const auto missing = paired & static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256()), trail)));
    // Where the characters this loop cannot take begin: other high bytes, trails without their
    // lead, leads without their trail, and the leads of letters the target lacks.
    const std::uint32_t other = (high & ~(leads | trails)) | (trails & ~paired) |
                                (leads & ~(trails >> 1) & 0x7FFFFFFF) | (missing >> 1);
    // The carried lead's own character is one of them: the plain loop starts there.
    if (lead31 != 0 && ((trails & 1) == 0 || (missing & 1) != 0)) break;
    const std::uint32_t stop = other == 0 ? 32 : static_cast<std::uint32_t>(std::countr_zero(other));
    const std::uint32_t keep = ~leads & (stop == 32 ? ~0u : (1u << stop) - 1);
    const __m256i v = _mm256_blendv_epi8(x, bytes, trail);
    const __m128i lane0 = _mm256_castsi256_si128(v);
    const __m128i lane1 = _mm256_extracti128_si256(v, 1);
    packEight(o, lane0, kPackLow[keep & 0xFF], keep & 0xFF);
    packEight(o, lane0, kPackHigh[(keep >> 8) & 0xFF], (keep >> 8) & 0xFF);
    packEight(o, lane1, kPackLow[(keep >> 16) & 0xFF], (keep >> 16) & 0xFF);
    packEight(o, lane1, kPackHigh[keep >> 24], keep >> 24);
    if (stop == 32) {
      lead31 = leads >> 31;
      last = x;
      i += 32;
      continue;
    }
    lead31 = 0;
    i += stop;
    Form form;
    const std::size_t length = convertibleCharacter(table, in + i, n - i, form);
    if (length == 0) break;
    storeWord(o, form);
    o += formLength(form), i += length;
  }
  out = o;
  carried = lead31;
  return i;
}

// The wide stretches, and the plain loop for each character they leave and for the end.
std::size_t FromUtf8::convertWide(const std::uint8_t* in, std::size_t i, std::size_t n,
                                  std::uint8_t*& out) {
  std::uint8_t* o = out;
  for (;;) {
    std::uint32_t carried = 0;
    i = wideStretches(*table_, in, i, n, o, carried);
    const std::size_t from = i - carried;
    if (i + 32 > n) {
      i = convertPlain(in, from, n, n, o);
      break;
    }
    i = convertPlain(in, from, from + 1, n, o);  // that one character
    if (stopped_ || i >= n) break;
  }
  out = o;
  return i;
}

#else

std::size_t FromUtf8::convertWide(const std::uint8_t* in, std::size_t i, std::size_t n,
                                  std::uint8_t*& out) {
  return convertPlain(in, i, n, n, out);
}

#endif

std::size_t FromUtf8::convert(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  if (stopped_) return 0;
  std::uint8_t* o = out;
  block_ = in;
  bytesBlock_ = false;
  carried_ = pending_;
  carriedLength_ = pendingLength_;
  std::size_t i = 0;
  if (pendingLength_ > 0) {
    // The sequence the last block cut, with as much of this one as it can take.
    const std::size_t kept = pendingLength_;
    std::uint8_t joined[8];
    std::copy(pending_.begin(), pending_.begin() + kept, joined);
    const std::size_t taken = std::min(n, 4 - kept);
    std::copy(in, in + taken, joined + kept);
    char32_t code = 0;
    Utf8Fault fault;
    int shown;
    const std::size_t length = utf8::readSequence(joined, kept + taken, code, fault, shown);
    if (length == 0) {  // still cut: this whole block is part of it
      std::copy(in, in + n, pending_.begin() + kept);
      pendingLength_ += n;
      blockOffset_ += n;
      return 0;
    }
    pendingLength_ = 0;
    const std::uint64_t at = blockOffset_ - kept;
    if (fault != Utf8Fault::NoFault)
      problem(fault, 0, joined, shown, at, o);
    else
      emit(code, at, o);
    // A problem's subpart ends at the first byte that breaks the kept, valid start: it never
    // ends inside the kept bytes.
    i = length - kept;
  }
  if (!stopped_) {
    if (wide_)
      convertWide(in, i, n, o);
    else
      convertPlain(in, i, n, n, o);
  }
  if (!stopped_ && problemCount_ == 0) {
    const std::size_t upTo = n - pendingLength_;
    advanceLines(carried_.data(), carriedLength_, lines_, column_);
    advanceLines(in, upTo, lines_, column_);
    counted_ = blockOffset_ + upTo;
  }
  blockOffset_ += n;
  return static_cast<std::size_t>(o - out);
}

void FromUtf8::skip(const std::uint8_t* in, std::size_t n) {
  if (!stopped_ && problemCount_ == 0 && n > 0) {
    const std::size_t last = lastLineStart(in, n, wide_, lines_);
    if (last > 0) column_ = 0;
    column_ += static_cast<std::int64_t>(n - last);
    counted_ = blockOffset_ + n;
  }
  blockOffset_ += n;
}

std::size_t FromUtf8::convertBytes(const CodePage& page, const std::uint8_t* in, std::size_t n,
                                   std::uint8_t* out) {
  if (stopped_) return 0;
  block_ = in;
  bytesBlock_ = true;
  carriedLength_ = 0;
  std::uint8_t* o = out;
  for (std::size_t i = 0; i < n && !stopped_; ++i) {
    // Every code page is ASCII below 0x80, and every target holds ASCII as it is.
    if (in[i] < 0x80)
      *o++ = in[i];
    else
      emit(page[in[i]], blockOffset_ + i, o);
  }
  if (!stopped_ && problemCount_ == 0) {
    advanceLines(in, n, lines_, column_);
    counted_ = blockOffset_ + n;
  }
  blockOffset_ += n;
  return static_cast<std::size_t>(o - out);
}

void FromUtf8::passBytes(const std::uint8_t* in, std::size_t n, std::uint64_t newlines) {
  if (!stopped_ && problemCount_ == 0 && n > 0) {
    if (newlines > 0) {
      lines_ += newlines;
      std::size_t last = n;
      while (in[last - 1] != '\n') --last;
      column_ = static_cast<std::int64_t>(n - last);
    } else {
      column_ += static_cast<std::int64_t>(n);
    }
    counted_ = blockOffset_ + n;
  }
  blockOffset_ += n;
}

std::size_t FromUtf8::finish(std::uint8_t* out) {
  if (stopped_ || pendingLength_ == 0) return 0;
  std::uint8_t* o = out;
  const std::size_t kept = pendingLength_;
  pendingLength_ = 0;
  problem(Utf8Fault::TruncatedAtEnd, 0, pending_.data(), static_cast<int>(kept), blockOffset_ - kept, o);
  return static_cast<std::size_t>(o - out);
}

}  // namespace halvic
