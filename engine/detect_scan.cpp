#include "engine/detect_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include "engine/detect_counts.h"
#include "engine/detect_readings.h"
#include "engine/kernels.h"

#if defined(HALVIC_WIDE_KERNELS)
#include <immintrin.h>

#include "text/utf8_check_avx2.h"
#endif

#include "text/utf8.h"
#include "text/utf8_check.h"

namespace halvic {

namespace {

constexpr std::uint64_t kNever = UINT64_MAX;

// ---- the scan --------------------------------------------------------------------------------
// For a run of up to 64 bytes (a bit a byte, the first byte lowest): which are above 0x7F, which
// are control bytes other than TAB, LF and CR, and where UTF-8 breaks. p[-3..-1] must be
// readable: the bytes before the run.
struct Masks {
  std::uint64_t high;
  std::uint64_t control;
  std::uint64_t error;
  std::uint64_t newline;
  std::uint64_t own;  // the error bits on a continuation byte where none is wanted (see route)
};

Masks plainMasks(const std::uint8_t* p, std::size_t n) {
  Masks m{0, 0, 0, 0, 0};
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t c = p[i];
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (c >= 0x80) m.high |= bit;
    if (c == '\n') m.newline |= bit;
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') m.control |= bit;
    // A signed index: at the run's start p[-3] is a byte before it, where i - 3 in size_t
    // would wrap round and take p past the end of memory.
    const auto at = static_cast<std::ptrdiff_t>(i);
    if (utf8::breaksAt(p[at - 3], p[at - 2], p[at - 1], c)) {
      m.error |= bit;
      // A continuation byte after ASCII or after another (that one wanting none more).
      if (utf8::isContinuation(c) && (p[at - 1] < 0x80 || utf8::isContinuation(p[at - 1])))
        m.own |= bit;
    }
  }
  return m;
}

// Leads of characters that are not Latin letters or general punctuation in UTF-8, or bytes that
// are no UTF-8 at all: from C6 up, but E2 and EF.
constexpr bool oddLead(unsigned b) { return b >= 0xC6 && b != 0xE2 && b != 0xEF; }
constexpr bool anyLead(unsigned b) { return b >= 0xC2 && b <= 0xF4; }

// The length of a UTF-8 sequence of a Latin letter or general punctuation that starts with b, or 0.
constexpr int latinLength(unsigned b) { return b >= 0xC2 && b <= 0xC5 ? 2 : b == 0xE2 || b == 0xEF ? 3 : 0; }

// Of a run of up to 64 bytes: the leads of UTF-8 sequences, the odd leads, and the leads of
// Latin letters and punctuation of two bytes and of three.
struct Leads {
  std::uint64_t all;
  std::uint64_t odd;
  std::uint64_t latin2;
  std::uint64_t latin3;
};

Leads plainLeads(const std::uint8_t* p, std::size_t n) {
  Leads l{0, 0, 0, 0};
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (anyLead(p[i])) l.all |= bit;
    if (oddLead(p[i])) l.odd |= bit;
    if (latinLength(p[i]) == 2) l.latin2 |= bit;
    if (latinLength(p[i]) == 3) l.latin3 |= bit;
  }
  return l;
}

// Where the sequences of Latin letters and punctuation that start in the run at p (`l`), or in
// the three bytes before, end: bit b for the byte p[b] after one, for b < 64.
std::uint64_t sequenceEnds(const Leads& l, const std::uint8_t* p) {
  std::uint64_t ends = l.latin2 << 2 | l.latin3 << 3;
  for (int i = -3; i < 0; ++i) {
    const int end = i + latinLength(p[i]);
    if (end > 0) ends |= std::uint64_t{1} << end;
  }
  return ends;
}

#if defined(HALVIC_WIDE_KERNELS)
// Every processor with AVX2 has BMI1 and BMI2 too: tzcnt and blsr for the bit loops.
#define HALVIC_AVX2 __attribute__((target("avx2,bmi,bmi2")))

// TAB, LF and CR: the bytes this table of their low nibble gives back.
constexpr std::uint8_t kLineControls[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                            '\t', '\n', 0xFF, 0xFF, '\r', 0xFF, 0xFF};

// Of the 32 bytes `v`: control bytes other than TAB, LF and CR, in the top bit of each byte.
HALVIC_AVX2 inline __m256i controlsOf(__m256i v) {
  const __m256i below = _mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), v);  // and, signed, all above 0x7F
  const __m256i ok = _mm256_or_si256(_mm256_cmpeq_epi8(utf8::nibbleLookup(kLineControls, v), v), v);
  return _mm256_andnot_si256(ok, below);
}

inline std::uint64_t joined(std::uint32_t low, std::uint32_t high) { return low | std::uint64_t{high} << 32; }

// The masks but the control bytes of the 64 bytes v0, v1 at p; the line ends only if `lines`.
HALVIC_AVX2 inline Masks masksBesideControls(const std::uint8_t* p, __m256i v0, __m256i v1, bool lines) {
  std::uint32_t own0, own1;
  const std::uint64_t error = joined(utf8::breaksAvx2(p, v0, own0), utf8::breaksAvx2(p + 32, v1, own1));
  Masks m{joined(static_cast<std::uint32_t>(_mm256_movemask_epi8(v0)),
                 static_cast<std::uint32_t>(_mm256_movemask_epi8(v1))),
          0, error, 0, error & joined(own0, own1)};
  if (lines) {
    const __m256i lf = _mm256_set1_epi8('\n');
    m.newline = joined(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v0, lf))),
                       static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v1, lf))));
  }
  return m;
}

// The masks of the 64 bytes at p; the line ends only if `lines`.
HALVIC_AVX2 inline Masks vectorMasks(const std::uint8_t* p, bool lines) {
  const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  Masks m = masksBesideControls(p, v0, v1, lines);
  const __m256i c0 = controlsOf(v0), c1 = controlsOf(v1);
  const __m256i top = _mm256_set1_epi8(static_cast<char>(0x80));
  if (!_mm256_testz_si256(_mm256_or_si256(c0, c1), top))  // control bytes are rare in text
    m.control = joined(static_cast<std::uint32_t>(_mm256_movemask_epi8(c0)),
                       static_cast<std::uint32_t>(_mm256_movemask_epi8(c1)));
  return m;
}

HALVIC_AVX2 inline Leads vectorLeads(const std::uint8_t* p) {
  std::uint32_t all[2], odd[2], latin2[2], latin3[2];
  for (int h = 0; h < 2; ++h) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * h));
    const auto atLeast = [v](int b) HALVIC_AVX2 {
      return _mm256_cmpeq_epi8(_mm256_max_epu8(v, _mm256_set1_epi8(static_cast<char>(b))), v);
    };
    const auto upTo = [v](int b) HALVIC_AVX2 {
      return _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(static_cast<char>(b))), v);
    };
    const __m256i three = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(0xE2))),
                                          _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(0xEF))));
    const __m256i lead = atLeast(0xC2);
    all[h] = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(lead, upTo(0xF4))));
    odd[h] = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_andnot_si256(three, atLeast(0xC6))));
    latin2[h] = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(lead, upTo(0xC5))));
    latin3[h] = static_cast<std::uint32_t>(_mm256_movemask_epi8(three));
  }
  return {joined(all[0], all[1]), joined(odd[0], odd[1]), joined(latin2[0], latin2[1]),
          joined(latin3[0], latin3[1])};
}
#endif

// For the parts of the scan only the vector loops call.
#if defined(HALVIC_WIDE_KERNELS)
#define HALVIC_VECTOR HALVIC_AVX2
#else
#define HALVIC_VECTOR
#endif

// Whether the scan takes the vector loops.
bool useVector(const Detector& d) {
#if defined(HALVIC_WIDE_KERNELS)
  return d.vectorised && wideKernelsAvailable();
#else
  (void)d;
  return false;
#endif
}

// The first byte that is not part of valid UTF-8, given the first error bit at `error`:
// the sequences read from a character boundary a few bytes before it. `window` holds the
// bytes from offset `from` on, `n` of them.
std::uint64_t firstInvalidNear(const std::uint8_t* window, std::size_t n, std::uint64_t from,
                               std::uint64_t error) {
  std::size_t i = static_cast<std::size_t>(error - from);
  i = i >= 3 ? i - 3 : 0;
  while (i > 0 && utf8::isContinuation(window[i])) --i;
  while (i < n) {
    char32_t code;
    Utf8Fault fault;
    int shown;
    const std::size_t length = utf8::readSequence(window + i, n - i, code, fault, shown);
    if (length == 0) break;
    if (fault != Utf8Fault::NoFault) return from + i;
    i += length;
  }
  return error;  // not reached: the sequences break where the error bit is
}

// The cell of the pair that begins at q.
inline unsigned pairAt(const std::uint8_t* q) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint16_t two;
    std::memcpy(&two, q, sizeof two);
    return two;
  } else {
    return pairIndex(q[0], q[1]);
  }
}

// A chunk's pairs with a byte above 0x7F, a bit each at its second byte: those near bytes that
// are not UTF-8 and the others. `moveTail` (the three bits of the chunk before's last pairs
// counted as UTF-8 that this chunk's errors make foreign) is 0 but for a chunk after a UTF-8
// stretch.
struct Pairs {
  std::uint64_t foreign;
  std::uint64_t utf8;
  std::uint32_t moveTail;
  std::uint32_t reach;  // the error bits of the chunk's first three bytes that reach back
};

// Of the last pairs of a chunk, those that errors in the first three bytes of the next make
// foreign, by those three error bits: the byte not UTF-8 is up to three before its bit.
constexpr std::uint64_t kTailReach[8] = {0,
                                         std::uint64_t{7} << 61, std::uint64_t{3} << 62,
                                         std::uint64_t{7} << 61, std::uint64_t{1} << 63,
                                         std::uint64_t{7} << 61, std::uint64_t{3} << 62,
                                         std::uint64_t{7} << 61};

// Sorts a chunk's pairs given its masks, the byte before the chunk and what the chunk before
// handed on. The pairs of a byte that is not UTF-8 are foreign. An error bit on a continuation
// byte where none is wanted is on that byte; any other may be up to three bytes after it: the
// pairs within three bytes of it are foreign.
inline Pairs route(const Masks& m, std::uint8_t before, std::size_t len, std::uint64_t& foreignCarry,
                   std::uint32_t& tailUtf8) {
  const std::uint64_t own = m.own, e = m.error & ~own;
  const std::uint64_t back = e | e >> 1, ahead = e | e << 1;
  const std::uint64_t foreignMask =
      foreignCarry | back | back >> 2 | ahead | ahead << 2 | own | own << 1;
  foreignCarry = back >> 61 | back >> 62 | own >> 63;  // the next chunk's first pairs that are foreign
  std::uint64_t steps = m.high | m.high << 1 | std::uint64_t{before >= 0x80};
  if (len < 64) steps &= (std::uint64_t{1} << len) - 1;
  const std::uint32_t reach = static_cast<std::uint32_t>(e & 7);
  const std::uint32_t tail = tailUtf8 & (0u - static_cast<std::uint32_t>(reach != 0));  // no branch
  const Pairs pairs{steps & foreignMask, steps & ~foreignMask, tail, reach};
  tailUtf8 = static_cast<std::uint32_t>(pairs.utf8 >> 61);
  return pairs;
}

// The rare events of a chunk, out of the scan's way, so that its state stays in registers.

__attribute__((noinline)) void countControls(DetectProgress& at, const std::uint8_t* p, std::uint64_t controls) {
  while (controls) {
    const std::uint8_t c = p[static_cast<std::size_t>(__builtin_ctzll(controls))];
    controls &= controls - 1;
    if (c == 0) at.nul = true;
    // Form feed, the DOS end-of-file mark and escape sequences are at home in text.
    if (c != '\f' && c != 0x1A && c != 0x1B) ++at.controls;
  }
}

// Error bits in the first three bytes of a chunk make the last pairs of the chunk before
// foreign too (`tail`: those of them sorted as UTF-8). Those counted as UTF-8 move; those that
// went uncounted with their sequences (`settled`, and `sequences` of them, see Scan::settle)
// are counted now, and their sequences no longer are.
__attribute__((noinline)) void moveTail(DetectCounts& counts, const std::uint8_t* p, std::uint64_t first3,
                                        std::uint32_t tail, std::uint32_t settled, std::uint32_t sequences) {
  std::uint16_t* recent = counts.recent.data();
  const std::uint64_t moved = (std::uint64_t{tail} << 61) & kTailReach[first3 & 7];
  for (unsigned k = 0; k < 3; ++k) {
    if (!(moved >> (61 + k) & 1)) continue;
    const unsigned cell = pairAt(p - 4 + k);
    ++recent[cell];
    if (!(settled >> k & 1)) {
      --recent[kCells + cell];
    } else if (sequences >> k & 1) {
      --counts.sequences[1];
      --counts.plausible[1];
    }
  }
}

// Once: the first byte that is not UTF-8, given the first error bit (at p[bit]), and the start
// of its stretch: the start of its line, but not before the end of the last sequence before it.
// `ends`: where the UTF-8 sequences of Latin letters and punctuation end in this chunk (see
// sequenceEnds).
__attribute__((noinline)) void locate(DetectProgress& at, const std::uint8_t* p, std::uint64_t base,
                                      const Masks& m, std::uint64_t ends, std::size_t bit) {
  const std::size_t back = 8;
  const std::uint64_t first = firstInvalidNear(p - back, back + bit + 1, base - back, base + bit);
  at.firstInvalid = first;
  // The stretch starts after the last UTF-8 sequence before it: of a Latin letter or
  // punctuation, as others there are more likely bytes of the stretch that happen to be UTF-8.
  std::uint64_t sequenceEnd = at.lastSequenceEnd, line = at.lineStart;
  if (first >= base) {
    const std::uint64_t upTo = first - base >= 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << (first - base)) - 1;
    if (ends & upTo) sequenceEnd = base + 63 - static_cast<std::size_t>(__builtin_clzll(ends & upTo));
    const std::uint64_t before = (std::uint64_t{1} << (first - base)) - 1;
    if (m.newline & before) line = base + 64 - static_cast<std::size_t>(__builtin_clzll(m.newline & before));
  }
  at.mixedFrom = std::max(std::min(line, first), std::min(sequenceEnd, first));
}

Masks masksOf([[maybe_unused]] const Detector& d, const std::uint8_t* p, std::size_t len) {
#if defined(HALVIC_WIDE_KERNELS)
  if (len == 64 && useVector(d)) return vectorMasks(p, true);
#endif
  return plainMasks(p, len);
}

// The text goes by in chunks of 64 bytes at offsets that are multiples of 64, whatever the
// blocks it comes in; a chunk is read with the 8 bytes before it, p[-8..-1]. What the chunks
// hand on to each other is kept here over a block and stored back at its end.
struct Scan {
  Detector& d;
  DetectCounts& counts;
  std::uint16_t* recent;  // the foreign part, then the UTF-8 part
  std::uint64_t foreignCarry;
  std::uint32_t tailUtf8;
  std::uint32_t pending;
  std::uint64_t invalid;
  bool located;  // the first byte that is not UTF-8 is found
  bool vector;
  // Of the last three pairs of the chunk before, those left uncounted, and the sequences of them.
  std::uint32_t settledTail = 0, settledSequences = 0;
  std::uint64_t lastError;  // the error bits of the chunk before

  explicit Scan(Detector& detector)
      : d(detector), counts(*detector.counts), recent(counts.recent.data()),
        foreignCarry(d.at.foreignCarry), tailUtf8(d.at.tailUtf8), pending(counts.pending),
        invalid(d.at.invalid), located(d.at.firstInvalid != kNever), vector(useVector(d)),
        settledTail(d.at.settledTail), settledSequences(d.at.settledSequences), lastError(d.at.lastError) {}
  ~Scan() {
    d.at.lastError = lastError;
    d.at.settledTail = static_cast<std::uint8_t>(settledTail);
    d.at.settledSequences = static_cast<std::uint8_t>(settledSequences);
    d.at.foreignCarry = foreignCarry;
    d.at.tailUtf8 = static_cast<std::uint8_t>(tailUtf8);
    d.at.invalid = invalid;
    counts.pending = pending;
  }
  Scan(const Scan&) = delete;
  Scan& operator=(const Scan&) = delete;

  // Before `pairs` more pairs are counted: the recent counts into the totals if a cell could
  // otherwise fill.
  void makeRoom(std::uint32_t pairs) {
    if (pending + pairs > UINT16_MAX) {
      counts.pending = pending;
      addRecent(counts, vector);
      pending = 0;
    }
    pending += pairs;
  }

  // Of the chunk of `len` bytes at p.
  __attribute__((always_inline)) Leads leadsOf(const std::uint8_t* p, std::size_t len) {
#if defined(HALVIC_WIDE_KERNELS)
    if (vector && len == 64) return vectorLeads(p);
#endif
    return plainLeads(p, len);
  }

  // Where UTF-8 sequences and lines end, up to the first byte that is not UTF-8. `leads` are
  // looked at only where the chunk has a byte above 0x7F.
  __attribute__((always_inline)) void follow(const std::uint8_t* p, std::uint64_t base, const Masks& m,
                                             const Leads& leads) {
    if (m.error) {
      locate(d.at, p, base, m, sequenceEnds(leads, p), static_cast<std::size_t>(__builtin_ctzll(m.error)));
      located = true;
      return;
    }
    if (m.high) {
      const std::uint64_t ends = sequenceEnds(leads, p);
      if (ends) d.at.lastSequenceEnd = base + 63 - static_cast<std::size_t>(__builtin_clzll(ends));
    }
    if (m.newline) d.at.lineStart = base + 64 - static_cast<std::size_t>(__builtin_clzll(m.newline));
  }

  // The same over a run of chunks from p, offset base: only the last sequence and line end before
  // the first byte that is not UTF-8 count.
  HALVIC_VECTOR __attribute__((noinline)) void followRun(const std::uint8_t* p, std::uint64_t base,
                                                         std::size_t run, const std::uint64_t* high,
                                                         const std::uint64_t* error,
                                                         const std::uint64_t* newline) {
    std::size_t end = 0;  // the chunk with the first error bit, or the run's end
    while (end < run && error[end] == 0) ++end;
    for (std::size_t k = end; k-- > 0;) {
      if (!high[k]) continue;  // a sequence that ends here has a byte here
      const std::uint64_t ends = sequenceEnds(leadsOf(p + 64 * k, 64), p + 64 * k);
      if (ends) {
        d.at.lastSequenceEnd = base + 64 * k + 63 - static_cast<std::size_t>(__builtin_clzll(ends));
        break;
      }
    }
    for (std::size_t k = end; k-- > 0;) {
      if (newline[k]) {
        d.at.lineStart = base + 64 * k + 64 - static_cast<std::size_t>(__builtin_clzll(newline[k]));
        break;
      }
    }
    if (end < run)
      follow(p + 64 * end, base + 64 * end, {high[end], 0, error[end], newline[end], 0},
             leadsOf(p + 64 * end, 64));
  }

  // The UTF-8 pairs of a run of chunks from p.
  HALVIC_VECTOR __attribute__((noinline)) void countUtf8Run(const std::uint8_t* p, std::size_t run,
                                                            const std::uint64_t* utf8) {
    for (std::size_t k = 0; k < run; ++k) {
      settledTail = settledSequences = 0;
      if (utf8[k]) countPairs(recent + kCells, p + 64 * k, settle(p + 64 * k, leadsOf(p + 64 * k, 64), utf8[k]));
    }
  }

  // The chunk of `len` bytes at `p`, offset `base`, on its own: `len` < 64 only at the end.
  void chunk(const std::uint8_t* p, std::size_t len, std::uint64_t base, const Masks& m) {
    invalid += m.error != 0;
    const Pairs pairs = route(m, p[-1], len, foreignCarry, tailUtf8);
    // Found once for both follow and settle, and only where one of them looks.
    const bool following = !located && (m.error | m.high) != 0;
    const Leads leads = following || pairs.utf8 ? leadsOf(p, len) : Leads{0, 0, 0, 0};
    if (!located) follow(p, base, m, leads);
    if (pairs.moveTail) moveTail(counts, p, pairs.reach, pairs.moveTail, settledTail, settledSequences);
    makeRoom(static_cast<std::uint32_t>(std::popcount(pairs.foreign | pairs.utf8)));
    countPairs(recent, p, pairs.foreign);
    settledTail = settledSequences = 0;
    if (pairs.utf8) countPairs(recent + kCells, p, settle(p, leads, pairs.utf8));
    if (m.control) countControls(d.at, p, m.control);
    if (judgeWants(d.judge, m.high, pairs.utf8)) judgeChunk(d.judge, p, len, m.high, m.error, lastError);
    lastError = m.error;
  }

  // The runs of a run of chunks from p, for the judge.
  __attribute__((noinline)) void judgeRun(const std::uint8_t* p, std::size_t run, const std::uint64_t* high,
                                          const std::uint64_t* error, const std::uint64_t* utf8) {
    for (std::size_t k = 0; k < run; ++k)
      if (judgeWants(d.judge, high[k], utf8[k]))
        judgeChunk(d.judge, p + 64 * k, 64, high[k], error[k], k > 0 ? error[k - 1] : lastError);
  }

  // The loop's end hangs on a count known before it starts, not on the bits as they go.
  __attribute__((always_inline)) static void countPairs(std::uint16_t* cells, const std::uint8_t* p,
                                                        std::uint64_t steps) {
    const int n = std::popcount(steps);
    for (int k = 0; k < n; ++k) {
      const std::size_t i = static_cast<std::size_t>(std::countr_zero(steps));
      steps &= steps - 1;
      ++cells[pairAt(p + i - 1)];
    }
  }

  // The pairs of UTF-8 sequences of Latin letters and general punctuation are UTF-8, and only
  // their number is kept: a text in which they are at least half the sequences is UTF-8 or
  // mixed, and the costs of reading them as single bytes are asked only of one in which they
  // are not. In a UTF-8 text they are most of the pairs. So the UTF-8 pairs of a chunk with no
  // odd lead in it or in the three bytes before go uncounted (but for moveTail: the next chunk
  // may yet make its last three foreign). Returns the UTF-8 pairs to count.
  // `leads`: the chunk's.
  __attribute__((always_inline)) std::uint64_t settle(const std::uint8_t* p, const Leads& leads,
                                                      std::uint64_t utf8) {
    if (leads.odd != 0 || oddLead(p[-1]) || oddLead(p[-2]) || oddLead(p[-3])) return utf8;
    const std::uint64_t sequences = (leads.all << 1 | std::uint64_t{anyLead(p[-1])}) & utf8;
    const std::uint64_t n = static_cast<std::uint64_t>(std::popcount(sequences));
    counts.sequences[1] += n;
    counts.plausible[1] += n;
    counts.settled = true;
    settledTail = static_cast<std::uint32_t>(utf8 >> 61);
    settledSequences = static_cast<std::uint32_t>(sequences >> 61);
    return 0;
  }
};

// A block's chunks come straight from it, but for the first, which is read from a copy with the
// 8 bytes before it from the stage.
inline const std::uint8_t* chunkAt(const Detector& d, const std::uint8_t* data, std::size_t i,
                                   std::uint8_t (&edge)[8 + 64]) {
  if (i > 0) return data + i;
  std::memcpy(edge, d.at.stage, 8);
  std::memcpy(edge + 8, data, 64);
  return edge + 8;
}

// The full chunks of a block; returns the bytes scanned.
std::size_t scanPlain(Detector& d, const std::uint8_t* data, std::size_t n) {
  Scan s(d);
  std::uint8_t edge[8 + 64];
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64, d.at.scanned += 64) {
    const std::uint8_t* p = chunkAt(d, data, i, edge);
    s.chunk(p, 64, d.at.scanned, plainMasks(p, 64));
  }
  return i;
}

#if defined(HALVIC_WIDE_KERNELS)
// The chunks of a block go by in runs, each in passes that have the processor guess wrong as
// seldom as can be: the vector pass finds the masks and sorts the pairs, the next counts the
// foreign pairs with no call in its way, the next the UTF-8 pairs, and the last does what few
// chunks need.
constexpr std::size_t kRun = 32;

HALVIC_AVX2 std::size_t scanVector(Detector& d, const std::uint8_t* data, std::size_t n) {
  if (n < 64) return 0;
  Scan s(d);
  std::uint8_t edge[8 + 64];
  const std::uint8_t* first = chunkAt(d, data, 0, edge);
  s.chunk(first, 64, d.at.scanned, vectorMasks(first, true));
  std::uint64_t base = d.at.scanned + 64;
  std::size_t i = 64;
  // Kept field by field: copying whole structs goes through wide registers that the narrow
  // stores just made cannot feed.
  std::uint64_t high[kRun], error[kRun], newline[kRun], foreign[kRun], utf8[kRun];
  while (i + 64 <= n) {
    const std::size_t run = std::min((n - i) / 64, kRun);
    const std::uint8_t* p = data + i;
    std::uint32_t pairs = 0, tail = 0, reach = 0;
    std::uint64_t anyUtf8 = 0, before = 0;
    __m256i controls = _mm256_setzero_si256();
    // The vector pass. Up to the first byte that is not UTF-8 it keeps the masks that show where
    // lines and sequences end.
    const auto sort = [&](auto lines) HALVIC_AVX2 {
      for (std::size_t k = 0; k < run; ++k) {
        const std::uint8_t* q = p + 64 * k;
        const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32));
        const Masks m = masksBesideControls(q, v0, v1, lines);
        controls = _mm256_or_si256(controls, _mm256_or_si256(controlsOf(v0), controlsOf(v1)));
        high[k] = m.high;
        error[k] = m.error;
        if (lines) newline[k] = m.newline;
        s.invalid += m.error != 0;
        const Pairs sorted = route(m, q[-1], 64, s.foreignCarry, s.tailUtf8);
        foreign[k] = sorted.foreign;
        utf8[k] = sorted.utf8;
        anyUtf8 |= sorted.utf8;
        pairs += static_cast<std::uint32_t>(std::popcount(sorted.foreign | sorted.utf8));
        if (k == 0) {
          tail = sorted.moveTail;  // of the last run's last chunk, counted already
          reach = sorted.reach;
        } else if (const std::uint64_t moved = before & kTailReach[sorted.reach]) {
          // The chunk before is not counted yet: its tail is sorted again.
          utf8[k - 1] ^= moved;
          foreign[k - 1] |= moved;
        }
        before = sorted.utf8;
      }
    };
    const bool lines = !s.located;
    if (lines)
      sort(std::true_type{});
    else
      sort(std::false_type{});
    if (tail) moveTail(s.counts, p, reach, tail, s.settledTail, s.settledSequences);
    s.makeRoom(pairs);
    if (lines) s.followRun(p, base, run, high, error, newline);
    for (std::size_t k = 0; k < run; ++k) Scan::countPairs(s.recent, p + 64 * k, foreign[k]);
    if (anyUtf8) s.countUtf8Run(p, run, utf8);
    if (!d.judge.settled) s.judgeRun(p, run, high, error, utf8);
    s.lastError = error[run - 1];
    // Control bytes are rare in text: the run's chunks are looked at again if it has any.
    if (!_mm256_testz_si256(controls, _mm256_set1_epi8(static_cast<char>(0x80)))) {
      for (std::size_t k = 0; k < run; ++k) {
        const std::uint64_t control = vectorMasks(p + 64 * k, false).control;
        if (control) countControls(d.at, p + 64 * k, control);
      }
    }
    i += 64 * run;
    base += 64 * run;
  }
  d.at.scanned = base;
  return i;
}
#endif

// The staged bytes of a chunk begun in an earlier block: stage[0..7] the 8 bytes before the
// chunk, then d.at.staged bytes of it.
void scanStage(Detector& d, Scan& s, std::size_t len) {
  std::uint8_t* p = d.at.stage + 8;
  s.chunk(p, len, d.at.scanned, masksOf(d, p, len));
  d.at.scanned += len;
}

// Counts and checks n bytes of the text.
void scanBlockIn(Detector& d, const std::uint8_t* data, std::size_t n) {
  if (d.at.staged > 0) {
    const std::size_t take = std::min<std::size_t>(64 - d.at.staged, n);
    std::memcpy(d.at.stage + 8 + d.at.staged, data, take);
    d.at.staged += take;
    data += take;
    n -= take;
    if (d.at.staged < 64) return;
    Scan s(d);
    scanStage(d, s, 64);
    std::memmove(d.at.stage, d.at.stage + 64, 8);
    d.at.staged = 0;
  }
  std::size_t done = 0;
#if defined(HALVIC_WIDE_KERNELS)
  if (useVector(d))
    done = scanVector(d, data, n);
  else
#endif
    done = scanPlain(d, data, n);
  // The 8 bytes before the rest, then the rest, wait for the next block.
  if (done >= 8) {
    std::memcpy(d.at.stage, data + done - 8, 8);
  } else if (done > 0) {
    std::uint8_t before[8];
    std::memcpy(before, d.at.stage + done, 8 - done);
    std::memcpy(before + 8 - done, data, done);
    std::memcpy(d.at.stage, before, 8);
  }
  std::memcpy(d.at.stage + 8, data + done, n - done);
  d.at.staged = n - done;
}

}  // namespace

void scanBlock(Detector& d, const std::uint8_t* data, std::size_t n) {
  scanBlockIn(d, data, n);
}

void scanEnd(Detector& d) {
  // The end reads as line ends: the last byte's pair with it, and a sequence still open breaks
  // there. They count as no bytes of the text.
  Scan s(d);
  std::size_t len = d.at.staged;
  for (int k = 0; k < 3; ++k) d.at.stage[8 + len++] = '\n';
  if (len > 64) {
    scanStage(d, s, 64);
    std::memmove(d.at.stage, d.at.stage + 64, 8 + len - 64);
    len -= 64;
  }
  scanStage(d, s, len);
}

}  // namespace halvic
