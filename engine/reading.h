#pragma once
// An input whose encoding is found while it is converted: a pipe, a FIFO or a device, which can
// be read only once, and a file that has grown since its detection pass. Such an input is read
// as its first bytes say, the detector goes on over the rest, and the end tells whether the
// whole agrees.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/autodetect.h"
#include "engine/conversion.h"
#include "engine/detect.h"
#include "engine/stream.h"
#include "platform/files.h"

namespace halvic {

// The detector, the tables and the conversion are the caller's and outlive the reading.
struct ReadingAsRead {
  ReadingAsRead() = default;
  ReadingAsRead(Detector* d, const CodeTables* t, Conversion* c, Encoding* built, bool bom)
      : detector(d), tables(t), conversion(c), builtFrom(built), byteOrderMark(bom) {}

  Detector* detector = nullptr;
  const CodeTables* tables = nullptr;
  Conversion* conversion = nullptr;  // its `to` and options the job's
  Encoding* builtFrom = nullptr;     // the encoding its tables were last built for
  bool byteOrderMark = false;

  Detection found;             // the answer the reading was chosen by
  std::uint64_t foundBy = 0;   // on so many bytes
  Detection chosen;            // what the conversion reads the input as by now
  bool pipe = false;           // read once: the answer is the first block's
  bool grew = false;           // a file whose bytes came past its detection pass
  bool waiting = false;        // ASCII or UTF-8 so far: a mixed text's other encoding not taken
  std::uint64_t read = 0;      // the bytes the conversion has read
};
// Reads `in` as far as it takes to choose its reading and makes the conversion so: a file that
// can seek is detected whole from where it stands and put back there, but for one that holds
// less than a block from there (its size context.inputSize, or looked up), which is read once,
// whole, into the block the stream takes (context.preread) and detected there; anything else is
// read ahead by one block (context.preread), which is detected. Done, the stop, or Failed with
// the read error reported through the context's hooks, naming `path`.
StepResult chooseReading(ReadingAsRead& reading, files::File in, StreamContext& context,
                         const char* path);

// The stream's call for each block as it reads it, before its conversion (the read-ahead one
// included): feeds the detector from where the chosen answer ends, and where the text was ASCII
// or UTF-8 so far, the conversion reads the stretches that are not UTF-8 from then on as the
// detector finds them. May change the conversion's route (a copy becoming a mixed reading).
void readingBlock(ReadingAsRead& reading, const std::uint8_t* data, std::size_t n);

// After a conversion that ended Done, when the whole input is not what its first bytes said
// (the note "converted as X by its first N bytes, but the whole input is Y"): X, N and Y.
struct Contradiction {
  Detection readAs;
  std::uint64_t bytes = 0;
  Detection whole;
};
// The detector is finished over what it has; a file that grew is read again from `start` for
// the whole file's answer, and a read that fails there gives nothing.
// That read passes the hooks' gate and sees their stop (nothing then), and reports no error.
std::optional<Contradiction> contradiction(ReadingAsRead& reading, files::File in,
                                           std::uint64_t start, std::uint8_t* buffer,
                                           const StreamHooks* hooks);

}  // namespace halvic
