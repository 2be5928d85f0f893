#include "engine/reading.h"

#include <algorithm>
#include <cerrno>

namespace halvic {

namespace {

bool isPlainText(TextKind kind) {
  return kind == TextKind::Empty || kind == TextKind::Ascii || kind == TextKind::Utf8;
}

// Text that is UTF-8 so far is read as a mixed one, its other encoding the one expected first
// until a stretch that is not UTF-8 comes.
void awaitOtherEncoding(ReadingAsRead& r) {
  r.waiting = true;
  useReading(*r.tables, {kDetectPreference[0], Route::Mixed, true}, r.byteOrderMark,
             *r.conversion, *r.builtFrom);
}

// The first stretch that is not UTF-8 may come after UTF-8, or after ASCII alone: from then on
// such stretches are read as the detector finds them.
void keepDetecting(ReadingAsRead& r, const std::uint8_t* data, std::size_t n) {
  detectFeedInPieces(*r.detector, data, n);
  if (!r.waiting || r.detector->at.firstInvalid == UINT64_MAX) return;
  const Detection now = detectResult(*r.detector);
  if (now.kind != TextKind::Mixed && now.kind != TextKind::SingleByte) return;
  useReading(*r.tables, {now.encoding, Route::Mixed, true}, r.byteOrderMark, *r.conversion,
             *r.builtFrom);
  r.chosen = now;
  r.waiting = false;
}

// True when the whole input is what the conversion read it as, or gives the same text so, or
// the conversion already reads it as the whole says it should be read: the output is then the
// same either way.
bool agrees(const Detection& chosen, const Detection& whole, bool waited,
            const Conversion* conversion) {
  if (waited) return whole.kind == TextKind::Ascii || whole.kind == TextKind::Utf8;
  if (conversion) {
    const AutoReading right = readingFor(whole, conversion->to);
    if (right.route == conversion->route && right.route != Route::Copy &&
        right.from == conversion->from)
      return true;
  }
  if (whole.kind != chosen.kind) return false;
  if (chosen.kind != TextKind::SingleByte && chosen.kind != TextKind::Mixed) return true;
  return whole.encoding == chosen.encoding || (whole.sameText >> chosen.encoding & 1);
}

// A regular file that holds less than a block from `start` is read whole into the block the
// stream takes as its first read (context.preread), where a read of nothing after it says it has
// ended: the conversion then reads it no more. Read as a detection pass reads, the gate before
// each read and the stop after it, a failure reported naming `path`. `whole` false, with the
// file put back at `start`, where it has grown to a block meanwhile.
StepResult readWhole(files::File in, std::uint64_t start, StreamContext& context,
                     const char* path, bool& whole) {
  const StreamHooks& hooks = hooksOf(context.hooks);
  whole = false;
  std::size_t n = 0;
  for (;;) {
    passGate(hooks);
    const std::int64_t got = files::readFile(in, context.buffer + n, kBlockSize - n);
    if (got < 0) {
      reportError(hooks, JobError::ReadFailed, errno, path);
      return StepResult::Failed;
    }
    if (stopRequested(hooks)) return StepResult::Stopped;
    if (got == 0) break;
    n += static_cast<std::size_t>(got);
    if (n == kBlockSize) {
      passGate(hooks);
      if (files::seekFile(in, start)) return StepResult::Done;
      reportError(hooks, JobError::ReadFailed, errno, path);
      return StepResult::Failed;
    }
  }
  if (n > 0 && hooks.blockRead) hooks.blockRead(hooks.context, context.buffer, n);
  whole = true;
  context.preread = n;
  return StepResult::Done;
}

}  // namespace

StepResult chooseReading(ReadingAsRead& r, files::File in, StreamContext& context,
                         const char* path) {
  std::uint64_t start = 0;
  r.read = 0;
  r.grew = false;
  if (files::filePosition(in, start)) {
    std::uint64_t size = 0;
    const bool sized = context.inputSize ? (size = *context.inputSize, true)
                                         : files::fileSize(in, size);
    bool whole = false;
    if (sized && size >= start && size - start < kBlockSize) {
      const StepResult read = readWhole(in, start, context, path, whole);
      if (read != StepResult::Done) return read;
    }
    if (whole) {
      detectReset(*r.detector);
      detectFeedInPieces(*r.detector, context.buffer, context.preread);
      detectFinish(*r.detector);
    } else {
      const StepResult pass =
          detectAndRewind(in, start, *r.detector, context.buffer, context.hooks, path);
      if (pass != StepResult::Done) return pass;
    }
    r.pipe = false;
    r.foundBy = r.detector->at.bytes;
  } else {
    const StepResult read = readAhead(in, context);
    if (read != StepResult::Done) return read;
    r.pipe = true;
    detectReset(*r.detector);
    detectFeedInPieces(*r.detector, context.buffer, context.preread);
    if (context.preread < kBlockSize) detectFinish(*r.detector);  // the input has ended
    r.foundBy = context.preread;
  }
  r.found = r.chosen = detectResult(*r.detector);
  r.waiting = false;
  if (r.pipe && (r.chosen.kind == TextKind::Ascii || r.chosen.kind == TextKind::Utf8)) {
    awaitOtherEncoding(r);
  } else {
    useReading(*r.tables, readingFor(r.chosen, r.conversion->to), r.byteOrderMark,
               *r.conversion, *r.builtFrom);
  }
  return StepResult::Done;
}

void readingBlock(ReadingAsRead& r, const std::uint8_t* data, std::size_t n) {
  const std::uint64_t begin = r.read;
  r.read += n;
  if (r.read <= r.foundBy) return;  // detected already
  const auto known = static_cast<std::size_t>(r.foundBy > begin ? r.foundBy - begin : 0);
  if (!r.pipe && !r.grew) {
    // Bytes the detection pass did not see: the file grew. A copy of plain text could write
    // them raw (into UTF-8, bytes that are not UTF-8); it becomes a mixed reading instead. What
    // was read another way goes on so.
    r.grew = true;
    detectReset(*r.detector);
    if (r.conversion->route == Route::Copy && isPlainText(r.found.kind)) awaitOtherEncoding(r);
  }
  if (r.detector->at.finished) return;  // a pipe whose first block was its end
  keepDetecting(r, data + known, n - known);
}

std::optional<Contradiction> contradiction(ReadingAsRead& r, files::File in, std::uint64_t start,
                                           std::uint8_t* buffer, const StreamHooks* hooks) {
  if (!r.pipe && !r.grew) return std::nullopt;
  if (!r.detector->at.finished) detectFinish(*r.detector);
  Detection whole = detectResult(*r.detector);
  if (r.grew) {
    // The detector has seen only what came after the first pass; the file is read again.
    StreamHooks quiet = hooksOf(hooks);
    quiet.error = nullptr;
    if (!files::seekFile(in, start) ||
        detectStream(in, *r.detector, buffer, &quiet, "") != StepResult::Done)
      return std::nullopt;
    whole = detectResult(*r.detector);
  }
  const Detection readAs = r.grew ? r.found : r.chosen;
  r.chosen = whole;
  // A file that grew was read as its first pass found it up to there, whatever the conversion
  // reads now.
  if (agrees(readAs, whole, r.waiting, r.grew ? nullptr : r.conversion)) return std::nullopt;
  return Contradiction{readAs, r.grew ? r.foundBy : kBlockSize, whole};
}

}  // namespace halvic
