#include "engine/stream.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <span>

#include "engine/kernels.h"
#include "engine/unicode.h"

namespace halvic {

namespace {

constexpr int kMaxEmptyWrites = 3;

const StreamHooks kNoHooks;

void passGate(const StreamHooks& hooks) {
  if (hooks.gate) hooks.gate(hooks.context);
}

bool stopRequested(const StreamHooks& hooks) {
  return hooks.stopRequested && hooks.stopRequested(hooks.context);
}

void reportError(const StreamHooks& hooks, JobError code, int osError, const char* path) {
  if (hooks.error) hooks.error(hooks.context, code, osError, path);
}

}  // namespace

std::uint32_t percentOf(std::uint64_t done, std::uint64_t size) {
  // At or past the size (a file that grew, or no size at all) it is 100, never more; this
  // also keeps 0 / 0 from reaching the conversion to an integer.
  if (done >= size) return 100;
  // volatile keeps each step a rounded double even where the compiler could fuse or widen.
  volatile double quotient = static_cast<double>(done) / static_cast<double>(size);
  volatile double product = quotient * 100.0;
  const double p = product;
  return p >= 100.0 ? 100 : static_cast<std::uint32_t>(p);
}

namespace {

using Clock = std::chrono::steady_clock;

// Waits for room in an output that took less than offered; false with errno when the write is
// to end. Until the stop it waits for room or the stop wake-up; once the stop has been seen,
// `giveUpAt` holds the end of its grace, and the wait is for room until then.
bool waitForRoom(files::File out, const StreamHooks& hooks,
                 std::optional<Clock::time_point>& giveUpAt) {
  if (!giveUpAt) {
    if (!stopRequested(hooks)) {
      const files::WaitResult result = files::waitUntilWritable(out, hooks.stopWake, -1);
      if (result != files::WaitResult::Woken) return result == files::WaitResult::Ready;
    }
    giveUpAt = Clock::now() + std::chrono::milliseconds(kStopGraceMs);
  }
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*giveUpAt - Clock::now());
  const files::WaitResult result = left.count() <= 0
      ? files::WaitResult::TimedOut
      : files::waitUntilWritable(out, files::kNoFile, static_cast<int>(left.count()));
  if (result == files::WaitResult::TimedOut) errno = ECANCELED;
  return result == files::WaitResult::Ready;
}

}  // namespace

bool writeAll(files::File out, const std::uint8_t* bytes, std::size_t count,
              const StreamHooks* given, WriteCall write) {
  const StreamHooks& hooks = given ? *given : kNoHooks;
  int emptyWrites = 0;
  std::optional<Clock::time_point> giveUpAt;
  while (count > 0) {
    passGate(hooks);
    const std::size_t offer = giveUpAt ? std::min(count, files::kWritableRoom) : count;
    const std::int64_t n = write(out, bytes, offer);
    if (n < 0 && errno == EINTR && !stopRequested(hooks)) continue;
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!waitForRoom(out, hooks, giveUpAt)) return false;
      continue;
    }
    if (n < 0) return false;
    if (n == 0) {
      if (++emptyWrites >= kMaxEmptyWrites) {
        errno = EIO;
        return false;
      }
      continue;
    }
    emptyWrites = 0;
    bytes += n;
    count -= static_cast<std::size_t>(n);
    // After the stop the rest goes out only as room comes: an output that blocks returns what it
    // took when the stop's signal cuts it short, and a further write could wait without end.
    if (count > 0 && (giveUpAt || stopRequested(hooks)) && !waitForRoom(out, hooks, giveUpAt))
      return false;
  }
  return true;
}

namespace {

// One file's conversion: its route, and from UTF-8 the decoder, which keeps a sequence cut by
// a block edge and the place in the file for a problem.
struct FileConversion {
  Route route = Route::Bytes;
  std::optional<FromUtf8> decoder;
  bool bomPending = false;
};

// The input side is chosen here, once for each file, before its first block: a decoding chosen
// from the file itself (a detected encoding) would take `from`'s place.
FileConversion beginFile(const Conversion& conversion) {
  FileConversion file;
  file.route = routeOf(conversion.from, conversion.to);
  file.bomPending = conversion.bom && conversion.to == kUtf8;
  if (file.route == Route::FromUtf8) {
    file.decoder.emplace(conversion.to);
    if (conversion.replace) file.decoder->replaceWith(conversion.replacement);
  }
  return file;
}

// The bytes to write for the block just read into the buffer, from its byte `at` on, as many
// as the output holds; `at` moves past what was converted. Byte for byte, the block itself,
// translated in place; through Unicode, the output buffer.
std::span<const std::uint8_t> transformBlock(StreamContext& context, FileConversion& file,
                                             std::size_t& at, std::size_t n) {
  std::uint8_t* const in = context.buffer;
  std::uint8_t* const out = context.output;
  switch (file.route) {
    case Route::Bytes:
      translateBlock(in, n, context.conversion->bytes);
      at = n;
      return {in, n};
    case Route::ToUtf8: {
      std::size_t written = 0;
      if (file.bomPending) written = writeBom(out);
      file.bomPending = false;
      written += toUtf8(context.conversion->toUtf8, in, n, out + written);
      at = n;
      return {out, written};
    }
    case Route::FromUtf8: {
      FromUtf8& decoder = *file.decoder;
      const std::size_t perByte = decoder.room(1) - decoder.room(0);
      const std::size_t part = std::min(n - at, (kOutputRoom - decoder.room(0)) / perByte);
      const std::size_t written = decoder.convert(in + at, part, out);
      // After a problem that stops it the decoder takes nothing more.
      at = decoder.stopped() ? n : at + part;
      return {out, written};
    }
  }
  return {};
}

// What the end of the input still gives: a sequence cut by it, as a problem.
std::span<const std::uint8_t> finishFile(StreamContext& context, FileConversion& file) {
  if (!file.decoder) return {};
  return {context.output, file.decoder->finish(context.output)};
}

// The end of a file whose output is all written: its problems go to the job, and one that
// stopped the conversion fails it.
StepResult endFile(const StreamHooks& hooks, const StreamContext& context,
                   const FileConversion& file) {
  if (!file.decoder) return StepResult::Done;
  const FromUtf8& decoder = *file.decoder;
  if (decoder.problemCount() > 0 && hooks.problems)
    hooks.problems(hooks.context, decoder.firstProblem(), decoder.problemCount(),
                   context.sourcePath);
  if (!decoder.stopped()) return StepResult::Done;
  reportError(hooks, JobError::Unconvertible, 0, context.sourcePath);
  return StepResult::Failed;
}

// Writes converted bytes: true, or false with the conversion's end in `result`.
bool writeOut(files::File out, std::span<const std::uint8_t> bytes, const StreamHooks& hooks,
              const char* targetPath, StepResult& result) {
  if (writeAll(out, bytes.data(), bytes.size(), &hooks)) return true;
  // A write given up or cancelled for the stop is the stop, not a failure.
  if (errno == ECANCELED && stopRequested(hooks)) {
    result = StepResult::Stopped;
    return false;
  }
  reportError(hooks, JobError::WriteFailed, errno, targetPath);
  result = StepResult::Failed;
  return false;
}

}  // namespace

StepResult convertStream(files::File in, files::File out, StreamContext& context) {
  const StreamHooks& hooks = context.hooks ? *context.hooks : kNoHooks;
  std::uint64_t size = 0;
  const bool sized = files::fileSize(in, size);
  if (context.input == InputKind::File) {
    if (!sized) {
      reportError(hooks, JobError::SizeUnavailable, errno, context.sourcePath);
      return StepResult::Failed;
    }
    if (size == 0) return StepResult::Done;
  }
  // A pipe or a terminal may hold the read until a writer comes; the stop wakes it.
  const bool waitForInput = !sized;
  const bool withPercent = sized && size > 0;

  FileConversion file = beginFile(*context.conversion);
  StepResult result = StepResult::Done;
  std::uint64_t done = 0;
  for (;;) {
    passGate(hooks);
    if (waitForInput &&
        files::waitUntilReadable(in, hooks.stopWake, -1) == files::WaitResult::Woken)
      return StepResult::Stopped;
    const std::int64_t n = files::readFileOnce(in, context.buffer, kBlockSize);
    // A signal (EINTR), or on Windows the stop's cancel (ECANCELED), cut the read short.
    if (n < 0 && (errno == EINTR || errno == ECANCELED) && stopRequested(hooks))
      return StepResult::Stopped;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      reportError(hooks, JobError::ReadFailed, errno, context.sourcePath);
      return StepResult::Failed;
    }
    if (n == 0) {
      if (!writeOut(out, finishFile(context, file), hooks, context.targetPath, result))
        return result;
      return endFile(hooks, context, file);
    }
    if (stopRequested(hooks)) return StepResult::Stopped;
    const auto count = static_cast<std::size_t>(n);
    for (std::size_t at = 0; at < count;) {
      const std::span<const std::uint8_t> converted = transformBlock(context, file, at, count);
      if (stopRequested(hooks)) return StepResult::Stopped;
      if (!writeOut(out, converted, hooks, context.targetPath, result)) return result;
    }
    // What came before the problem is written; the problem ends the conversion.
    if (file.decoder && file.decoder->stopped()) return endFile(hooks, context, file);
    if (stopRequested(hooks)) return StepResult::Stopped;
    done += static_cast<std::uint64_t>(n);
    if (withPercent && hooks.progress) hooks.progress(hooks.context, percentOf(done, size), done);
  }
}

}  // namespace halvic
