#pragma once
// The detector's scan over the text: the text goes by in chunks of 64 bytes at offsets that are
// multiples of 64, whatever the blocks it comes in; for each, masks tell its bytes above 0x7F,
// its control bytes, its line ends and where UTF-8 breaks, and sort its pairs into the pair
// counts (detect_counts.h), near bytes that are not UTF-8 or not; where the first byte that is
// not UTF-8 is found, and the start of its stretch; and the runs the judge reads
// (detect_readings.h). With AVX2 where the processor has it, a byte at a time otherwise.

#include <cstddef>
#include <cstdint>

#include "engine/detect.h"

namespace halvic {

// Counts and checks the next n bytes of the text; a chunk that the block's end cuts waits in the
// stage for the next block.
void scanBlock(Detector& detector, const std::uint8_t* data, std::size_t n);

// The text's end: the staged bytes, followed by line ends.
void scanEnd(Detector& detector);

}  // namespace halvic
