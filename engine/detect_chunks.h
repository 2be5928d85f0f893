#pragma once
// The pieces of the detector's scan that its plain loop (detect_scan.cpp) and its AVX2 loop
// (detect_scan_avx2.cpp) share: the masks of a chunk of 64 bytes, the sorting of its pairs, and
// the state the chunks hand on to each other. For those two files alone.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/detect.h"
#include "engine/detect_counts.h"
#include "engine/detect_readings.h"
#include "engine/processor.h"
#include "text/utf8.h"
#include "text/utf8_check.h"

namespace halvic::scan {

inline constexpr std::uint64_t kNever = UINT64_MAX;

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

inline Masks plainMasks(const std::uint8_t* p, std::size_t n) {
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

// The length of a UTF-8 sequence of a Latin letter or general punctuation that starts with b, or 0.
constexpr int latinLength(unsigned b) { return b >= 0xC2 && b <= 0xC5 ? 2 : b == 0xE2 || b == 0xEF ? 3 : 0; }

// Of a run of up to 64 bytes: the odd leads, and the leads of Latin letters and punctuation of
// two bytes and of three.
struct Leads {
  std::uint64_t odd;
  std::uint64_t latin2;
  std::uint64_t latin3;
};

inline Leads plainLeads(const std::uint8_t* p, std::size_t n) {
  Leads l{0, 0, 0};
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (oddLead(p[i])) l.odd |= bit;
    if (latinLength(p[i]) == 2) l.latin2 |= bit;
    if (latinLength(p[i]) == 3) l.latin3 |= bit;
  }
  return l;
}

// Where the sequences of Latin letters and punctuation that start in the run at p (`l`), or in
// the three bytes before, end: bit b for the byte p[b] after one, for b < 64.
inline std::uint64_t sequenceEnds(const Leads& l, const std::uint8_t* p) {
  std::uint64_t ends = l.latin2 << 2 | l.latin3 << 3;
  for (int i = -3; i < 0; ++i) {
    const int end = i + latinLength(p[i]);
    if (end >= 0) ends |= std::uint64_t{1} << end;
  }
  return ends;
}

// The masks and leads of the 64 bytes at p with AVX2 (detect_scan_avx2.cpp), for the chunks the
// scan takes one at a time; the processor must have AVX2.
Masks vectorMasksAvx2(const std::uint8_t* p, bool lines);
Leads vectorLeadsAvx2(const std::uint8_t* p);

// Whether the scan takes the vector loops.
inline bool useVector(const Detector& d) {
#if defined(HALVIC_WIDE_KERNELS)
  return wideKernel(d.kernel);
#else
  (void)d;
  return false;
#endif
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
inline constexpr std::uint64_t kTailReach[8] = {0,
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

// The first byte that is not part of valid UTF-8, given the first error bit at `error`:
// the sequences read from a character boundary a few bytes before it. `window` holds the
// bytes from offset `from` on, `n` of them.
std::uint64_t firstInvalidNear(const std::uint8_t* window, std::size_t n, std::uint64_t from,
                               std::uint64_t error);

// The rare events of a chunk, out of the scan's way, so that its state stays in registers: its
// control bytes, a UTF-8 tail made foreign, the first byte that is not UTF-8.
void countControls(DetectProgress& at, const std::uint8_t* p, std::uint64_t controls);

// Error bits in the first three bytes of a chunk make the last pairs of the chunk before
// foreign too (`tail`: those of them sorted as UTF-8). Those counted as UTF-8 move; those that
// went uncounted (`settled`, see Scan::settle) are counted now.
void moveTail(DetectCounts& counts, const std::uint8_t* p, std::uint64_t first3, std::uint32_t tail,
              std::uint32_t settled);

// Once: the first byte that is not UTF-8, given the first error bit (at p[bit]), and the start
// of its stretch: the start of its line, but not before the end of the last sequence before it.
// `ends`: where the UTF-8 sequences of Latin letters and punctuation end in this chunk (see
// sequenceEnds).
void locate(DetectProgress& at, const std::uint8_t* p, std::uint64_t base, const Masks& m,
            std::uint64_t ends, std::size_t bit);

inline Masks masksOf([[maybe_unused]] const Detector& d, const std::uint8_t* p, std::size_t len) {
#if defined(HALVIC_WIDE_KERNELS)
  if (len == 64 && useVector(d)) return vectorMasksAvx2(p, true);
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
  std::uint8_t* touched;  // their blocks' flags
  std::uint64_t foreignCarry;
  std::uint32_t tailUtf8;
  std::uint32_t pending;
  std::uint64_t invalid;
  bool located;  // the first byte that is not UTF-8 is found
  bool vector;
  // Of the last three pairs of the chunk before, those left uncounted.
  std::uint32_t settledTail = 0;
  std::uint64_t lastError;  // the error bits of the chunk before

  explicit Scan(Detector& detector)
      : d(detector), counts(*detector.counts), recent(counts.recent.data()),
        touched(counts.recentTouched.data()),
        foreignCarry(d.at.foreignCarry), tailUtf8(d.at.tailUtf8), pending(counts.pending),
        invalid(d.at.invalid), located(d.at.firstInvalid != kNever), vector(useVector(d)),
        settledTail(d.at.settledTail), lastError(d.at.lastError) {}
  ~Scan() {
    d.at.lastError = lastError;
    d.at.settledTail = static_cast<std::uint8_t>(settledTail);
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
    if (vector && len == 64) return vectorLeadsAvx2(p);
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

  // The chunk of `len` bytes at `p`, offset `base`, on its own: `len` < 64 only at the end.
  void chunk(const std::uint8_t* p, std::size_t len, std::uint64_t base, const Masks& m) {
    invalid += m.error != 0;
    const Pairs pairs = route(m, p[-1], len, foreignCarry, tailUtf8);
    // Found once for both follow and settle, and only where one of them looks.
    const bool following = !located && (m.error | m.high) != 0;
    const Leads leads = following || pairs.utf8 ? leadsOf(p, len) : Leads{0, 0, 0};
    const std::uint64_t line = located ? RunJudge::kNoLine : d.at.lineStart;
    if (!located) follow(p, base, m, leads);
    if (pairs.moveTail) moveTail(counts, p, pairs.reach, pairs.moveTail, settledTail);
    makeRoom(static_cast<std::uint32_t>(std::popcount(pairs.foreign | pairs.utf8)));
    countPairs(0, p, pairs.foreign);
    settledTail = 0;
    if (pairs.utf8) countPairs(1, p, settle(p, leads, pairs.utf8));
    if (m.control) countControls(d.at, p, m.control);
    if (judgeWants(d.judge, m.high, pairs.utf8))
      judgeChunk(d.judge, p, len, m.high, m.error, lastError, base, line);
    lastError = m.error;
  }

  // The runs of a run of chunks from p, offset base, for the judge; `line` where the line of its
  // first byte begins, and `newline` its line ends (or none, once lines no longer count).
  __attribute__((noinline)) void judgeRun(const std::uint8_t* p, std::size_t run, const std::uint64_t* high,
                                          const std::uint64_t* error,
                                          const std::uint64_t* utf8, std::uint64_t base, std::uint64_t line,
                                          const std::uint64_t* newline) {
    for (std::size_t k = 0; k < run; ++k) {
      if (judgeWants(d.judge, high[k], utf8[k]))
        judgeChunk(d.judge, p + 64 * k, 64, high[k], error[k], k > 0 ? error[k - 1] : lastError,
                   base + 64 * k, line);
      if (newline && newline[k])
        line = base + 64 * k + 64 - static_cast<std::size_t>(__builtin_clzll(newline[k]));
    }
  }

  // Of `part`, 0 or 1. The loop's end hangs on a count known before it starts, not on the bits
  // as they go.
  __attribute__((always_inline)) void countPairs(int part, const std::uint8_t* p, std::uint64_t steps) {
    std::uint16_t* cells = recent + part * kCells;
    std::uint8_t* flags = touched + part * (kBlocks / 2);
    const int n = std::popcount(steps);
    for (int k = 0; k < n; ++k) {
      const std::size_t i = static_cast<std::size_t>(std::countr_zero(steps));
      steps &= steps - 1;
      const unsigned cell = pairAt(p + i - 1);
      ++cells[cell];
      flags[cell / kBlockCells] = 1;
    }
  }

  // The pairs of UTF-8 sequences of Latin letters and general punctuation are UTF-8, and their
  // costs as single bytes are never asked: the judge reads the runs of valid UTF-8 both ways.
  // In a UTF-8 text they are most of the pairs. So the UTF-8 pairs of a chunk with no
  // odd lead in it or in the three bytes before go uncounted (but for moveTail: the next chunk
  // may yet make its last three foreign). Returns the UTF-8 pairs to count.
  // `leads`: the chunk's.
  __attribute__((always_inline)) std::uint64_t settle(const std::uint8_t* p, const Leads& leads,
                                                      std::uint64_t utf8) {
    if (leads.odd != 0 || oddLead(p[-1]) || oddLead(p[-2]) || oddLead(p[-3])) return utf8;
    counts.settled = true;
    settledTail = static_cast<std::uint32_t>(utf8 >> 61);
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

// The full chunks of a block with AVX2 (detect_scan_avx2.cpp); returns the bytes scanned.
std::size_t scanAvx2(Detector& d, const std::uint8_t* data, std::size_t n);

}  // namespace halvic::scan
