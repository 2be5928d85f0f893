#pragma once
// --repair on one input: a file read as UTF-8 is read whole into the stream's buffer (up to a
// block), judged, and where an earlier conversion broke it whole, put back as it was there and
// read from what it was before, so that the stream converts the repaired text.

#include <cstddef>
#include <cstdint>

#include "engine/conversion.h"
#include "engine/repair.h"
#include "engine/stream.h"
#include "platform/files.h"

namespace halvic {

// The most bytes a text may have to be judged: one block, which the repair is made in.
inline constexpr std::size_t kJudgedText = kBlockSize;

struct RepairVerdict {
  bool judged = false;  // false for an input longer than kJudgedText, which is left as it is
  Breakage breakage;    // broken whole (repaired), partly (left), or neither
  bool repaired() const { return judged && breakage.broken; }
};

// The caller's conversion reads `in` as UTF-8 now (its `to` and options the job's). Reads `in`
// from where it stands into context.buffer, or takes what is there already (context.preread, a
// pipe's first block that detection read), and judges it when it is whole: broken whole, the
// buffer then holds the repaired text for the stream to take as its first read, and the
// conversion reads from what the text was (copied where that is `conversion.to`). A leading
// byte-order mark is kept into UTF-8 and dropped into a single-byte text. Done, the stop, or
// Failed with the read error reported through the context's hooks.
StepResult judgeForRepair(files::File in, StreamContext& context, const CodeTables& tables,
                          Conversion& conversion, Encoding& builtFrom, bool byteOrderMark,
                          RepairVerdict& verdict);

}  // namespace halvic
