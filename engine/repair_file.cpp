#include "engine/repair_file.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "engine/autodetect.h"
#include "engine/to_utf8.h"

namespace halvic {

StepResult judgeForRepair(files::File in, StreamContext& context, const CodeTables& tables,
                          Conversion& conversion, Encoding& builtFrom, bool byteOrderMark,
                          RepairVerdict& verdict) {
  verdict = {};
  if (context.preread == 0) {
    const StepResult read = readAhead(in, context);
    if (read != StepResult::Done) return read;
  }
  std::uint8_t* const text = context.buffer;
  const std::size_t n = context.preread;
  if (n == kJudgedText) {
    // A full block may be the whole file; a byte more makes it too long to judge, and is read
    // again by the stream. An input that cannot seek back is taken to go on.
    std::uint64_t at = 0;
    std::uint8_t more = 0;
    if (!files::filePosition(in, at)) return StepResult::Done;
    if (files::readFileOnce(in, &more, 1) != 0) {
      if (files::seekFile(in, at)) return StepResult::Done;
      reportError(hooksOf(context.hooks), JobError::ReadFailed, errno, context.sourcePath);
      return StepResult::Failed;
    }
  }
  verdict.judged = true;
  const std::size_t bom = n >= sizeof kUtf8Bom && std::memcmp(text, kUtf8Bom, sizeof kUtf8Bom) == 0
                              ? sizeof kUtf8Bom
                              : 0;
  verdict.breakage =
      findBreakage(std::string_view(reinterpret_cast<const char*>(text + bom), n - bom));
  const Breakage& b = verdict.breakage;
  if (b.partly) verdict.breakage.partlyFrom += bom;
  if (!b.broken) return StepResult::Done;
  const std::size_t repaired = repairInPlace(text + bom, n - bom, b);
  // A single-byte text had no byte-order mark: the one before it came with the breakage.
  const std::size_t keep = b.original == kUtf8 ? bom : 0;
  if (keep != bom) std::memmove(text, text + bom, repaired);
  context.preread = keep + repaired;
  const Route route =
      b.original == conversion.to ? Route::Copy : routeOf(b.original, conversion.to);
  useReading(tables, {b.original, route, true}, byteOrderMark, conversion, builtFrom);
  return StepResult::Done;
}

}  // namespace halvic
