/*
 * Finds out what an open file holds and sets up its conversion accordingly. Detection uses up the
 * input, so detectAndRewind returns it to its start for the conversion to read. readingFor turns
 * the detector's answer into a copy or a route, and useReading applies that to a Conversion, with
 * builtFrom carrying the state of its tables from one file to the next.
 */
#include "engine/autodetect.h"

#include <algorithm>
#include <cerrno>

namespace halvic {

StepResult detectStream(files::File in, Detector& detector, std::uint8_t* buffer,
                        const StreamHooks* given, const char* path) {
  const StreamHooks& hooks = hooksOf(given);
  detectReset(detector);
  for (;;) {
    passGate(hooks);
    const std::int64_t n = files::readFile(in, buffer, kBlockSize);
    if (n < 0) {
      reportError(hooks, JobError::ReadFailed, errno, path);
      return StepResult::Failed;
    }
    // Looked at before the end of input, so a stop during the last read still gives Stopped and
    // leaves the detector unfinished.
    if (stopRequested(hooks)) return StepResult::Stopped;
    if (n == 0) break;
    if (hooks.blockRead) hooks.blockRead(hooks.context, buffer, static_cast<std::size_t>(n));
    detectFeedInPieces(detector, buffer, static_cast<std::size_t>(n));
  }
  detectFinish(detector);
  return StepResult::Done;
}

StepResult detectAndRewind(files::File in, std::uint64_t start, Detector& detector,
                           std::uint8_t* buffer, const StreamHooks* given, const char* path) {
  const StepResult pass = detectStream(in, detector, buffer, given, path);
  if (pass != StepResult::Done) return pass;
  const StreamHooks& hooks = hooksOf(given);
  passGate(hooks);
  if (!files::seekFile(in, start)) {
    reportError(hooks, JobError::ReadFailed, errno, path);
    return StepResult::Failed;
  }
  return StepResult::Done;
}

void detectFeedInPieces(Detector& detector, const std::uint8_t* data, std::size_t n) {
  // With 150000 bytes the pieces are 65536, 65536 and 18928; with none, nothing is fed.
  for (std::size_t at = 0; at < n; at += kDetectBlock)
    detectFeed(detector, data + at, std::min(kDetectBlock, n - at));
}

AutoReading readingFor(const Detection& detection, Encoding to) {
  AutoReading copy;
  switch (detection.kind) {
    case TextKind::Empty:
    case TextKind::Ascii:
      return copy;
    case TextKind::Binary:
      copy.text = false;
      return copy;
    case TextKind::Utf8:
      if (to == kUtf8) return copy;
      return {kUtf8, Route::FromUtf8, true};
    case TextKind::SingleByte: {
      // Bit `to` of sameText is the answer for that encoding: a value of 4 has bit 2 set, so a
      // `to` of 2 is copied. The range test comes first because kUtf8 has no such bit.
      const Encoding e = detection.encoding;
      // Where two encodings agree on every byte of the file, either gives the same text.
      if (e == to || (to < kSingleByteInputCount && (detection.sameText >> to & 1))) return copy;
      return {e, routeOf(e, to), true};
    }
    case TextKind::Mixed:
      return {detection.encoding, Route::Mixed, true};
  }
  return copy;
}

void useReading(const CodeTables& tables, const AutoReading& reading, bool byteOrderMark,
                Conversion& conversion, Encoding& builtFrom) {
  // A copy leaves the tables and builtFrom alone, so the next file in the earlier encoding needs
  // no new build.
  if (reading.route != Route::Copy && reading.from != builtFrom) {
    buildConversion(tables, reading.from, conversion.to, conversion);
    builtFrom = reading.from;
  }
  // Set after the build, because buildConversion writes a route of its own, which would replace
  // Mixed.
  conversion.route = reading.route;
  conversion.bom = byteOrderMark && reading.text;
}

}  // namespace halvic
