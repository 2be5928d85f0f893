#include "engine/stream.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "engine/codepages.h"
#include "engine/detect_readings.h"
#include "engine/kernels.h"
#include "engine/reading.h"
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

std::atomic<int> stopGrace{kStopGraceMs};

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
    giveUpAt = Clock::now() + std::chrono::milliseconds(stopGraceMs());
  }
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*giveUpAt - Clock::now());
  const files::WaitResult result = left.count() <= 0
      ? files::WaitResult::TimedOut
      : files::waitUntilWritable(out, files::kNoFile, static_cast<int>(left.count()));
  if (result == files::WaitResult::TimedOut) errno = ECANCELED;
  return result == files::WaitResult::Ready;
}

}  // namespace

int stopGraceMs() { return stopGrace.load(std::memory_order_relaxed); }

void setStopGraceMs(int milliseconds) { stopGrace.store(milliseconds, std::memory_order_relaxed); }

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

// A mixed text's line is read whole, one that a block's end cuts too, from a copy of its start
// of up to half this size; a longer one in pieces.
constexpr std::size_t kLineCarry = 8192;

// One file's conversion: its route, and from UTF-8 the decoder, which keeps a sequence cut by
// a block edge and the place in the file for a problem.
struct FileConversion {
  Route route = Route::Bytes;
  std::optional<FromUtf8> decoder;
  bool bomPending = false;
  // Route::Mixed: the start of a line that the block's end cut, for the next block; and in
  // the block, where the line being converted ends and how it is read.
  std::array<std::uint8_t, kLineCarry> carried{};
  std::size_t carriedLength = 0;
  std::size_t lineEnd = 0;
  bool lineUtf8 = false;
};

// The input side is chosen here, once for each file, before its first block: the conversion's
// route, which for a job that detects each file's encoding is the file's own.
FileConversion beginFile(const Conversion& conversion) {
  FileConversion file;
  file.route = conversion.route;
  file.bomPending = conversion.bom && conversion.to == kUtf8;
  const bool bytesLeave = file.route == Route::Bytes && conversion.bytesLeave;
  if (file.route == Route::FromUtf8 || bytesLeave ||
      (file.route == Route::Mixed && conversion.to != kUtf8)) {
    file.decoder.emplace(conversion.to);
    if (conversion.replace) file.decoder->replaceWith(conversion.replacement);
    if (file.route == Route::FromUtf8) file.decoder->stopAtInvalid(conversion.stopAtInvalid);
  }
  return file;
}

bool startsWithBom(const std::uint8_t* in, std::size_t n) {
  return n >= sizeof kUtf8Bom && std::memcmp(in, kUtf8Bom, sizeof kUtf8Bom) == 0;
}

// Single-byte text into a single-byte output, from in[at] on into `out` (`room` bytes), once a
// byte has left the table: each run of bytes that stay on it through the table, in place and
// then copied, up to the next that leaves it, and that byte through the characters; so on
// until the block or the room ends. Such bytes come in company (an ellipsis a line), so a run
// is first taken by the plain loop, which stops exactly at the next one, and only a run longer
// than that by the wide kernel, whose tables cost their making at each call and which stops
// before the 64 bytes that hold the next, the plain loop then taking those. Returns the bytes
// written and moves `at` past what was converted.
std::size_t bytesThroughCharacters(const Conversion& conversion, FromUtf8& decoder,
                                   std::uint8_t* in, std::size_t& at, std::size_t n,
                                   std::uint8_t* out, std::size_t room) {
  const CodePage& page = kCodePages[conversion.from];
  // What one turn may write besides its long run: the short runs and one form.
  constexpr std::size_t kShortRun = 512;
  constexpr std::size_t kTurn = kShortRun + 64 + FromUtf8::bytesRoom(1);
  std::size_t written = 0;
  while (at < n && !decoder.stopped() && room - written > kTurn) {
    const auto byTable = [&](std::size_t most, auto translate) {
      std::uint64_t newlines = 0;
      const std::size_t run =
          translate(in + at, most, conversion.bytes, conversion.sentinel, newlines);
      decoder.passBytes(in + at, run, newlines);
      std::memcpy(out + written, in + at, run);
      written += run;
      at += run;
    };
    byTable(std::min(n - at, kShortRun), translateUntilPlain);
    if (at < n && conversion.bytes[in[at]] != conversion.sentinel) {
      byTable(std::min(n - at, room - written - kTurn), translateUntil);
      byTable(std::min<std::size_t>(n - at, 64), translateUntilPlain);
    }
    if (at < n && conversion.bytes[in[at]] == conversion.sentinel) {
      written += decoder.convertBytes(page, in + at, 1, out + written);
      ++at;
    }
  }
  return written;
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
  // The stretch is copied and then converted as the byte route converts a block; the output
  // holds FromUtf8::bytesRoom(n).
  std::memcpy(out, in, n);
  if (!conversion.bytesLeave) {  // the table takes every byte: no sentinel to watch for
    file.decoder->skip(in, n);
    translateBlock(out, n, conversion.bytes);
    return n;
  }
  std::uint64_t newlines = 0;
  const std::size_t fast =
      translateUntil(out, n, conversion.bytes, conversion.sentinel, newlines);
  file.decoder->passBytes(out, fast, newlines);
  if (fast == n) return n;
  return fast + file.decoder->convertBytes(kCodePages[conversion.from], in + fast, n - fast,
                                           out + fast);
}

// Where a piece of a line too long to keep whole ends: after its last ASCII byte among the last
// 64, or else before a sequence that its end may have cut.
std::size_t pieceEnd(const std::uint8_t* in, std::size_t n) {
  for (std::size_t i = n; i > 0 && i + 64 > n; --i)
    if (in[i - 1] < 0x80) return i;
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const std::uint8_t b = in[n - back];
    if (b < 0xC0) continue;
    const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    return length > back ? n - back : n;
  }
  return n;
}

// The most input bytes whose output fits in the output buffer after the `written` bytes there:
// at the most bytes one input byte becomes, either way, with the decoder's room beyond that.
// No decoder: into UTF-8. Single-byte text into a single-byte output: at a plain form's most.
std::size_t inputThatFits(const FromUtf8* decoder, std::size_t written, bool utf8 = true) {
  if (!decoder) return (kOutputRoom - written) / kUtf8PerByte;
  if (!utf8) return (kOutputRoom - FromUtf8::bytesRoom(0) - written) / kMaxFormLength;
  return (kOutputRoom - decoder->room(0) - written) / (decoder->room(1) - decoder->room(0));
}

// A mixed text's block, from its byte `at` on, line by line as the output holds them. A line
// that the block's end cuts waits for the next block (but for a piece of a line longer than
// half the room kept for it, ending between characters).
std::size_t transformMixed(const Conversion& conversion, FileConversion& file,
                           const std::uint8_t* in, std::size_t& at, std::size_t n,
                           std::uint8_t* out) {
  std::size_t written = 0;
  if (file.bomPending) {
    file.bomPending = false;
    if (!startsWithBom(in, n)) written = writeBom(out);
  }
  if (at == 0) file.lineEnd = 0;
  const FromUtf8* decoder = file.decoder ? &*file.decoder : nullptr;
  const auto stopped = [decoder] { return decoder && decoder->stopped(); };
  // The line begun in the block before, with as much of this block as it takes.
  while (file.carriedLength > 0 && !stopped()) {
    if (inputThatFits(decoder, written, false) < kLineCarry) return written;
    std::uint8_t* const line = file.carried.data();
    const std::size_t take = std::min(n - at, kLineCarry - file.carriedLength);
    const void* newline = std::memchr(in + at, '\n', take);
    const std::size_t taken =
        newline ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(newline) - (in + at)) + 1 : take;
    std::memcpy(line + file.carriedLength, in + at, taken);
    file.carriedLength += taken;
    at += taken;
    if (!newline && file.carriedLength < kLineCarry) return written;  // at == n: more to come
    const std::size_t length = newline ? file.carriedLength : pieceEnd(line, file.carriedLength);
    written += convertStretch(conversion, file, line, length,
                              readsAsUtf8(line, length, conversion.from), out + written);
    file.carriedLength -= length;
    std::memmove(line, line + length, file.carriedLength);
    if (newline) break;
  }
  while (at < n && !stopped()) {
    if (file.lineEnd <= at) {
      const void* newline = std::memchr(in + at, '\n', n - at);
      std::size_t end = newline ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(newline) - in) + 1 : n;
      if (!newline) {
        if (n - at <= kLineCarry / 2) {  // the rest of the line comes with the next block
          std::memcpy(file.carried.data(), in + at, n - at);
          file.carriedLength = n - at;
          at = n;
          break;
        }
        end = at + pieceEnd(in + at, n - at);
      }
      file.lineEnd = end;
      file.lineUtf8 = readsAsUtf8(in + at, end - at, conversion.from);
    }
    std::size_t length = file.lineEnd - at;
    const std::size_t room = inputThatFits(decoder, written, file.lineUtf8);
    if (length > room) {
      // A part that fits, ending between characters.
      length = room;
      while (file.lineUtf8 && length > 0 && utf8::isContinuation(in[at + length])) --length;
      if (length == 0) break;
    }
    written += convertStretch(conversion, file, in + at, length, file.lineUtf8, out + written);
    at += length;
  }
  // After a problem that stops it, in a line of this block or in one begun before, the decoder
  // takes nothing more.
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
    case Route::Bytes: {
      const Conversion& conversion = *context.conversion;
      if (!file.decoder) {  // every byte's image is one byte
        translateBlock(in, n, conversion.bytes);
        at = n;
        return {in, n};
      }
      FromUtf8& decoder = *file.decoder;
      if (at == 0) {
        // In place, and written so, up to the first byte that leaves the table.
        std::uint64_t newlines = 0;
        at = translateUntil(in, n, conversion.bytes, conversion.sentinel, newlines);
        decoder.passBytes(in, at, newlines);
        if (at > 0) return {in, at};
      }
      const std::size_t written =
          bytesThroughCharacters(conversion, decoder, in, at, n, out, kOutputRoom);
      // After a problem that stops it the decoder takes nothing more.
      if (decoder.stopped()) at = n;
      return {out, written};
    }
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
  if (file.carriedLength > 0) {
    const std::uint8_t* line = file.carried.data();
    written = convertStretch(*context.conversion, file, line, file.carriedLength,
                             readsAsUtf8(line, file.carriedLength, context.conversion->from),
                             context.output);
    file.carriedLength = 0;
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

// The output's line ends made one kind, after the route: each CR LF, lone CR and lone LF
// becomes `to`'s. A CR that ends one write and the LF that begins the next (a block's edge, a
// pipe read's) are still one line end, which afterCr carries over.
class LineEndWriter {
 public:
  explicit LineEndWriter(LineEnd to) : to_(to) {}

  // As writeOut.
  bool write(files::File out, std::span<const std::uint8_t> bytes, const StreamHooks& hooks,
             const char* targetPath, StepResult& result) {
    if (to_ == LineEnd::Keep || bytes.empty())
      return writeOut(out, bytes, hooks, targetPath, result);
    // Into LF, what holds no CR is all lone LFs but for one that ends a CR written before.
    if (to_ == LineEnd::Lf && !std::memchr(bytes.data(), '\r', bytes.size())) {
      if (afterCr_ && bytes[0] == '\n') bytes = bytes.subspan(1);
      afterCr_ = false;
      return writeOut(out, bytes, hooks, targetPath, result);
    }
    const std::uint8_t end[2] = {to_ == LineEnd::Lf ? std::uint8_t{'\n'} : std::uint8_t{'\r'},
                                 '\n'};
    const std::size_t endLength = to_ == LineEnd::CrLf ? 2 : 1;
    while (!bytes.empty()) {
      const std::size_t take = std::min(bytes.size(), kPiece);
      std::size_t written = 0;
      for (std::size_t i = 0; i < take;) {
        std::size_t run = i;
        while (run < take && bytes[run] != '\r' && bytes[run] != '\n') ++run;
        if (run > i) {
          std::memcpy(piece_.data() + written, bytes.data() + i, run - i);
          written += run - i;
          afterCr_ = false;
        }
        if (run == take) break;
        if (bytes[run] == '\r' || !afterCr_) {
          std::memcpy(piece_.data() + written, end, endLength);
          written += endLength;
        }
        afterCr_ = bytes[run] == '\r';
        i = run + 1;
      }
      if (!writeOut(out, {piece_.data(), written}, hooks, targetPath, result)) return false;
      bytes = bytes.subspan(take);
    }
    return true;
  }

 private:
  // Each piece of the input at most doubles, LF into CR LF.
  static constexpr std::size_t kPiece = 16 * 1024;
  LineEnd to_;
  bool afterCr_ = false;
  std::array<std::uint8_t, 2 * kPiece> piece_;
};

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

namespace {

// The reads of a regular input, or the writes into a regular output, of a long conversion on
// a thread of their own: while one block is converted the next is read and the output of the
// one before goes out, each on its thread, so that the conversion waits for the system's copies
// only where they take longer than it does. The thread makes the calls alone, never the hooks:
// the stream's own thread passes the gate before each call it starts, sees the stop after each
// it collects and reports the failures. Neither call can wait on another process (a regular
// file), so a stop or a pause waits for at most the call under way.
class IoThread {
 public:
  struct Outcome {
    std::int64_t n = 0;  // the bytes read or written, or -1 with `error`
    int error = 0;
  };

  IoThread() : thread_([this] { run(); }) {}
  ~IoThread() {
    collect();
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  IoThread(const IoThread&) = delete;
  IoThread& operator=(const IoThread&) = delete;

  // Reads up to kBlockSize bytes into `into`, or writes all of `bytes`; the buffer is the
  // call's until it is collected.
  void read(files::File in, std::uint8_t* into) { start(in, {into, kBlockSize}, true); }
  void write(files::File out, std::span<const std::uint8_t> bytes) {
    start(out, {const_cast<std::uint8_t*>(bytes.data()), bytes.size()}, false);
  }

  // Waits for the call started last; an Outcome of nothing done when none is under way.
  Outcome collect() {
    spinWhile<kOutcomeSpinTurns>([this] { return busy_.load(std::memory_order_acquire); });
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return !busy_; });
    const Outcome outcome = outcome_;
    outcome_ = Outcome{};
    return outcome;
  }

 private:
  void start(files::File file, std::span<std::uint8_t> bytes, bool reading) {
    {
      std::lock_guard lock(mutex_);
      file_ = file;
      bytes_ = bytes;
      reading_ = reading;
      busy_ = true;
    }
    wake_.notify_all();
  }

  // A block's call takes a hundred microseconds or so, and a thread put to sleep takes some
  // tens to wake: either side first waits awake, the thread for a call up to about 40
  // microseconds (1,500 pauses of a processor's spin-wait hint), the stream's own for an outcome
  // four times as long, so that what comes soon is taken at once. The longer wait is a block's
  // write when the next block converts faster than it goes out: the write after it starts only
  // once that wait ends. A job so spends at most that much a block for nothing where the other
  // side is slow.
  static constexpr int kSpinTurns = 1500;
  static constexpr int kOutcomeSpinTurns = 4 * kSpinTurns;
  template <int turns = kSpinTurns, typename Condition>
  static void spinWhile(Condition condition) {
    for (int turn = 0; turn < turns && condition(); ++turn) {
#if defined(__x86_64__)
      __builtin_ia32_pause();
#endif
    }
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!busy_ && !quit_) {
        lock.unlock();
        spinWhile([this] {
          return !busy_.load(std::memory_order_acquire) && !quit_.load(std::memory_order_acquire);
        });
        lock.lock();
      }
      wake_.wait(lock, [this] { return busy_ || quit_; });
      if (!busy_) return;
      const files::File file = file_;
      const std::span<std::uint8_t> bytes = bytes_;
      const bool reading = reading_;
      lock.unlock();
      Outcome outcome;
      if (reading)
        outcome.n = files::readFile(file, bytes.data(), bytes.size());
      else
        outcome.n = writeAll(file, bytes.data(), bytes.size()) ? static_cast<std::int64_t>(bytes.size()) : -1;
      if (outcome.n < 0) outcome.error = errno;
      lock.lock();
      outcome_ = outcome;
      busy_ = false;
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  files::File file_ = files::kNoFile;
  std::span<std::uint8_t> bytes_;
  bool reading_ = false;
  Outcome outcome_;
  std::atomic<bool> busy_{false};
  std::atomic<bool> quit_{false};
  std::thread thread_;  // last: it starts once the rest is there
};

// A conversion shorter than this many blocks is over before the threads would pay.
constexpr std::uint64_t kOverlapBlocks = 3;

// The buffers an overlapped conversion takes in turn, the context's own among them and given
// back at the end: three for the input, as a block is read while the one before is converted
// and the output of the one before that, which may be that block itself, is written; two for
// the output, where the conversion has one.
class BlockBuffers {
 public:
  explicit BlockBuffers(StreamContext& context)
      : context_(context),
        spare_(new std::uint8_t[2 * kBlockSize + (context.output ? kOutputRoom : 0)]),
        inputs_{context.buffer, spare_.get(), spare_.get() + kBlockSize},
        outputs_{context.output, context.output ? spare_.get() + 2 * kBlockSize : nullptr} {}
  ~BlockBuffers() {
    context_.buffer = inputs_[0];
    context_.output = outputs_[0];
  }
  BlockBuffers(const BlockBuffers&) = delete;
  BlockBuffers& operator=(const BlockBuffers&) = delete;

  // The next block's.
  void turn() {
    ++block_;
    context_.buffer = inputs_[block_ % 3];
    context_.output = outputs_[block_ % 2];
  }
  // The input buffer of the block after the current one.
  std::uint8_t* next() const { return inputs_[(block_ + 1) % 3]; }

 private:
  StreamContext& context_;
  std::unique_ptr<std::uint8_t[]> spare_;
  std::uint8_t* const inputs_[3];
  std::uint8_t* const outputs_[2];
  std::uint64_t block_ = 0;
};

}  // namespace

StepResult convertStream(files::File in, files::File out, StreamContext& context) {
  const StreamHooks& hooks = hooksOf(context.hooks);
  // A size serves only for the percentage: the kernel's files say 0 and hold text, a file may
  // grow while it is read, and a pipe or a device has none, so every input is read until a read
  // gives nothing. Only an input without a size is waited for together with the stop.
  std::uint64_t size = context.inputSize.value_or(0);
  const bool sized = context.inputSize || files::fileSize(in, size);
  const bool waitForInput = !sized;
  const bool withPercent = sized && size > 0;

  FileConversion file = beginFile(*context.conversion);
  LineEndWriter lines(context.conversion->lineEnd);
  StepResult result = StepResult::Done;
  std::uint64_t done = 0;

  // A long file or a pipe, into a regular file as it is: the writes on a thread of their own,
  // and the reads too where the input is a regular file. The line ends' writer keeps its own
  // piece and writes in turn.
  std::uint64_t outputSize = 0;
  const bool overlapped = context.conversion->lineEnd == LineEnd::Keep &&
                          (!sized || size > kOverlapBlocks * kBlockSize) &&
                          files::fileSize(out, outputSize);
  std::optional<BlockBuffers> buffers;
  std::optional<IoThread> reader, writer;
  if (overlapped) {
    buffers.emplace(context);
    writer.emplace();
    if (sized) reader.emplace();
  }
  bool reading = false;  // the next block is being read
  bool writing = false;  // a block's last bytes are being written, `written` bytes of the input
  std::uint64_t written = 0;
  // Waits for the write under way: false with the conversion's end in `result` when it failed
  // or the stop came. Reports the written block's progress.
  const auto collectWrite = [&]() {
    const IoThread::Outcome outcome = writer->collect();
    if (outcome.n < 0) {
      reportError(hooks, JobError::WriteFailed, outcome.error, context.targetPath);
      result = StepResult::Failed;
      return false;
    }
    if (writing && hooks.progress)
      hooks.progress(hooks.context, withPercent ? percentOf(written, size) : kNoPercent, written);
    writing = false;
    if (stopRequested(hooks)) {
      result = StepResult::Stopped;
      return false;
    }
    return true;
  };
  for (;;) {
    std::int64_t n = 0;
    if (context.preread > 0) {
      n = static_cast<std::int64_t>(context.preread);
      context.preread = 0;
    } else {
      if (reading) {
        const IoThread::Outcome outcome = reader->collect();
        reading = false;
        n = outcome.n;
        if (n < 0) {
          // What came before it is written first, as without the read ahead.
          if (!collectWrite()) return result;
          reportError(hooks, JobError::ReadFailed, outcome.error, context.sourcePath);
          return StepResult::Failed;
        }
      } else {
        const ReadStep step =
            readOnce(in, context.buffer, kBlockSize, hooks, waitForInput, context.sourcePath, n);
        if (step != ReadStep::Read) return stepResultOf(step);
      }
      if (n > 0 && hooks.blockRead)
        hooks.blockRead(hooks.context, context.buffer, static_cast<std::size_t>(n));
    }
    if (reader && n > 0) {
      passGate(hooks);
      reader->read(in, buffers->next());
      reading = true;
    }
    if (n > 0 && context.reading) {
      readingBlock(*context.reading, context.buffer, static_cast<std::size_t>(n));
      // A copy that became a mixed reading keeps nothing from the blocks before; only the
      // first block may still want its byte-order mark.
      if (context.conversion->route != file.route) {
        const bool first = done == 0;
        file = beginFile(*context.conversion);
        if (!first) file.bomPending = false;
      }
    }
    if (n == 0) {
      if (writer && !collectWrite()) return result;
      if (!lines.write(out, finishFile(context, file), hooks, context.targetPath, result))
        return result;
      return endFile(hooks, context, file);
    }
    if (stopRequested(hooks)) return StepResult::Stopped;
    const auto count = static_cast<std::size_t>(n);
    done += static_cast<std::uint64_t>(n);
    for (std::size_t at = 0; at < count;) {
      const std::span<const std::uint8_t> converted = transformBlock(context, file, at, count);
      if (stopRequested(hooks)) return StepResult::Stopped;
      if (!writer) {
        if (!lines.write(out, converted, hooks, context.targetPath, result)) return result;
        continue;
      }
      if (!collectWrite()) return result;
      if (at < count) {  // the output buffer is wanted again for the rest of the block
        if (!writeOut(out, converted, hooks, context.targetPath, result)) return result;
        continue;
      }
      // The block's last bytes go out while the next block is converted.
      passGate(hooks);
      writer->write(out, converted);
      writing = true;
      written = done;
    }
    // What came before the problem is written; the problem ends the conversion.
    if (file.decoder && file.decoder->stopped()) {
      writing = false;  // a block that stopped has no progress
      if (writer && !collectWrite()) return result;
      return endFile(hooks, context, file);
    }
    if (stopRequested(hooks)) return StepResult::Stopped;
    if (buffers) {
      buffers->turn();
    } else if (hooks.progress) {
      hooks.progress(hooks.context, withPercent ? percentOf(done, size) : kNoPercent, done);
    }
  }
}

}  // namespace halvic
