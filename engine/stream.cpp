#include "engine/stream.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <span>

#include "engine/detect.h"
#include "engine/kernels.h"
#include "engine/unicode.h"
#include "text/utf8.h"

namespace halvic {

namespace {

constexpr int kMaxEmptyWrites = 3;

const StreamHooks kNoHooks;

}  // namespace

const StreamHooks& hooksOf(const StreamHooks* hooks) { return hooks ? *hooks : kNoHooks; }

void passGate(const StreamHooks& hooks) {
  if (hooks.gate) hooks.gate(hooks.context);
}

bool stopRequested(const StreamHooks& hooks) {
  return hooks.stopRequested && hooks.stopRequested(hooks.context);
}

void reportError(const StreamHooks& hooks, JobError code, int osError, const char* path) {
  if (hooks.error) hooks.error(hooks.context, code, osError, path);
}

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
  const StreamHooks& hooks = hooksOf(given);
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
  // Route::Mixed: the start of a UTF-8 sequence that the block's end cut, for the next block,
  // and whether the last stretch was in the other encoding.
  std::array<std::uint8_t, 4> kept{};
  std::size_t keptLength = 0;
  bool afterForeign = false;
};

// The input side is chosen here, once for each file, before its first block: the conversion's
// route, which for a job that detects each file's encoding is the file's own.
FileConversion beginFile(const Conversion& conversion) {
  FileConversion file;
  file.route = conversion.route;
  file.bomPending = conversion.bom && conversion.to == kUtf8;
  if (file.route == Route::FromUtf8 || (file.route == Route::Mixed && conversion.to != kUtf8)) {
    file.decoder.emplace(conversion.to);
    if (conversion.replace) file.decoder->replaceWith(conversion.replacement);
  }
  return file;
}

bool startsWithBom(const std::uint8_t* in, std::size_t n) {
  return n >= sizeof kUtf8Bom && std::memcmp(in, kUtf8Bom, sizeof kUtf8Bom) == 0;
}

// One stretch of a mixed text into `out`: UTF-8 copied into UTF-8 or decoded, the other
// encoding's bytes converted to UTF-8 or translated byte for byte. Returns the bytes written.
std::size_t convertStretch(const Conversion& conversion, FileConversion& file,
                           const std::uint8_t* in, std::size_t n, bool utf8, std::uint8_t* out) {
  if (conversion.to == kUtf8) {
    if (!utf8) return toUtf8(conversion.toUtf8, in, n, out);
    std::memcpy(out, in, n);
    return n;
  }
  if (utf8) return file.decoder->convert(in, n, out);
  file.decoder->skip(in, n);
  std::memcpy(out, in, n);
  translateBlock(out, n, conversion.bytes);
  return n;
}

// Characters that Czech or Slovak text in UTF-8 holds: Latin letters with their accents and
// combining accents, punctuation, currency and letterlike signs, arrows, box drawing.
bool likelyInText(char32_t c) {
  return (c >= 0xA0 && c <= 0x24F) || (c >= 0x300 && c <= 0x36F) || (c >= 0x2000 && c <= 0x21FF) ||
         (c >= 0x2500 && c <= 0x257F) || c == 0xFEFF;
}

// Whether most multibyte characters of a piece of valid UTF-8 are likely in text (1) or not
// (-1), or it has none (0); it stops counting once either side is three ahead.
int likelihood(const std::uint8_t* in, std::size_t n) {
  int likely = 0, unlikely = 0;
  for (std::size_t i = 0; i < n && likely < unlikely + 3 && unlikely < likely + 3;) {
    if (in[i] < 0x80) {
      ++i;
      continue;
    }
    char32_t code = 0;
    const std::size_t length =
        utf8::decode({reinterpret_cast<const char*>(in + i), n - i}, code);
    ++(likelyInText(code) ? likely : unlikely);
    i += length > 0 ? length : 1;
  }
  return likely > unlikely ? 1 : likely < unlikely ? -1 : 0;
}

// True when the bytes from `at` on begin a run that is not UTF-8.
bool foreignAt(const std::uint8_t* in, std::size_t at, std::size_t n) {
  bool utf8 = true;
  return at < n && utf8RunLength(in + at, n - at, false, &utf8) > 0 && !utf8;
}

// The other encoding's text holds valid UTF-8 sequences by chance (PC - Latin 2 "ďá" is D4 A0,
// UTF-8's "Ԡ"; Macintosh "ří" is DE 92, "ޒ"), sometimes whole lines of them. So the lines of a
// run of valid UTF-8 next to bytes of the other encoding, from that side on up to the first line
// whose characters are mostly likely in text, are taken as such bytes too: the run is cut to
// those lines, `utf8` cleared, or to the lines before them.
void demoteUnlikely(const std::uint8_t* in, std::size_t at, std::size_t n, bool afterForeign,
                    std::size_t& length, bool& utf8) {
  const std::uint8_t* run = in + at;
  if (afterForeign) {
    std::size_t head = 0;
    while (head < length) {
      const void* newline = std::memchr(run + head, '\n', length - head);
      const std::size_t end =
          newline ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(newline) - run) + 1
                  : length;
      if (likelihood(run + head, end - head) > 0) break;
      head = end;
    }
    if (head > 0) {
      length = head;
      utf8 = false;
      return;
    }
  }
  if (!foreignAt(in, at + length, n)) return;
  std::size_t tail = length;
  while (tail > 0) {
    std::size_t start = tail - 1;  // the line before `tail`, its end included
    while (start > 0 && run[start - 1] != '\n') --start;
    if (likelihood(run + start, tail - start) > 0) break;
    tail = start;
  }
  if (tail == length) return;
  if (tail > 0)
    length = tail;  // the lines before as UTF-8; the rest comes next
  else
    utf8 = false;
}

// The most input bytes whose output fits in the output buffer after the `written` bytes there:
// at the most bytes one input byte becomes, either way, with the decoder's room beyond that.
// No decoder: into UTF-8.
std::size_t inputThatFits(const FromUtf8* decoder, std::size_t written) {
  if (!decoder) return (kOutputRoom - written) / kUtf8PerByte;
  return (kOutputRoom - decoder->room(0) - written) / (decoder->room(1) - decoder->room(0));
}

// A mixed text's block, from its byte `at` on, stretch by stretch as the output holds them; a
// sequence that the block's end cuts is kept for the next block.
std::size_t transformMixed(const Conversion& conversion, FileConversion& file,
                           const std::uint8_t* in, std::size_t& at, std::size_t n,
                           std::uint8_t* out) {
  std::size_t written = 0;
  if (file.bomPending) {
    file.bomPending = false;
    if (!startsWithBom(in, n)) written = writeBom(out);
  }
  bool utf8 = false;
  if (at == 0 && file.keptLength > 0) {
    // The kept bytes with as much of this block as their sequence can take: a whole character,
    // or bytes of the other encoding.
    const std::size_t kept = file.keptLength;
    std::uint8_t joined[8];
    std::copy(file.kept.begin(), file.kept.begin() + kept, joined);
    const std::size_t taken = std::min<std::size_t>(n, 4);
    std::copy(in, in + taken, joined + kept);
    const std::size_t length = utf8RunLength(joined, kept + taken, false, &utf8);
    if (length == 0) {  // still cut: this whole block is part of it
      std::copy(in, in + n, file.kept.begin() + kept);
      file.keptLength += n;
      at = n;
      return written;
    }
    file.keptLength = 0;
    written += convertStretch(conversion, file, joined, length, utf8, out + written);
    file.afterForeign = !utf8;
    // The kept bytes are the start of one sequence: its stretch takes all of them.
    at = length - kept;
  }
  const FromUtf8* decoder = file.decoder ? &*file.decoder : nullptr;
  const auto stopped = [decoder] { return decoder && decoder->stopped(); };
  while (at < n && !stopped()) {
    std::size_t length = utf8RunLength(in + at, n - at, false, &utf8);
    if (length == 0) {  // the block ends inside a sequence
      std::copy(in + at, in + n, file.kept.begin());
      file.keptLength = n - at;
      at = n;
      break;
    }
    if (utf8) demoteUnlikely(in, at, n, file.afterForeign, length, utf8);
    const std::size_t room = inputThatFits(decoder, written);
    if (length > room) {
      // A part that fits, ending between characters.
      length = room;
      while (utf8 && length > 0 && utf8::isContinuation(in[at + length])) --length;
      if (length == 0) break;
    }
    written += convertStretch(conversion, file, in + at, length, utf8, out + written);
    file.afterForeign = !utf8;
    at += length;
  }
  // After a problem that stops it, in a stretch of this block or in the kept bytes joined with
  // its start, the decoder takes nothing more.
  if (stopped()) at = n;
  return written;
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
    case Route::Copy:
      if (file.bomPending) {
        file.bomPending = false;
        if (!startsWithBom(in, n)) return {kUtf8Bom, sizeof kUtf8Bom};
      }
      at = n;
      return {in, n};
    case Route::Mixed:
      return {out, transformMixed(*context.conversion, file, in, at, n, out)};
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
      const std::size_t part = std::min(n - at, inputThatFits(&decoder, 0));
      const std::size_t written = decoder.convert(in + at, part, out);
      // After a problem that stops it the decoder takes nothing more.
      at = decoder.stopped() ? n : at + part;
      return {out, written};
    }
  }
  return {};
}

// What the end of the input still gives: a sequence cut by it, as a problem, or in a mixed text
// as bytes of the other encoding.
std::span<const std::uint8_t> finishFile(StreamContext& context, FileConversion& file) {
  std::size_t written = 0;
  if (file.keptLength > 0) {
    written = convertStretch(*context.conversion, file, file.kept.data(), file.keptLength, false,
                             context.output);
    file.keptLength = 0;
  }
  if (file.decoder) written += file.decoder->finish(context.output + written);
  return {context.output, written};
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

namespace {

enum class ReadStep { Read, Stopped, Failed };

// One read of up to `size` bytes, for an input without a size after a wait for it together with
// the stop. A signal that cuts the read short ends it only when the stop has come.
ReadStep readOnce(files::File in, std::uint8_t* into, std::size_t size, const StreamHooks& hooks,
                  bool waitForInput, const char* path, std::int64_t& n) {
  for (;;) {
    passGate(hooks);
    // A pipe or a terminal may hold the read until a writer comes; the stop wakes it.
    if (waitForInput &&
        files::waitUntilReadable(in, hooks.stopWake, -1) == files::WaitResult::Woken)
      return ReadStep::Stopped;
    n = files::readFileOnce(in, into, size);
    // A signal (EINTR), or on Windows the stop's cancel (ECANCELED), cut the read short.
    if (n < 0 && (errno == EINTR || errno == ECANCELED) && stopRequested(hooks))
      return ReadStep::Stopped;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      reportError(hooks, JobError::ReadFailed, errno, path);
      return ReadStep::Failed;
    }
    return ReadStep::Read;
  }
}

StepResult stepResultOf(ReadStep step) {
  return step == ReadStep::Stopped ? StepResult::Stopped : StepResult::Failed;
}

}  // namespace

StepResult readAhead(files::File in, StreamContext& context) {
  const StreamHooks& hooks = hooksOf(context.hooks);
  std::uint64_t size = 0;
  const bool waitForInput = !files::fileSize(in, size);
  context.preread = 0;
  while (context.preread < kBlockSize) {
    std::int64_t n = 0;
    const ReadStep step = readOnce(in, context.buffer + context.preread,
                                   kBlockSize - context.preread, hooks, waitForInput,
                                   context.sourcePath, n);
    if (step != ReadStep::Read) return stepResultOf(step);
    if (n == 0) break;
    context.preread += static_cast<std::size_t>(n);
  }
  return StepResult::Done;
}

StepResult convertStream(files::File in, files::File out, StreamContext& context) {
  const StreamHooks& hooks = hooksOf(context.hooks);
  std::uint64_t size = 0;
  const bool sized = files::fileSize(in, size);
  if (context.input == InputKind::File) {
    if (!sized) {
      reportError(hooks, JobError::SizeUnavailable, errno, context.sourcePath);
      return StepResult::Failed;
    }
    if (size == 0) return StepResult::Done;
  }
  const bool waitForInput = !sized;
  const bool withPercent = sized && size > 0;

  FileConversion file = beginFile(*context.conversion);
  StepResult result = StepResult::Done;
  std::uint64_t done = 0;
  for (;;) {
    std::int64_t n = 0;
    if (context.preread > 0) {
      n = static_cast<std::int64_t>(context.preread);
      context.preread = 0;
    } else {
      const ReadStep step =
          readOnce(in, context.buffer, kBlockSize, hooks, waitForInput, context.sourcePath, n);
      if (step != ReadStep::Read) return stepResultOf(step);
      if (n > 0 && hooks.blockRead)
        hooks.blockRead(hooks.context, context.buffer, static_cast<std::size_t>(n));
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
