#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/conversion.h"
#include "engine/errors.h"
#include "engine/kernels.h"
#include "engine/unicode.h"
#include "platform/files.h"

namespace halvic {

enum class StepResult : std::int32_t { Done = 1, Stopped = 2, Failed = 3 };

inline constexpr std::size_t kBlockSize = 1'000'000;
// The progress of an input without a size to measure it against: only its bytes count.
inline constexpr std::uint32_t kNoPercent = 0xFFFFFFFF;
// The output buffer of a conversion through Unicode: what a block becomes at the most bytes a
// byte gives (kUtf8PerByte), with a cut sequence kept from the block before, the byte-order
// mark and what the word stores overshoot. A conversion that could give more (a replacement
// longer than what it replaces) converts its block in parts that fit.
inline constexpr std::size_t kOutputRoom = kUtf8PerByte * (kBlockSize + 4) + 64;

struct ReadingAsRead;

// What a conversion asks of the job it runs for: plain function pointers and a context, so that
// the job's channel, halvic-cli's filter and the tests each bring their own without any virtual
// call. An entry left null does nothing: no pause, never a stop, nothing reported.
struct StreamHooks {
  void* context = nullptr;
  // Passed before every read and write, so that a paused job does nothing until it is resumed
  // or asked to stop.
  void (*gate)(void* context) = nullptr;
  bool (*stopRequested)(void* context) = nullptr;
  // After each written block: the percentage of the input's size (kNoPercent for an input
  // that has none, or says 0) and the bytes of the input converted so far.
  void (*progress)(void* context, std::uint32_t percent, std::uint64_t done) = nullptr;
  // The failure that ends the conversion, with the OS error number taken at once and the file
  // it concerns.
  void (*error)(void* context, JobError code, int osError, const char* path) = nullptr;
  // At the end of a file from UTF-8 that had problems (characters the target cannot hold,
  // bytes that are not UTF-8): the first, their count and the file. A problem that ends the
  // conversion comes here just before its error, Unconvertible.
  void (*problems)(void* context, const Utf8Problem& first, std::uint64_t count,
                   const char* path) = nullptr;
  // Each block as it is read (not one read ahead), before it is converted.
  void (*blockRead)(void* context, const std::uint8_t* data, std::size_t n) = nullptr;
  // Readable from the stop request on: an input that has nothing yet and an output that takes
  // nothing are waited for together with it, so that a stop ends the wait.
  files::File stopWake = files::kNoFile;
};

// The hooks given, or none (null): no pause, no stop, nothing reported.
const StreamHooks& hooksOf(const StreamHooks* hooks);
// The hooks' calls, each of which does nothing where its hook is not set (and sees no stop).
void passGate(const StreamHooks& hooks);
bool stopRequested(const StreamHooks& hooks);
void reportError(const StreamHooks& hooks, JobError code, int osError, const char* path);

// Everything one conversion needs besides its two files; owned by the Converter.
struct StreamContext {
  std::uint8_t* buffer = nullptr;  // kBlockSize bytes
  const Conversion* conversion = nullptr;
  const StreamHooks* hooks = nullptr;
  // The names an error is reported with: a read failure names the source, a write
  // failure the target.
  const char* sourcePath = "";
  const char* targetPath = "";
  // kOutputRoom bytes, for a conversion through Unicode; byte for byte converts in place.
  std::uint8_t* output = nullptr;
  // Bytes already in the buffer, read before the conversion began (readAhead): the first block
  // of an input whose encoding is chosen from it. The stream takes them as its first read.
  std::size_t preread = 0;
  // An input whose encoding is found as it is read (engine/reading.h): each block goes to it
  // before its conversion, which it may change.
  ReadingAsRead* reading = nullptr;
  // The size of a regular input that the caller has just looked up, so that the stream need not
  // look again (a call for each file of a tree); without it the stream looks itself.
  std::optional<std::uint64_t> inputSize = std::nullopt;
};

// Converts `in` into `out` block by block, reporting progress (of the bytes read) after each
// written block and an error at the first failure. Ends at the first read of 0 bytes, whatever
// the input's size said; an input without a size (a pipe, a FIFO, a device) is waited for
// together with the stop before each read. A stop is seen after each read, translation and write; a read or write that
// the stop cuts short ends the conversion as Stopped. From UTF-8, a problem without a
// replacement ends it as Failed once the output before the problem is written; an empty input
// gives an empty output, also with a byte-order mark asked for. A file of more than three
// blocks, or a pipe, into a regular output with its line ends kept is read (a file) and written
// on a second thread while the stream's own thread converts, in a second buffer of each kind
// that the stream holds meanwhile; every hook is still called on the stream's own thread.
StepResult convertStream(files::File in, files::File out, StreamContext& context);

// Fills the buffer with up to kBlockSize bytes, reading until it is full or the input ends, and
// waiting for an input without a size (a pipe, a terminal) together with the stop, as the
// stream does: Done with the count in context.preread, Stopped, or Failed with the read error
// reported.
StepResult readAhead(files::File in, StreamContext& context);

// The write call writeAll makes; tests put a misbehaving one in its place.
using WriteCall = std::int64_t (*)(files::File, const void*, std::size_t);

// Writes all `count` bytes, offering the rest again after a partial write. A write that takes
// no bytes is tried a few times and then fails with EIO, so it can never spin. An output that
// cannot take bytes now (EAGAIN: not a regular file) is waited for, and so is the job's stop
// (the hooks' stopWake). After a stop the bytes still have the grace to go out, so that a
// reader who is still reading gets the whole block, and then writeAll gives up with ECANCELED;
// meanwhile each write waits for room first and offers at most files::kWritableRoom bytes, so
// that not even an output that blocks (standard output) can hold it past the grace. A signal
// that interrupts a write (EINTR) ends nothing unless the stop has been asked for. Where writes
// to a pipe block (Windows), the write is cancelled once the grace is over instead
// (files::StoppableWrites), and writeAll fails with its ECANCELED.
bool writeAll(files::File out, const std::uint8_t* bytes, std::size_t count,
              const StreamHooks* hooks = nullptr, WriteCall write = files::writeFileOnce);

// The grace after a stop: kStopGraceMs, unless set otherwise. Tests that wait it out shorten it
// (halvic-cli takes it from HALVIC_STOP_GRACE_MS for theirs). For any thread; a write already
// waiting keeps the grace it began with.
inline constexpr int kStopGraceMs = 1500;
int stopGraceMs();
void setStopGraceMs(int milliseconds);

// The percentage after `done` of `size` bytes: the quotient in IEEE double, then times 100,
// truncated; never above 100 when the file grew while it was converted.
std::uint32_t percentOf(std::uint64_t done, std::uint64_t size);

}  // namespace halvic
