/*
 * Converts file names held in memory and decides which encoding a job's names are in. The joined
 * names go through the detector once, which yields an encoding and the rivals it could not rule
 * out; the encoding found for the files' contents can then settle the choice between them.
 * Conversion itself takes a whole name in one call and either fills the output or hands back the
 * first problem.
 */
#include "engine/file_names.h"

#include <algorithm>
#include <vector>

#include "engine/autodetect.h"
#include "engine/codepages.h"
#include "engine/detect_readings.h"
#include "engine/from_utf8.h"
#include "engine/kernels.h"
#include "engine/processor.h"
#include "engine/to_utf8.h"

namespace halvic {

bool convertName(const Conversion& conversion, std::string_view name, std::string& out,
                 Utf8Problem& problem) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(name.data());
  const std::size_t n = name.size();
  // Room for the longest form of every byte, and what the kernels' word stores overshoot.
  std::vector<std::uint8_t> buffer(FromUtf8::bytesRoom(n) + kUtf8PerByte * n + 64);
  std::size_t written = 0;
  if (conversion.route == Route::ToUtf8) {
    written = toUtf8(conversion.toUtf8, in, n, buffer.data(), Kernel::Plain);
  } else if (conversion.route == Route::Bytes && !conversion.bytesLeave) {
    for (std::size_t i = 0; i < n; ++i) buffer[i] = conversion.bytes[in[i]];
    written = n;
  } else {
    // Also serves a byte route with bytesLeave set, since one byte may then become several or
    // none.
    FromUtf8 decoder(conversion.to, Kernel::Plain);
    if (conversion.replace) decoder.replaceWith(conversion.replacement);
    written = conversion.route == Route::Bytes
                  ? decoder.convertBytes(kCodePages[conversion.from], in, n, buffer.data())
                  : decoder.convert(in, n, buffer.data());
    // A name ending in a cut sequence, such as a lone C3, is only kept by convert(); finish()
    // makes it a problem or its replacement, so it must run before stopped() is asked.
    written += decoder.finish(buffer.data() + written);
    if (decoder.stopped()) {
      // `out` keeps its old value on this path.
      problem = decoder.firstProblem();
      return false;
    }
  }
  out.assign(reinterpret_cast<const char*>(buffer.data()), written);
  return true;
}

NamesReading readNames(Detector& detector, const std::string& joinedNames) {
  detectReset(detector);
  detectFeedInPieces(detector, reinterpret_cast<const std::uint8_t*>(joinedNames.data()),
                     joinedNames.size());
  detectFinish(detector);
  const Detection found = detectResult(detector);
  NamesReading names;
  switch (found.kind) {
    case TextKind::Utf8: names.encoding = kUtf8; return names;
    case TextKind::SingleByte:
    case TextKind::Mixed: names.encoding = found.encoding; break;
    default: return names;
  }
  // Beyond the runs read in full there is evidence enough.
  const RunJudge& judge = detector.judge;
  // With no rivals set, namesEncoding() keeps the names' own encoding whatever the contents are.
  if (judge.runs > RunJudge::kExactRuns) return names;
  const auto cost = [&judge](Encoding e) {
    return *std::min_element(std::begin(judge.allAsSingleByte[e]), std::end(judge.allAsSingleByte[e]));
  };
  // Lower cost is likelier. Encodings flagged in sameText are passed over, as choosing them would
  // change nothing. Rivals 1 and 4 give the bits 10010, or 18.
  for (Encoding e = 0; e < kSingleByteInputCount; ++e)
    if (!(found.sameText >> e & 1) && cost(e) <= cost(found.encoding) + kFarMoreLikely)
      names.rivals |= static_cast<std::uint8_t>(1 << e);
  return names;
}

Encoding namesEncoding(const NamesReading& names, Encoding contents) {
  // The range check comes before the shift, so kUtf8, kAutoDetect or a negative value never
  // reaches it. With rivals 18, contents 4 wins and contents 0 does not.
  if (isSingleByte(names.encoding) && contents >= 0 && contents < kSingleByteInputCount &&
      (names.rivals >> contents & 1))
    return contents;
  return names.encoding;
}

bool nameIsUtf8(std::string_view name, Encoding encoding) {
  return readsAsUtf8(reinterpret_cast<const std::uint8_t*>(name.data()), name.size(), encoding);
}

}  // namespace halvic
