#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/kernels.h"
#include "engine/translation.h"
#include "jobs/channel.h"
#include "platform/files.h"

namespace halvic {

enum StepResult : std::int32_t { Done = 1, Stopped = 2, Failed = 3 };

inline constexpr std::size_t kBlockSize = 1'000'000;

// Everything one conversion needs besides its two files; owned by the Converter.
struct StreamContext {
  std::uint8_t* buffer = nullptr;  // kBlockSize bytes
  const ByteTable* bytes = nullptr;
  JobChannel* channel = nullptr;
  // The names an error is reported with: a size or read failure names the source, a write
  // failure the target.
  const char* sourcePath = "";
  const char* targetPath = "";
};

// Converts `in` into `out` block by block, in place in the buffer, posting progress after each
// written block and an error at the first failure. Ends at the first read of 0 bytes.
StepResult convertStream(files::File in, files::File out, StreamContext& context);

// The write call writeAll makes; tests put a misbehaving one in its place.
using WriteCall = std::int64_t (*)(files::File, const void*, std::size_t);

// Writes all `count` bytes, offering the rest again after a partial write. A write that takes
// no bytes is tried a few times and then fails with EIO, so it can never spin. An output that
// cannot take bytes now (EAGAIN: not a regular file) is waited for, and so is the channel's
// stop; after a stop the bytes still have kStopGraceMs to go out, so that a reader who is
// still reading gets the whole block, and then writeAll gives up with ECANCELED.
bool writeAll(files::File out, const std::uint8_t* bytes, std::size_t count,
              JobChannel* channel = nullptr, WriteCall write = files::writeFile);
inline constexpr int kStopGraceMs = 1500;

// The percentage after `done` of `size` bytes: the quotient in IEEE double, then times 100,
// truncated; never above 100 when the file grew while it was converted.
std::uint32_t percentOf(std::uint64_t done, std::uint64_t size);

}  // namespace halvic
