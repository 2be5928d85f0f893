#include "engine/detect_scan.h"

#include <algorithm>
#include <cstring>

#include "engine/detect_chunks.h"

namespace halvic {

namespace scan {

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

__attribute__((noinline)) void countControls(DetectProgress& at, const std::uint8_t* p,
                                             std::uint64_t controls) {
  while (controls) {
    const std::uint8_t c = p[static_cast<std::size_t>(__builtin_ctzll(controls))];
    controls &= controls - 1;
    if (c == 0) at.nul = true;
    // Form feed, the DOS end-of-file mark and escape sequences are at home in text.
    if (c != '\f' && c != 0x1A && c != 0x1B) ++at.controls;
  }
}

__attribute__((noinline)) void moveTail(DetectCounts& counts, const std::uint8_t* p,
                                        std::uint64_t first3, std::uint32_t tail,
                                        std::uint32_t settled) {
  std::uint16_t* recent = counts.recent.data();
  const std::uint64_t moved = (std::uint64_t{tail} << 61) & kTailReach[first3 & 7];
  for (unsigned k = 0; k < 3; ++k) {
    if (!(moved >> (61 + k) & 1)) continue;
    const unsigned cell = pairAt(p - 4 + k);
    ++recent[cell];
    counts.recentTouched[cell / kBlockCells] = 1;
    if (!(settled >> k & 1)) --recent[kCells + cell];
  }
}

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

}  // namespace scan

namespace {

using namespace scan;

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
    done = scanAvx2(d, data, n);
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
