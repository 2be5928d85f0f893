#include "engine/detect_counts.h"

#include <algorithm>
#include <cstring>

#include "engine/detect_readings.h"
#include "engine/kernels.h"
#include "text/utf8.h"

namespace halvic {

namespace {

// Adds one part's counts to `out`: its totals and the recent counts on top, either of them
// only if given, over the blocks flagged in either. Four cells at a time are passed over where
// none holds a count.
void costPart(const DetectCounts& counts, int part, bool withTotals, bool withRecent, PartCosts& out) {
  const ByteClasses& classes = byteClasses();
  const auto add = [&](std::size_t i, std::uint64_t n) {
    const unsigned a = static_cast<unsigned>(i & 0xFF), b = static_cast<unsigned>(i >> 8);
    out.seen[a] = out.seen[a] || a >= 0x80;
    out.seen[b] = out.seen[b] || b >= 0x80;
    for (int e = 0; e < kSingleByteInputCount; ++e) {
      const std::uint8_t pa = classes[e][a], pb = classes[e][b];
      const int pair = model::classOf(pa) * model::kClassCount + model::classOf(pb);
      const int cases = model::caseOf(pa) * 3 + model::caseOf(pb);
      for (int l = 0; l < model::kLanguageCount; ++l)
        out.cost[e][l] += n * (model::kLanguages[l].pair[pair] + model::kLanguages[l].casePair[cases]);
    }
  };
  const std::size_t half = kBlocks / 2;
  const std::uint32_t* totals = withTotals ? counts.totals.data() + part * kCells : nullptr;
  const std::uint16_t* recent = withRecent ? counts.recent.data() + part * kCells : nullptr;
  std::uint8_t flags[half] = {};
  for (std::size_t k = 0; k < half; ++k)
    flags[k] = static_cast<std::uint8_t>((withTotals ? counts.totalsTouched[part * half + k] : 0) |
                                         (withRecent ? counts.recentTouched[part * half + k] : 0));
  forTouched(flags, half, [&](std::size_t block) {
    for (std::size_t i = block * kBlockCells; i < (block + 1) * kBlockCells; i += 4) {
      std::uint64_t any = 0, word[2];
      if (recent) {
        std::memcpy(word, recent + i, 8);
        any |= word[0];
      }
      if (totals) {
        std::memcpy(word, totals + i, 16);
        any |= word[0] | word[1];
      }
      if (any == 0) continue;
      for (std::size_t k = i; k < i + 4; ++k) {
        const std::uint64_t n = std::uint64_t{totals ? totals[k] : 0u} + (recent ? recent[k] : 0u);
        if (n != 0) add(k, n);
      }
    }
  });
}

}  // namespace

PartCosts partCosts(const DetectCounts& counts, int part) {
  PartCosts result;
  // The totals hold counts only once some came from `recent` (see resetCounts).
  costPart(counts, part, counts.sinceFold > 0, true, result);
  for (int e = 0; e < kSingleByteInputCount; ++e)
    for (int l = 0; l < model::kLanguageCount; ++l) result.cost[e][l] += counts.cost[part][e][l];
  for (int b = 0; b < 256; ++b) result.seen[b] = result.seen[b] || counts.seen[part][b];
  if (part == 1 && counts.settled) {
    // Which of their bytes were seen is not known: any of them may have been.
    for (unsigned b = 0x80; b < 0xC0; ++b) result.seen[b] = true;
    for (unsigned b = 0xC2; b < 0xF0; ++b) result.seen[b] = result.seen[b] || plausibleLead(b);
  }
  return result;
}

namespace {

// Empties the flagged blocks of `cells`, and clears their flags. A block is copied from one of
// noughts: a fill of its few bytes would start the string store, slow to start, at every block
// of every file.
template <class Cell>
void emptyTouched(std::vector<Cell>& cells, TouchedBlocks& touched) {
  static constexpr Cell kNoughts[kBlockCells] = {};
  forTouched(touched.data(), kBlocks, [&](std::size_t block) {
    std::memcpy(cells.data() + block * kBlockCells, kNoughts, sizeof kNoughts);
    touched[block] = 0;
  });
}

// The totals into costs.
void fold(DetectCounts& counts) {
  for (int part = 0; part < 2; ++part) {
    PartCosts c;
    costPart(counts, part, true, false, c);
    for (int e = 0; e < kSingleByteInputCount; ++e)
      for (int l = 0; l < model::kLanguageCount; ++l) counts.cost[part][e][l] += c.cost[e][l];
    for (int b = 0; b < 256; ++b) counts.seen[part][b] = counts.seen[part][b] || c.seen[b];
  }
  emptyTouched(counts.totals, counts.totalsTouched);
  counts.sinceFold = 0;
}

}  // namespace

void addRecentPlain(DetectCounts& counts) {
  addRecentRuns<4>(counts, [](std::uint16_t* recent, std::uint32_t* totals) {
    std::uint64_t four;
    std::memcpy(&four, recent, sizeof four);
    if (four == 0) return;
    for (int k = 0; k < 4; ++k) totals[k] += recent[k];
    std::memset(recent, 0, sizeof four);
  });
}

void addRecent(DetectCounts& counts, bool vector) {
  if (counts.sinceFold + counts.pending > UINT32_MAX) fold(counts);
  counts.sinceFold += counts.pending;
  counts.pending = 0;
#if defined(HALVIC_WIDE_KERNELS)
  if (vector) return addRecentAvx2(counts);
#else
  (void)vector;  // no vector loop in this build
#endif
  addRecentPlain(counts);
}

void resetCounts(DetectCounts& counts) {
  emptyTouched(counts.recent, counts.recentTouched);
  emptyTouched(counts.totals, counts.totalsTouched);
  counts.pending = 0;
  counts.sinceFold = 0;
  std::memset(counts.cost, 0, sizeof counts.cost);
  for (int part = 0; part < 2; ++part) counts.seen[part].fill(false);
  counts.settled = false;
}

}  // namespace halvic
