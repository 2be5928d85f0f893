#pragma once
// Reading each file as what it is: detection over a whole open file, read in blocks from where
// it stands to its end in memory that does not grow with the file, and what the answer makes of
// the file's conversion.

#include <cstddef>
#include <cstdint>

#include "engine/conversion.h"
#include "engine/detect.h"
#include "engine/stream.h"
#include "platform/files.h"

namespace halvic {

// The piece a detection pass feeds the detector at a time: the size it takes fastest.
inline constexpr std::size_t kDetectBlock = 64 * 1024;

// Feeds `detector` (reset first) with every byte of `in` and finishes it, reading a block of
// kBlockSize bytes at a time into `buffer` and feeding it in pieces of kDetectBlock: reads of
// such pieces into a buffer that does not begin a page (the block buffers from new) take the
// kernel three times as long. Passes the hooks' gate before each read and looks at their stop
// after it; a read that fails is reported through their error hook as ReadFailed naming `path`.
// Null hooks: no pause, no stop, nothing reported.
StepResult detectStream(files::File in, Detector& detector, std::uint8_t* buffer,
                        const StreamHooks* hooks, const char* path);

// detectStream, then `in` put back at `start` for the conversion that follows, the gate passed
// first; a seek that fails is reported as ReadFailed naming `path`.
StepResult detectAndRewind(files::File in, std::uint64_t start, Detector& detector,
                           std::uint8_t* buffer, const StreamHooks* hooks, const char* path);

// detectFeed in pieces of kDetectBlock.
void detectFeedInPieces(Detector& detector, const std::uint8_t* data, std::size_t n);

// How a file is converted into `to` after the detector's answer on it. Copied as it is when it
// is in `to` already, or reads as the same text in it (one of two encodings that agree on the
// file), or has nothing to convert: ASCII, which every output holds as it is, an empty file,
// and binary data, which loses nothing so. Otherwise read as what was found, a mixed file
// stretch by stretch: UTF-8 as UTF-8 and the rest as `from`, its other encoding.
struct AutoReading {
  Encoding from = kAutoDetect;  // what the conversion reads; none for a copy
  Route route = Route::Copy;
  bool text = true;  // false for binary data, which gets no byte-order mark either
};
AutoReading readingFor(const Detection& detection, Encoding to);

// Makes `conversion`, whose `to` and options are the job's, read the next file as `reading`
// says. The tables are built again only for an encoding other than `builtFrom`, the one they
// were last built for (kAutoDetect: none yet), which it then holds.
void useReading(const CodeTables& tables, const AutoReading& reading, bool byteOrderMark,
                Conversion& conversion, Encoding& builtFrom);

}  // namespace halvic
