#pragma once
// The program's one engine object: a job's parameters, the code tables and translation map,
// the block buffer and the one worker thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "engine/conversion.h"
#include "engine/detect.h"
#include "engine/encodings.h"
#include "engine/stream.h"
#include "jobs/channel.h"
#include "jobs/file_at.h"
#include "jobs/mode.h"
#include "platform/files.h"

namespace halvic {

struct Walk;

// How a directory job's input text divides into a source directory (ending in "/") and a
// pattern.
struct SourceSplit {
  std::string directory;
  std::string pattern;
};
SourceSplit splitSourceText(const std::string& text);

class Converter {
 public:
  Converter();
  ~Converter();  // asks a running worker to stop, then waits for it
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Window thread. The input may be kAutoDetect: each file is read in a pass of its own first,
  // to find its encoding, and then converted as readingFor says.
  void setInputEncoding(Encoding encoding) { inputEncoding_ = encoding; }
  void setOutputEncoding(Encoding encoding) { outputEncoding_ = encoding; }
  void setInputPath(const std::string& path) { inputPath_ = path; }
  void setOutputPath(const std::string& path) { outputPath_ = path; }
  // Each UTF-8 output begins with a byte-order mark.
  void setByteOrderMark(bool on) { byteOrderMark_ = on; }
  // From UTF-8: what the output cannot hold, and bytes that are not UTF-8, are written as this
  // one character and counted (JobChannel::problems), and the job goes on. Without it the
  // first such place fails the job (Unconvertible).
  void setReplacement(std::optional<std::string> character) {
    replacement_ = std::move(character);
  }
  // With a replacement, from UTF-8: bytes that are not UTF-8 still fail the job (Unconvertible,
  // the place in the error's problem); only what the output cannot hold is replaced.
  void setInvalidBytesFail(bool fail) { invalidBytesFail_ = fail; }
  // Each output file also gets its input's modification and access times, and each output
  // directory of a walk its source directory's.
  void setPreserveTimes(bool on) { preserveTimes_ = on; }
  // A directory or tree job goes on past a file that fails (and a directory below its top that
  // cannot be walked), telling each (JobEvent::FileFailed), and ends Done; without it the
  // first failure ends the job.
  void setKeepGoing(bool on) { keepGoing_ = on; }
  // A single-file job converts its input into itself (files::createInPlace): written beside it
  // under a temporary name, flushed to the disk and put in its place, the file given the name
  // with `backupSuffix` first unless the suffix is empty; a failure or a stop leaves it as it
  // was. Nothing (the default): the output is the output path.
  void setInPlace(std::optional<std::string> backupSuffix) { inPlace_ = std::move(backupSuffix); }
  // Between two single-byte encodings only the 45 letters are mapped and every other byte is
  // left as it is, as the program always did, instead of each byte going as its character.
  void setLettersOnly(bool on) { lettersOnly_ = on; }
  // Every line end of each input becomes this one in its output (Keep: as it is).
  void setLineEnd(LineEnd to) { lineEnd_ = to; }
  // Directory and Tree jobs: each output's name is its input's converted as the contents are
  // (Walk::names); with kAutoDetect from the encoding all the job's names are found in
  // together (where they leave it in doubt, the one the job's files are found in), a name that
  // is valid UTF-8 among single-byte ones read as UTF-8 where the model finds that likelier.
  void setNames(bool on) { names_ = on; }
  // With kAutoDetect or kUtf8 as the input: each file read as UTF-8 is judged whole (up to
  // kJudgedText bytes) for an earlier conversion's breakage, and one broken whole is converted
  // as it was before (engine/repair_file.h), told with the file's detection (JobEvent::repair).
  // UTF-8 may then be both the input and the output.
  void setRepair(bool on) { repair_ = on; }
  void setWindow(const JobReceiver& receiver) { channel_.setWindow(receiver); }
  // The call that closes each output; tests put a failing one in its place.
  using CloseCall = bool (*)(files::File);
  void setCloseCall(CloseCall close) { closeOutput_ = close; }

  // True when a worker was started. False for an encoding or mode outside the lists, UTF-8 on
  // both sides, a replacement that the output encoding does not hold, a worker
  // that is still running, also one asked to stop that is still ending, or a buffer or thread
  // that cannot be had. The caller waits for a stopped worker first (waitForWorker): the window
  // does so while it goes on painting.
  bool start(JobMode mode);
  void pause() { channel_.pause(); }
  void resume() { channel_.resume(); }
  void requestStop() { channel_.requestStop(); }
  // Does nothing while a worker runs: the buffer is its until it ends.
  void releaseBuffer();

  // True while a worker thread runs its job.
  bool workerRunning() const { return workerRunning_.load(std::memory_order_acquire); }
  // Waits up to `milliseconds` for the worker to end and joins it; true when none runs.
  bool waitForWorker(int milliseconds);

  // How the last worker's job ended; meaningful once workerRunning() is false.
  StepResult lastResult() const { return lastResult_.load(std::memory_order_acquire); }

  // For tests and the command line.
  JobChannel& channel() { return channel_; }

 private:
  // Worker thread. runWorker runs the job as start took it (paths, mode); start prepares the
  // map and the buffer it needs.
  void runWorker();
  // A non-zero `refuseOutput` fails the output with that error once the input is open, as a
  // target that cannot be created: the walk's guard for directories that the job reads. A
  // walk's files are named in the directories it holds open, where a target that is a link is
  // refused; a single file's output may be a link, which is followed.
  StepResult convertFile(const FileAt& source, const FileAt& target, int refuseOutput = 0);

  // Allocates the block buffer, and with it the output buffer of the conversions through
  // Unicode, unless they are there; false when they cannot be had.
  bool ensureBuffer();
  // After an output that could not be created (errno): true when it is a FIFO that nobody
  // reads yet and a while has passed, to try again. False with errno, ECANCELED for the stop.
  bool awaitReader(const char* target);
  static constexpr int kReaderPollMs = 50;

  Encoding inputEncoding_ = kPcLatin2;
  Encoding outputEncoding_ = kWindows1250;
  std::string inputPath_;
  std::string outputPath_;
  JobChannel channel_;
  std::thread worker_;
  std::atomic<bool> workerRunning_{false};
  bool byteOrderMark_ = false;
  bool preserveTimes_ = false;
  bool jobPreserveTimes_ = false;
  bool keepGoing_ = false;
  bool jobKeepGoing_ = false;
  std::optional<std::string> inPlace_;
  std::optional<std::string> jobInPlace_;
  bool lettersOnly_ = false;
  LineEnd lineEnd_ = LineEnd::Keep;
  bool names_ = false;
  bool jobNames_ = false;
  bool repair_ = false;
  bool jobRepair_ = false;
  bool jobDetecting_ = false;
  // The names' own conversion, made as the walk starts; with kAutoDetect, when the names are
  // in a single-byte encoding, that of the names among them that read as UTF-8.
  Conversion nameConversion_;
  Conversion nameUtf8Conversion_;
  bool nameJudgesUtf8_ = false;
  void prepareNames(const std::string& sourceDir, const std::string& pattern,
                    const std::string& targetDir, Walk& walk);
  // The single-byte encoding most of the first of the job's files `paths` are found in
  // (kAutoDetect: none), read within a bound.
  Encoding contentsEncoding(const std::vector<std::string>& paths);
  std::optional<std::string> replacement_;
  bool invalidBytesFail_ = false;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::unique_ptr<std::uint8_t[]> output_;
  Encoding builtInput_ = 50;
  Encoding builtOutput_ = 50;
  bool builtLettersOnly_ = false;
  CodeTables tables_{};
  // The pair's tables, and the job's options as start took them.
  Conversion conversion_;
  // kAutoDetect: the detector, made at the first such job, and the conversion of the file at
  // hand, its tables last built for the encoding `fileBuiltFrom_`, its byte-order mark as the
  // job's options say for each text.
  std::unique_ptr<Detector> detector_;
  Conversion fileConversion_;
  Encoding fileBuiltFrom_ = kAutoDetect;
  bool fileByteOrderMark_ = false;
  // The job's conversion as start took it, &fileConversion_ when it detects each file's
  // encoding: the worker reads none of the setters' fields, which may change while it runs.
  const Conversion* jobConversion_ = &conversion_;
  JobMode mode_ = JobMode::SingleFile;
  // The job's paths as start took them: the setters may run while a worker reads these.
  std::string jobInputPath_;
  std::string jobOutputPath_;
  CloseCall closeOutput_ = files::closeFile;
  std::atomic<StepResult> lastResult_{StepResult::Done};
  std::mutex endMutex_;
  std::condition_variable workerEnded_;
};

}  // namespace halvic
