#include "engine/file_names.h"

#include <vector>

#include "engine/autodetect.h"
#include "engine/codepages.h"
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
    FromUtf8 decoder(conversion.to, Kernel::Plain);
    if (conversion.replace) decoder.replaceWith(conversion.replacement);
    written = conversion.route == Route::Bytes
                  ? decoder.convertBytes(kCodePages[conversion.from], in, n, buffer.data())
                  : decoder.convert(in, n, buffer.data());
    written += decoder.finish(buffer.data() + written);
    if (decoder.stopped()) {
      problem = decoder.firstProblem();
      return false;
    }
  }
  out.assign(reinterpret_cast<const char*>(buffer.data()), written);
  return true;
}

Encoding namesEncoding(Detector& detector, const std::string& joinedNames) {
  detectReset(detector);
  detectFeedInPieces(detector, reinterpret_cast<const std::uint8_t*>(joinedNames.data()),
                     joinedNames.size());
  detectFinish(detector);
  const Detection found = detectResult(detector);
  switch (found.kind) {
    case TextKind::Utf8: return kUtf8;
    case TextKind::SingleByte:
    case TextKind::Mixed: return found.encoding;
    default: return kAutoDetect;
  }
}

}  // namespace halvic
