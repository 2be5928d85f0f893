#pragma once
// The detector's pair counts: each pair of neighbouring bytes of which at least one is above
// 0x7F, counted once in a table of 256 x 256 counts, in two parts (near bytes that are not UTF-8,
// and the others); and what the character model says the counted pairs cost in each encoding.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/detect_model.h"
#include "engine/encodings.h"

namespace halvic {

inline constexpr std::size_t kCells = 256 * 256;

// The cells are looked at in blocks of this many, each with a flag that tells whether it may
// hold a count: a short text touches a few hundred of the 2048 blocks, and its counts are then
// costed and emptied at a cost that follows the text, not the tables.
inline constexpr std::size_t kBlockCells = 64;
inline constexpr std::size_t kBlocks = 2 * kCells / kBlockCells;
using TouchedBlocks = std::array<std::uint8_t, kBlocks>;

// Two tables of pair counts, indexed by pairIndex: [0] pairs near bytes that are not UTF-8, [1]
// the others. The scan counts into 16 bits a cell, so that the cells a text uses stay in the
// first-level cache; those are added into 32-bit totals before any could overflow, and the totals
// into costs before any of them could. A block of either table that holds a count has its flag
// set (a flag may stay set over a block emptied since).
struct DetectCounts {
  std::vector<std::uint16_t> recent = std::vector<std::uint16_t>(2 * kCells);
  std::vector<std::uint32_t> totals = std::vector<std::uint32_t>(2 * kCells);
  TouchedBlocks recentTouched{};
  TouchedBlocks totalsTouched{};
  std::uint32_t pending = 0;    // pairs counted into `recent` since it was last added
  std::uint64_t sinceFold = 0;  // pairs added into `totals` since they were last folded
  // Folded: cost per part, encoding and language; and which high bytes each part has seen.
  std::uint64_t cost[2][kSingleByteInputCount][model::kLanguageCount] = {};
  std::array<bool, 256> seen[2] = {};
  bool settled = false;  // pairs of Latin UTF-8 sequences were left uncounted (see Scan::settle)
};

// The cell of the pair of `first` and then `second`: the two bytes as a little-endian load.
constexpr unsigned pairIndex(unsigned first, unsigned second) { return first | second << 8; }

// One part's pairs: their costs in each encoding and language, and which high bytes they hold.
struct PartCosts {
  std::uint64_t cost[kSingleByteInputCount][model::kLanguageCount] = {};
  std::array<bool, 256> seen{};
};

// The leads of the characters of Latin text: U+0080..U+017F and the general punctuation.
// The byte-order mark's lead, EF, counts with them.
constexpr bool plausibleLead(unsigned b) { return (b >= 0xC2 && b <= 0xC5) || b == 0xE2 || b == 0xEF; }

// The costs of one part: its folded totals, with the counts not yet folded.
PartCosts partCosts(const DetectCounts& counts, int part);

// `counts.pending` pairs came since the last time: the recent counts into the totals, and these
// into costs before they could overflow. `vector`: with AVX2 (the processor must have it).
void addRecent(DetectCounts& counts, bool vector);

// Empties the counts, keeping their memory.
void resetCounts(DetectCounts& counts);

// Calls `block` with the index of each of the `count` flags (a multiple of 8) that is set, in
// order; eight flags at a time are passed over where none is. A flag is 0 or 1: where the bytes
// load little-endian, the set ones are found by their bits.
template <class BlockFn>
__attribute__((always_inline)) inline void forTouched(const std::uint8_t* flags, std::size_t count,
                                                      BlockFn block) {
  for (std::size_t at = 0; at < count; at += 8) {
    std::uint64_t eight;
    std::memcpy(&eight, flags + at, sizeof eight);
    if (eight == 0) continue;
    if constexpr (std::endian::native == std::endian::little) {
      for (; eight != 0; eight &= eight - 1) block(at + static_cast<std::size_t>(std::countr_zero(eight)) / 8);
    } else {
      for (std::size_t k = at; k < at + 8; ++k)
        if (flags[k]) block(k);
    }
  }
}

// The recent counts into the totals: only the blocks flagged, and of those the runs of cells
// that hold a count. `run` adds one run of cells, if any is not empty, and empties it.
template <std::size_t kCellRun, class RunFn>
__attribute__((always_inline)) inline void addRecentRuns(DetectCounts& counts, RunFn run) {
  forTouched(counts.recentTouched.data(), kBlocks, [&](std::size_t block) {
    for (std::size_t cell = block * kBlockCells; cell < (block + 1) * kBlockCells; cell += kCellRun)
      run(counts.recent.data() + cell, counts.totals.data() + cell);
    counts.recentTouched[block] = 0;
    counts.totalsTouched[block] = 1;
  });
}

// The loops of each instruction set (detect_counts_avx2.cpp), for addRecent alone.
void addRecentPlain(DetectCounts& counts);
void addRecentAvx2(DetectCounts& counts);

}  // namespace halvic
