#include "engine/stream.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <span>

#include "engine/kernels.h"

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

// The bytes to write for the block just read into the buffer: today the block itself,
// translated in place through the byte table. A conversion that gives more bytes than it reads
// puts them into a buffer of its own here; the loop writes whatever this returns.
std::span<const std::uint8_t> transformBlock(StreamContext& context, std::size_t n) {
  translateBlock(context.buffer, n, *context.bytes);
  return {context.buffer, n};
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
    if (n == 0) return StepResult::Done;
    if (stopRequested(hooks)) return StepResult::Stopped;
    const std::span<const std::uint8_t> block = transformBlock(context, static_cast<std::size_t>(n));
    if (stopRequested(hooks)) return StepResult::Stopped;
    if (!writeAll(out, block.data(), block.size(), &hooks)) {
      // A write given up or cancelled for the stop is the stop, not a failure.
      if (errno == ECANCELED && stopRequested(hooks)) return StepResult::Stopped;
      reportError(hooks, JobError::WriteFailed, errno, context.targetPath);
      return StepResult::Failed;
    }
    if (stopRequested(hooks)) return StepResult::Stopped;
    done += static_cast<std::uint64_t>(n);
    if (withPercent && hooks.progress) hooks.progress(hooks.context, percentOf(done, size));
  }
}

}  // namespace halvic
