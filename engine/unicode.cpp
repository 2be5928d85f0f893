#include "engine/unicode.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/kernels.h"

#if defined(HALVIC_WIDE_KERNELS)
#include <immintrin.h>
#endif

#include "engine/codepages.h"
#include "platform/decompose.h"
#include "platform/text.h"

namespace halvic {

// Forms are packed first byte lowest and stored a whole word at a time.
static_assert(std::endian::native == std::endian::little);

namespace {

// A character's bytes in a target, first byte lowest, with their count in the top byte; 0 when
// the target has none. Written eight bytes at a time, then the output moves on by the count.
using Form = std::uint64_t;
constexpr int kFormCountShift = 56;
constexpr std::size_t kMaxFormLength = 7;

constexpr std::size_t formLength(Form form) { return static_cast<std::size_t>(form >> kFormCountShift); }
constexpr Form singleByte(std::uint8_t byte) { return Form{byte} | (Form{1} << kFormCountShift); }
// The form of a character that is dropped: no bytes, but not 0, which means it has none. The
// bit stands where a stored word's bytes past the form are overwritten by the next one.
constexpr Form kDropped = Form{1} << 48;

inline void storeWord(std::uint8_t* out, std::uint64_t word) { std::memcpy(out, &word, 8); }

}  // namespace

struct FromUtf8Table {
  std::array<Form, 0x800> low{};            // U+0000..U+07FF
  std::array<std::uint16_t, 256> pageOf{};  // U+0800..U+FFFF, by the high byte: 0, no form
  std::vector<std::array<Form, 256>> pages = std::vector<std::array<Form, 256>>(1);
  // The wide loop's lookup: the target byte of each character U+0080..U+017F (two-byte leads
  // C2..C5) by ((lead & 3) << 6) | (trail & 0x3F); 0 where there is none or it is longer.
  std::array<std::uint8_t, 256> pairs{};
  std::size_t expansion = 1;  // most output bytes for one input byte
};

namespace {

Form lookup(const FromUtf8Table& table, char32_t code) {
  if (code < 0x800) return table.low[code];
  if (code > 0xFFFF) return 0;  // no target holds a character past the first plane
  return table.pages[table.pageOf[code >> 8]][code & 0xFF];
}

void setForm(FromUtf8Table& table, char32_t code, Form form) {
  if (code < 0x800) {
    table.low[code] = form;
    return;
  }
  std::uint16_t& page = table.pageOf[code >> 8];
  if (page == 0) {
    page = static_cast<std::uint16_t>(table.pages.size());
    table.pages.emplace_back();
  }
  table.pages[page][code & 0xFF] = form;
}

char32_t letterCharacter(const Letter& letter) {
  char32_t code = 0;
  utf8::decode(letter.utf8, code);
  return code;
}

// ---- The ASCII forms ----

struct PlainForm {
  char16_t first, last;
  const char* ascii;
};

// Characters whose plain form is not their decomposition, or which have none: typographic
// ones, and the letters of the code pages that are written with a stroke rather than a mark
// (Ł ł Đ đ). The soft hyphen only marks where a word may break: it is dropped. The spacing
// accents (˘ ˇ ˙ ˛ ˝ ´ ¨ ¸) get no form: ASCII has no accent, and an apostrophe in their place
// would be a character the text does not hold, so each is a problem like any other.
constexpr PlainForm kTypographic[] = {
    {0x00A0, 0x00A0, " "},  {0x2000, 0x200A, " "},  {0x202F, 0x202F, " "},
    {0x00AB, 0x00AB, "\""}, {0x00BB, 0x00BB, "\""}, {0x201C, 0x201F, "\""},
    {0x2033, 0x2033, "\""}, {0x2018, 0x201B, "'"},  {0x2032, 0x2032, "'"},
    {0x2039, 0x203A, "'"},  {0x2010, 0x2015, "-"},  {0x2212, 0x2212, "-"},
    {0x2026, 0x2026, "..."}, {0x2022, 0x2022, "*"},
    {0x0141, 0x0141, "L"},  {0x0142, 0x0142, "l"},  {0x0110, 0x0110, "D"},
    {0x0111, 0x0111, "d"},  {0x00AD, 0x00AD, ""},
};

const char* typographic(char32_t code) {
  for (const PlainForm& p : kTypographic)
    if (code >= p.first && code <= p.last) return p.ascii;
  return nullptr;
}

Form packForm(const std::string& bytes) {
  if (bytes.empty()) return kDropped;
  Form form = Form{bytes.size()} << kFormCountShift;
  for (std::size_t k = 0; k < bytes.size(); ++k)
    form |= Form{static_cast<std::uint8_t>(bytes[k])} << (8 * k);
  return form;
}

// The ASCII form of a character from U+0080 on: the typographic table, or the compatibility
// decomposition (so ligatures, full-width and circled forms count too) without its combining
// marks. A character that is only an accent (a space and marks) has none.
Form asciiForm(char32_t code) {
  if (const char* plain = typographic(code)) return packForm(plain);
  char32_t parts[32];
  const std::size_t count = decompose::compatibility(code, parts, 32);
  if (count == 0) return 0;
  std::string ascii;
  bool markDropped = false;
  for (std::size_t k = 0; k < count; ++k) {
    const char32_t part = parts[k];
    if (part < 0x80) {
      ascii += static_cast<char>(part);
    } else if (decompose::isMark(part)) {
      markDropped = true;
    } else if (const char* plain = typographic(part)) {
      ascii += plain;
    } else {
      return 0;
    }
  }
  if (ascii.empty() || ascii.size() > kMaxFormLength) return 0;
  if (markDropped && ascii.find(' ') != std::string::npos) return 0;
  return packForm(ascii);
}

std::size_t utf8Length(char32_t code) { return code < 0x80 ? 1 : code < 0x800 ? 2 : 3; }

std::unique_ptr<FromUtf8Table> buildFromUtf8Table(Encoding target) {
  auto table = std::make_unique<FromUtf8Table>();
  if (target == kAscii) {
    for (char32_t c = 0; c < 0x80; ++c) setForm(*table, c, singleByte(static_cast<std::uint8_t>(c)));
    for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      if (const Form form = asciiForm(c)) setForm(*table, c, form);
    }
  } else {
    // Where two bytes had one character, the first would win here; the letters' own bytes
    // are written last and win over both.
    for (int b = 0; b < 256; ++b) {
      const char32_t c = kCodePages[target][b];
      if (lookup(*table, c) == 0) setForm(*table, c, singleByte(static_cast<std::uint8_t>(b)));
    }
  }
  for (const Letter& letter : kLetters)
    setForm(*table, letterCharacter(letter), singleByte(letter.bytes[target]));

  for (int lead = 0xC2; lead <= 0xC5; ++lead) {
    for (int trail = 0x80; trail <= 0xBF; ++trail) {
      const Form form = table->low[((lead & 0x1F) << 6) | (trail & 0x3F)];
      const bool one = formLength(form) == 1;
      table->pairs[((lead & 3) << 6) | (trail & 0x3F)] =
          one ? static_cast<std::uint8_t>(form) : std::uint8_t{0};
    }
  }
  for (char32_t c = 0; c <= 0xFFFF; ++c) {
    const std::size_t length = formLength(lookup(*table, c));
    table->expansion = std::max(table->expansion, (length + utf8Length(c) - 1) / utf8Length(c));
  }
  return table;
}

const FromUtf8Table& fromUtf8Table(Encoding target) {
  static std::once_flag built[kSingleByteCount];
  static std::unique_ptr<FromUtf8Table> tables[kSingleByteCount];
  std::call_once(built[target], [target] { tables[target] = buildFromUtf8Table(target); });
  return *tables[target];
}

// ---- Reading UTF-8 ----

// The sequence at p, of which `available` bytes are there. Returns the bytes consumed: a whole
// character (fault NoFault) or the maximal subpart of an ill-formed sequence (fault set; `shown`
// the bytes that tell it, which may be one more). Returns 0 when the bytes there are a valid
// start cut by the end of what is available.
std::size_t readSequence(const std::uint8_t* p, std::size_t available, char32_t& code,
                         Utf8Fault& fault, int& shown) {
  const std::uint8_t lead = p[0];
  fault = Utf8Fault::NoFault;
  shown = 1;
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  std::size_t length;
  std::uint8_t least = 0x80, most = 0xBF;
  Utf8Fault second = Utf8Fault::Truncated;  // what a continuation outside [least, most] after the lead means
  if (lead < 0xC0) {
    fault = Utf8Fault::StrayContinuation;
    return 1;
  } else if (lead < 0xC2) {
    fault = Utf8Fault::Overlong;
    return 1;
  } else if (lead < 0xE0) {
    length = 2, code = lead & 0x1F;
  } else if (lead < 0xF0) {
    length = 3, code = lead & 0x0F;
    if (lead == 0xE0) least = 0xA0, second = Utf8Fault::Overlong;
    if (lead == 0xED) most = 0x9F, second = Utf8Fault::Surrogate;
  } else if (lead < 0xF5) {
    length = 4, code = lead & 0x07;
    if (lead == 0xF0) least = 0x90, second = Utf8Fault::Overlong;
    if (lead == 0xF4) most = 0x8F, second = Utf8Fault::OutOfRange;
  } else {
    fault = lead < 0xF8 ? Utf8Fault::OutOfRange : Utf8Fault::InvalidLead;
    return 1;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (k >= available) return 0;
    const std::uint8_t b = p[k];
    if (b < least || b > most) {
      const bool continuation = utf8::isContinuation(b);
      fault = k == 1 && continuation ? second : Utf8Fault::Truncated;
      shown = static_cast<int>(k) + (fault == Utf8Fault::Truncated ? 0 : 1);
      return k;
    }
    code = (code << 6) | (b & 0x3F);
    least = 0x80, most = 0xBF;
  }
  shown = static_cast<int>(length);
  return length;
}

// ---- Shuffle tables for the wide loops ----

// For 8 single-byte input characters as 8 (lead, trail) pairs: the pairs' bytes in order,
// each trail only where bit k of the index is set.
constexpr std::array<std::array<std::uint8_t, 16>, 256> makeSpread() {
  std::array<std::array<std::uint8_t, 16>, 256> spread{};
  for (int m = 0; m < 256; ++m) {
    int at = 0;
    for (int k = 0; k < 8; ++k) {
      spread[m][at++] = static_cast<std::uint8_t>(2 * k);
      if (m & (1 << k)) spread[m][at++] = static_cast<std::uint8_t>(2 * k + 1);
    }
    while (at < 16) spread[m][at++] = 0x80;
  }
  return spread;
}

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

alignas(64) constexpr auto kSpread = makeSpread();
alignas(64) constexpr auto kPackLow = makePack(0);
alignas(64) constexpr auto kPackHigh = makePack(8);

std::size_t toUtf8Plain(const ToUtf8Table& table, const std::uint8_t* in, std::size_t n,
                        std::uint8_t* out) {
  std::uint8_t* o = out;
  std::size_t i = 0;
  // Every byte stores four and moves on by its length: no branch. The last byte stores only
  // its own, as the room is exactly three bytes a byte.
  for (; i + 1 < n; ++i) {
    const std::uint32_t form = table.forms[in[i]];
    std::memcpy(o, &form, 4);
    o += form >> 24;
  }
  if (i < n) {
    const std::uint32_t form = table.forms[in[i]];
    std::uint8_t bytes[4];
    std::memcpy(bytes, &form, 4);
    std::memcpy(o, bytes, form >> 24);
    o += form >> 24;
  }
  return static_cast<std::size_t>(o - out);
}

#if defined(HALVIC_WIDE_KERNELS)

// Rows r of a 128-entry byte table for a lookup by eight shuffles: row r holds entries
// 16r..16r+15 XOR those of row r-1, and index - 16r picks from row r only while it is not
// negative, so the XOR of all rows' picks is the entry. Both lanes get the same rows.
__attribute__((target("avx2"))) void telescope(const std::uint8_t* entries, __m256i rows[8]) {
  __m128i before = _mm_setzero_si128();
  for (int r = 0; r < 8; ++r) {
    const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + 16 * r));
    rows[r] = _mm256_broadcastsi128_si256(_mm_xor_si128(row, before));
    before = row;
  }
}

// Entry `index` (0..127) of the table telescoped into `rows`.
__attribute__((target("avx2"))) inline __m256i lookup128(const __m256i rows[8], __m256i index) {
  __m256i sixteen = _mm256_set1_epi8(16);
  // Opaque to the compiler, which would otherwise fold the steps into seven constants and keep
  // all seven indexes live at once.
  __asm__("" : "+x"(sixteen));
  __m256i result = _mm256_shuffle_epi8(rows[0], index);
  for (int r = 1; r < 8; ++r) {
    index = _mm256_sub_epi8(index, sixteen);
    result = _mm256_xor_si256(result, _mm256_shuffle_epi8(rows[r], index));
  }
  return result;
}

// Entries 0..127 of two tables telescoped into `first` and `second`, for indexes 0..127: both
// lookups in one pass, so that only the current index and the two results are live.
__attribute__((target("avx2"))) inline void lookupTwo(const __m256i first[8],
                                                      const __m256i second[8], __m256i index,
                                                      __m256i& a, __m256i& b) {
  __m256i sixteen = _mm256_set1_epi8(16);
  __asm__("" : "+x"(sixteen));  // as in lookup128
  a = _mm256_shuffle_epi8(first[0], index);
  b = _mm256_shuffle_epi8(second[0], index);
  for (int r = 1; r < 8; ++r) {
    index = _mm256_sub_epi8(index, sixteen);
    a = _mm256_xor_si256(a, _mm256_shuffle_epi8(first[r], index));
    b = _mm256_xor_si256(b, _mm256_shuffle_epi8(second[r], index));
  }
}

__attribute__((target("avx2,popcnt"))) inline void spreadEight(std::uint8_t*& o, __m128i pairs,
                                                               unsigned high) {
  const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(kSpread[high].data()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(pairs, order));
  o += 8 + std::popcount(high);
}

// The kept bytes of eight, packed and stored; the output moves on by their count.
__attribute__((target("avx2,popcnt"))) inline void packEight(
    std::uint8_t*& o, __m128i lane, const std::array<std::uint8_t, 8>& order, unsigned keep) {
  const __m128i shuffle = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(order.data()));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(lane, shuffle));
  o += std::popcount(keep);
}

// 32 bytes at a time: runs of ASCII are copied whole; a stretch of ASCII and characters
// U+0080..U+017F (every letter) gets each character by a shuffle lookup, makes its two bytes
// from it and packs the pairs, dropping the trails of the ASCII bytes. In a stretch with any
// other byte that holds up to it, and that byte is written from its form.
__attribute__((target("avx2,popcnt"))) std::size_t toUtf8Wide(const ToUtf8Table& table,
                                                              const std::uint8_t* in,
                                                              std::size_t n, std::uint8_t* out) {
  __m256i rows[8];
  telescope(table.offsets.data(), rows);
  const __m256i direct =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table.direct.data())));
  const __m256i bits = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128,
                                        1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m256i low7 = _mm256_set1_epi8(0x7F);
  const __m256i low3 = _mm256_set1_epi8(0x07);
  const __m256i low4 = _mm256_set1_epi8(0x0F);
  const __m256i low2 = _mm256_set1_epi8(0x03);
  const __m256i leadC2 = _mm256_set1_epi8(static_cast<char>(0xC2));
  const __m256i low6 = _mm256_set1_epi8(0x3F);
  const __m256i trailBit = _mm256_set1_epi8(static_cast<char>(0x80));
  std::uint8_t* o = out;
  std::size_t i = 0;
  // Short of the last byte: a form is stored as four bytes, which for the last one could pass
  // the room's end.
  while (i + 32 < n) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(x));
    if (high == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), x);
      o += 32, i += 32;
      continue;
    }
    const __m256i index = _mm256_and_si256(x, low7);
    const __m256i mapped = _mm256_and_si256(
        _mm256_shuffle_epi8(direct, _mm256_and_si256(_mm256_srli_epi16(index, 3), low4)),
        _mm256_shuffle_epi8(bits, _mm256_and_si256(index, low3)));
    const auto other = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(mapped, _mm256_setzero_si256())));
    const __m256i offset = lookup128(rows, index);
    const __m256i leads = _mm256_blendv_epi8(
        x, _mm256_add_epi8(_mm256_and_si256(_mm256_srli_epi16(offset, 6), low2), leadC2), x);
    const __m256i trails = _mm256_or_si256(_mm256_and_si256(offset, low6), trailBit);
    const __m256i first = _mm256_unpacklo_epi8(leads, trails);  // bytes 0..7 and 16..23
    const __m256i second = _mm256_unpackhi_epi8(leads, trails);  // bytes 8..15 and 24..31
    std::uint8_t* const start = o;
    spreadEight(o, _mm256_castsi256_si128(first), high & 0xFF);
    spreadEight(o, _mm256_castsi256_si128(second), (high >> 8) & 0xFF);
    spreadEight(o, _mm256_extracti128_si256(first, 1), (high >> 16) & 0xFF);
    spreadEight(o, _mm256_extracti128_si256(second, 1), high >> 24);
    const std::uint32_t slow = other & high;
    if (slow == 0) {
      i += 32;
      continue;
    }
    // Up to the first byte of another character, which is written from its form; what was
    // stored past it is written over.
    const auto stop = static_cast<std::uint32_t>(std::countr_zero(slow));
    o = start + stop + std::popcount(high & ((1u << stop) - 1));
    const std::uint32_t form = table.forms[in[i + stop]];
    std::memcpy(o, &form, 4);
    o += form >> 24;
    i += stop + 1;
  }
  return static_cast<std::size_t>(o - out) + toUtf8Plain(table, in + i, n - i, o);
}

#endif

// Newlines, eight bytes a word: each newline byte becomes a zero byte, whose high bit is then
// set, and the bits are summed in byte lanes, 255 words at a time.
std::size_t countNewlinesPlain(const std::uint8_t* p, std::size_t n) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  std::size_t total = 0, k = 0;
  while (n - k >= 8) {
    std::uint64_t lanes = 0;
    const std::size_t words = std::min<std::size_t>((n - k) / 8, 255);
    for (std::size_t w = 0; w < words; ++w, k += 8) {
      std::uint64_t word;
      std::memcpy(&word, p + k, 8);
      word ^= 0x0A0A0A0A0A0A0A0Aull;
      lanes += (~(((word & ~kHighBits) + ~kHighBits) | word) & kHighBits) >> 7;
    }
    const std::uint64_t pairs = (lanes & 0x00FF00FF00FF00FFull) + ((lanes >> 8) & 0x00FF00FF00FF00FFull);
    total += static_cast<std::size_t>((pairs * 0x0001000100010001ull) >> 48);
  }
  for (; k < n; ++k) total += p[k] == '\n';
  return total;
}

#if defined(HALVIC_WIDE_KERNELS)
__attribute__((target("avx2,popcnt"))) std::size_t countNewlinesWide(const std::uint8_t* p,
                                                                     std::size_t n) {
  const __m256i newline = _mm256_set1_epi8('\n');
  std::size_t total = 0, k = 0;
  for (; k + 32 <= n; k += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
    total += std::popcount(
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, newline))));
  }
  return total + countNewlinesPlain(p + k, n - k);
}
#endif

std::size_t countNewlines(const std::uint8_t* p, std::size_t n, bool wide) {
#if defined(HALVIC_WIDE_KERNELS)
  if (wide) return countNewlinesWide(p, n);
#endif
  (void)wide;
  return countNewlinesPlain(p, n);
}

// Characters: the bytes that begin one.
std::int64_t countCharacters(const std::uint8_t* p, std::size_t n) {
  return static_cast<std::int64_t>(
      utf8::characterCount(std::string_view(reinterpret_cast<const char*>(p), n)));
}

// Adds the newlines of the n bytes at p to `lines`; returns where the last line of them starts,
// 0 when they hold no newline.
std::size_t lastLineStart(const std::uint8_t* p, std::size_t n, bool wide, std::uint64_t& lines) {
  const std::size_t newlines = countNewlines(p, n, wide);
  if (newlines == 0) return 0;
  lines += newlines;
  std::size_t last = n;
  while (p[last - 1] != '\n') --last;
  return last;
}

}  // namespace

bool wideKernelsAvailable() {
#if defined(HALVIC_WIDE_KERNELS)
  static const bool available =
      (__builtin_cpu_init(), __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"));
  return available;
#else
  return false;
#endif
}

std::size_t writeBom(std::uint8_t* out) {
  std::memcpy(out, kUtf8Bom, sizeof kUtf8Bom);
  return sizeof kUtf8Bom;
}

bool buildToUtf8Table(Encoding in, ToUtf8Table& table) {
  if (!isSingleByte(in) || in == kAscii) return false;
  table = ToUtf8Table{};
  for (int b = 0; b < 256; ++b) {
    std::string bytes;
    utf8::append(bytes, kCodePages[in][b]);
    std::uint32_t form = static_cast<std::uint32_t>(bytes.size()) << 24;
    for (std::size_t k = 0; k < bytes.size(); ++k)
      form |= std::uint32_t{static_cast<std::uint8_t>(bytes[k])} << (8 * k);
    table.forms[b] = form;
    const char32_t code = kCodePages[in][b];
    if (b >= 0x80 && code >= 0x80 && code <= 0x17F) {
      table.offsets[b - 0x80] = static_cast<std::uint8_t>(code - 0x80);
      table.direct[(b - 0x80) >> 3] |= static_cast<std::uint8_t>(1 << (b & 7));
    }
  }
  return true;
}

std::size_t toUtf8(const ToUtf8Table& table, const std::uint8_t* in, std::size_t n,
                   std::uint8_t* out, Kernel kernel) {
#if defined(HALVIC_WIDE_KERNELS)
  if (kernel == Kernel::Best && wideKernelsAvailable()) return toUtf8Wide(table, in, n, out);
#endif
  (void)kernel;
  return toUtf8Plain(table, in, n, out);
}

// ---- FromUtf8 ----

FromUtf8::FromUtf8(Encoding target, Kernel kernel)
    : table_(&fromUtf8Table(target)),
      wide_(kernel == Kernel::Best && wideKernelsAvailable()),
      replacement_(singleByte('?')),
      expansion_(table_->expansion) {}

bool FromUtf8::replaceWith(std::string_view character) {
  char32_t code = 0;
  const std::size_t length = utf8::decode(character, code);
  if (length == 0 || length != character.size()) return false;
  const Form form = lookup(*table_, code);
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
  column += countCharacters(p + last, n - last);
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
  const Form form = lookup(*table_, code);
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
  const std::size_t length = readSequence(in + i, n - i, code, fault, shown);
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
  const FromUtf8Table& table = *table_;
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
inline std::size_t convertibleCharacter(const FromUtf8Table& table, const std::uint8_t* p,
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
  form = lookup(table, code);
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
static __attribute__((target("avx2,popcnt"))) std::size_t wideStretches(const FromUtf8Table& table,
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
    const std::size_t length = readSequence(joined, kept + taken, code, fault, shown);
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

std::size_t FromUtf8::finish(std::uint8_t* out) {
  if (stopped_ || pendingLength_ == 0) return 0;
  std::uint8_t* o = out;
  const std::size_t kept = pendingLength_;
  pendingLength_ = 0;
  problem(Utf8Fault::TruncatedAtEnd, 0, pending_.data(), static_cast<int>(kept), blockOffset_ - kept, o);
  return static_cast<std::size_t>(o - out);
}

}  // namespace halvic
