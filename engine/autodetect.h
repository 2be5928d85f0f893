#pragma once
// Detection over a whole open file, read in blocks from where it stands to its end, in memory
// that does not grow with the file.

#include <cstddef>
#include <cstdint>

#include "engine/detect.h"
#include "engine/stream.h"
#include "platform/files.h"

namespace halvic {

// The block a detection pass reads at a time: the size the detector takes fastest.
inline constexpr std::size_t kDetectBlock = 64 * 1024;

// Feeds `detector` (reset first) with every byte of `in` and finishes it, reading
// kDetectBlock bytes at a time into `buffer`. Passes the hooks' gate before each read and
// looks at their stop after it; a read that fails is reported through their error hook as
// ReadFailed naming `path`. Null hooks: no pause, no stop, nothing reported.
StepResult detectStream(files::File in, Detector& detector, std::uint8_t* buffer,
                        const StreamHooks* hooks, const char* path);

}  // namespace halvic
