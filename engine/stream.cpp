#include "engine/stream.h"

#include <cerrno>
#include <chrono>
#include <optional>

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

// Waits for room in an output that has none; false with errno when the write is to end. Once
// the stop has been seen, `giveUpAt` holds the end of its grace.
bool waitForRoom(files::File out, const StreamHooks& hooks,
                 std::optional<Clock::time_point>& giveUpAt) {
  if (!giveUpAt) {
    const files::WaitResult result = files::waitUntilWritable(out, hooks.stopWake, -1);
    if (result != files::WaitResult::Woken) return result == files::WaitResult::Ready;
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
    const std::int64_t n = write(out, bytes, count);
    if (n < 0 && errno == EAGAIN) {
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
  }
  return true;
}

StepResult convertStream(files::File in, files::File out, StreamContext& context) {
  const StreamHooks& hooks = context.hooks ? *context.hooks : kNoHooks;
  std::uint64_t size = 0;
  if (!files::fileSize(in, size)) {
    reportError(hooks, SizeUnavailable, errno, context.sourcePath);
    return Failed;
  }
  if (size == 0) return Done;

  std::uint64_t done = 0;
  for (;;) {
    passGate(hooks);
    const std::int64_t n = files::readFile(in, context.buffer, kBlockSize);
    if (n < 0) {
      reportError(hooks, ReadFailed, errno, context.sourcePath);
      return Failed;
    }
    if (n == 0) return Done;
    if (stopRequested(hooks)) return Stopped;
    translateBlock(context.buffer, static_cast<std::size_t>(n), *context.bytes);
    if (stopRequested(hooks)) return Stopped;
    if (!writeAll(out, context.buffer, static_cast<std::size_t>(n), &hooks)) {
      // A write given up for the stop is the stop, not a failure.
      if (errno == ECANCELED && stopRequested(hooks)) return Stopped;
      reportError(hooks, WriteFailed, errno, context.targetPath);
      return Failed;
    }
    if (stopRequested(hooks)) return Stopped;
    done += static_cast<std::uint64_t>(n);
    if (hooks.progress) hooks.progress(hooks.context, percentOf(done, size));
  }
}

}  // namespace halvic
