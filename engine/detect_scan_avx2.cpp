// The detector's scan with AVX2, compiled for that processor by the target attribute; the scan
// (detect_scan.cpp) takes it only where useVector() is true.

#include "engine/detect_chunks.h"

#if defined(HALVIC_WIDE_KERNELS)
#include <immintrin.h>

#include <algorithm>
#include <type_traits>

#include "text/utf8_check_avx2.h"

namespace halvic::scan {

namespace {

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
  std::uint32_t odd[2], latin2[2], latin3[2];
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
    odd[h] = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_andnot_si256(three, atLeast(0xC6))));
    latin2[h] = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(lead, upTo(0xC5))));
    latin3[h] = static_cast<std::uint32_t>(_mm256_movemask_epi8(three));
  }
  return {joined(odd[0], odd[1]), joined(latin2[0], latin2[1]),
          joined(latin3[0], latin3[1])};
}

// The same over a run of chunks from p, offset base: only the last sequence and line end before
// the first byte that is not UTF-8 count.
HALVIC_AVX2 __attribute__((noinline)) void followRun(Scan& s, const std::uint8_t* p,
                                                     std::uint64_t base, std::size_t run,
                                                     const std::uint64_t* high,
                                                     const std::uint64_t* error,
                                                     const std::uint64_t* newline) {
  std::size_t end = 0;  // the chunk with the first error bit, or the run's end
  while (end < run && error[end] == 0) ++end;
  for (std::size_t k = end; k-- > 0;) {
    if (!high[k]) continue;  // a sequence that ends here has a byte here
    const std::uint64_t ends = sequenceEnds(vectorLeads(p + 64 * k), p + 64 * k);
    if (ends) {
      s.d.at.lastSequenceEnd = base + 64 * k + 63 - static_cast<std::size_t>(__builtin_clzll(ends));
      break;
    }
  }
  for (std::size_t k = end; k-- > 0;) {
    if (newline[k]) {
      s.d.at.lineStart = base + 64 * k + 64 - static_cast<std::size_t>(__builtin_clzll(newline[k]));
      break;
    }
  }
  if (end < run)
    s.follow(p + 64 * end, base + 64 * end, {high[end], 0, error[end], newline[end], 0},
             vectorLeads(p + 64 * end));
}

// The UTF-8 pairs of a run of chunks from p.
HALVIC_AVX2 __attribute__((noinline)) void countUtf8Run(Scan& s, const std::uint8_t* p,
                                                        std::size_t run, const std::uint64_t* utf8) {
  for (std::size_t k = 0; k < run; ++k) {
    s.settledTail = 0;
    if (utf8[k])
      s.countPairs(1, p + 64 * k, s.settle(p + 64 * k, vectorLeads(p + 64 * k), utf8[k]));
  }
}

}  // namespace

HALVIC_AVX2 Masks vectorMasksAvx2(const std::uint8_t* p, bool lines) { return vectorMasks(p, lines); }

HALVIC_AVX2 Leads vectorLeadsAvx2(const std::uint8_t* p) { return vectorLeads(p); }

// The chunks of a block go by in runs, each in passes that have the processor guess wrong as
// seldom as can be: the vector pass finds the masks and sorts the pairs, the next counts the
// foreign pairs with no call in its way, the next the UTF-8 pairs, and the last does what few
// chunks need.
constexpr std::size_t kRun = 32;

HALVIC_AVX2 std::size_t scanAvx2(Detector& d, const std::uint8_t* data, std::size_t n) {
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
    if (tail) moveTail(s.counts, p, reach, tail, s.settledTail);
    s.makeRoom(pairs);
    const std::uint64_t line = lines ? d.at.lineStart : RunJudge::kNoLine;
    if (lines) followRun(s, p, base, run, high, error, newline);
    for (std::size_t k = 0; k < run; ++k) s.countPairs(0, p + 64 * k, foreign[k]);
    if (anyUtf8) countUtf8Run(s, p, run, utf8);
    if (judgeReads(d.judge)) s.judgeRun(p, run, high, error, utf8, base, line, lines ? newline : nullptr);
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

}  // namespace halvic::scan

#endif
