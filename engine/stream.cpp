#include "engine/stream.h"

#include <cerrno>

#include "engine/kernels.h"

namespace halvic {

namespace {

constexpr int kMaxEmptyWrites = 3;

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

bool writeAll(files::File out, const std::uint8_t* bytes, std::size_t count, JobChannel* channel,
              WriteCall write) {
  int emptyWrites = 0;
  while (count > 0) {
    if (channel) channel->gate();
    const std::int64_t n = write(out, bytes, count);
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
  JobChannel& channel = *context.channel;
  std::uint64_t size = 0;
  if (!files::fileSize(in, size)) {
    channel.postError(SizeUnavailable, errno, context.sourcePath);
    return Failed;
  }
  if (size == 0) return Done;

  std::uint64_t done = 0;
  for (;;) {
    channel.gate();
    const std::int64_t n = files::readFile(in, context.buffer, kBlockSize);
    if (n < 0) {
      channel.postError(ReadFailed, errno, context.sourcePath);
      return Failed;
    }
    if (n == 0) return Done;
    if (channel.stopRequested()) return Stopped;
    translateBlock(context.buffer, static_cast<std::size_t>(n), *context.bytes);
    if (channel.stopRequested()) return Stopped;
    if (!writeAll(out, context.buffer, static_cast<std::size_t>(n), &channel)) {
      channel.postError(WriteFailed, errno, context.targetPath);
      return Failed;
    }
    if (channel.stopRequested()) return Stopped;
    done += static_cast<std::uint64_t>(n);
    channel.postProgress(percentOf(done, size));
  }
}

}  // namespace halvic
