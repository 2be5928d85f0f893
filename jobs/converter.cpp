#include "jobs/converter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>
#include <system_error>

#include "engine/autodetect.h"
#include "engine/file_names.h"
#include "engine/reading.h"
#include "engine/repair_file.h"
#include "jobs/measure.h"
#include "jobs/walk.h"
#include "platform/files.h"
#include "text/utf8.h"

namespace halvic {

namespace {

bool isWildcard(char c) { return c == '*' || c == '?'; }

}  // namespace

SourceSplit splitSourceText(const std::string& text) {
  if (text.empty()) return {};
  // Backwards to the last separator ("/", on Windows "\" too), noting a wildcard on the way;
  // the first character counts like any other, so "/data" is a directory and "*.txt" a
  // pattern in the current directory.
  bool wildcard = false;
  std::size_t i = text.size();
  while (i > 0 && !files::isSeparator(text[i - 1])) {
    if (isWildcard(text[i - 1])) wildcard = true;
    --i;
  }
  if (wildcard) {
    if (i == 0) return {std::string(".") + files::kSeparator, text};
    return {text.substr(0, i), text.substr(i)};
  }
  SourceSplit split{text, "*.*"};
  if (!files::isSeparator(split.directory.back())) split.directory += files::kSeparator;
  return split;
}

Converter::Converter() {
  buildCodeTables(tables_);
  // Until a job builds the map, a conversion leaves every byte as it is.
  for (int b = 0; b < 256; ++b) conversion_.bytes[b] = static_cast<std::uint8_t>(b);
}

Converter::~Converter() {
  // A paused worker would never end on its own; the stop also opens the gate.
  requestStop();
  if (worker_.joinable()) worker_.join();
}

bool Converter::waitForWorker(int milliseconds) {
  {
    std::unique_lock lock(endMutex_);
    const bool ended = workerEnded_.wait_for(
        lock, std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds),
        [this] { return !workerRunning_.load(std::memory_order_acquire); });
    if (!ended) return false;
  }
  if (worker_.joinable()) worker_.join();
  return true;
}

bool Converter::start(JobMode mode) {
  if (!isInputChoice(inputEncoding_) || !isOutputEncoding(outputEncoding_)) return false;
  const bool repairing = repair_ && (inputEncoding_ == kAutoDetect || inputEncoding_ == kUtf8);
  if (inputEncoding_ == kUtf8 && outputEncoding_ == kUtf8 && !repairing) return false;
  // An empty replacement leaves out what cannot be written.
  if (replacement_ && !replacement_->empty() && !holdsCharacter(outputEncoding_, *replacement_))
    return false;
  if (mode != JobMode::SingleFile && mode != JobMode::Directory && mode != JobMode::Tree) return false;

  // One worker at a time: while one runs, the buffer, the map and the paths are its own.
  if (workerRunning()) return false;
  if (worker_.joinable()) worker_.join();

  const bool detecting = inputEncoding_ == kAutoDetect;
  // A repair may read a file from another encoding than the job's: each file's conversion is
  // its own, as when detecting.
  const bool perFile = detecting || repairing;
  if (!perFile && (builtInput_ != inputEncoding_ || builtOutput_ != outputEncoding_ ||
                     builtLettersOnly_ != lettersOnly_)) {
    conversion_.lettersOnly = lettersOnly_;
    buildConversion(tables_, inputEncoding_, outputEncoding_, conversion_);
    builtInput_ = inputEncoding_;
    builtOutput_ = outputEncoding_;
    builtLettersOnly_ = lettersOnly_;
  }
  if (!ensureBuffer()) return false;
  if (perFile) {
    if (detecting && !detector_) {
      try {
        detector_ = std::make_unique<Detector>();
      } catch (const std::bad_alloc&) {
        return false;
      }
    }
    // Each file's tables are built for its own encoding, into this job's output.
    fileConversion_.to = outputEncoding_;
    fileConversion_.lettersOnly = lettersOnly_;
    fileByteOrderMark_ = byteOrderMark_;
    fileBuiltFrom_ = kAutoDetect;
    halvic::setReplacement(fileConversion_, replacement_);
    fileConversion_.stopAtInvalid = invalidBytesFail_;
    fileConversion_.lineEnd = lineEnd_;
  } else {
    conversion_.bom = byteOrderMark_;
    halvic::setReplacement(conversion_, replacement_);
    conversion_.stopAtInvalid = invalidBytesFail_;
    conversion_.lineEnd = lineEnd_;
  }

  channel_.reset();
  mode_ = mode;
  jobConversion_ = perFile ? &fileConversion_ : &conversion_;
  jobDetecting_ = detecting;
  jobRepair_ = repairing;
  jobInputPath_ = inputPath_;
  jobOutputPath_ = outputPath_;
  jobPreserveTimes_ = preserveTimes_;
  jobKeepGoing_ = keepGoing_;
  jobInPlace_ = mode == JobMode::SingleFile ? inPlace_ : std::nullopt;
  jobNames_ = names_ && mode != JobMode::SingleFile;
  workerRunning_.store(true, std::memory_order_release);
  try {
    worker_ = std::thread([this] {
      runWorker();
      {
        std::lock_guard lock(endMutex_);
        workerRunning_.store(false, std::memory_order_release);
      }
      workerEnded_.notify_all();
    });
  } catch (const std::system_error&) {
    workerRunning_.store(false, std::memory_order_release);
    return false;
  }
  return true;
}

bool Converter::ensureBuffer() {
  // Neither is touched before a conversion writes it, so a job byte for byte never makes the
  // output buffer's pages its own.
  if (!buffer_) buffer_.reset(new (std::nothrow) std::uint8_t[kBlockSize]);
  if (!output_) output_.reset(new (std::nothrow) std::uint8_t[kOutputRoom]);
  return buffer_ != nullptr && output_ != nullptr;
}

void Converter::releaseBuffer() {
  if (workerRunning()) return;
  buffer_.reset();
  output_.reset();
}

void Converter::runWorker() {
  // An output whose writes block until read (a pipe on Windows) is not left to hold a stopped
  // worker: the write still has the grace, then the stop cancels it.
  const files::StoppableWrites stoppable(channel_.stopWake(), stopGraceMs());
  StepResult result = StepResult::Failed;
  if (mode_ == JobMode::SingleFile) {
    result = convertFile({jobInputPath_.c_str()}, {jobOutputPath_.c_str()});
  } else if (jobInputPath_.empty() || jobOutputPath_.empty()) {
    // An empty output text would name the root; neither text names anything to walk, and the
    // error names the empty text.
    channel_.postError(JobError::WalkFailed, ENOENT, "");
  } else {
    const SourceSplit split = splitSourceText(jobInputPath_);
    std::string target = jobOutputPath_;
    if (!files::isSeparator(target.back())) target += files::kSeparator;
    const FileConverter fileConverter{
        this, [](void* c, const FileAt& from, const FileAt& to, int refuse) {
          return static_cast<Converter*>(c)->convertFile(from, to, refuse);
        }};
    // A receiver that shows the whole job's progress first learns how large the job is.
    if (channel_.wants(JobEvent::Measured))
      measureJob(channel_, mode_, split.directory, split.pattern, target);
    Walk walk(channel_, mode_, fileConverter);
    walk.preserveTimes = jobPreserveTimes_;
    walk.keepGoing = jobKeepGoing_;
    if (jobNames_) prepareNames(split.directory, split.pattern, target, walk);
    result = walk.convertDirectory(split.directory, target, split.pattern).step;
  }
  if (result == StepResult::Done) channel_.postDone();
  lastResult_.store(result, std::memory_order_release);
}

namespace {

bool isUtf8(const std::string& name) {
  char32_t code = 0;
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t n = utf8::decode(std::string_view(name).substr(at), code);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

bool isAscii(const std::string& name) {
  return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// How much of the job's contents is read to weigh in on names the names alone leave in doubt.
constexpr std::size_t kContentFiles = 64;
constexpr std::uint64_t kContentBytes = 16 * 1024 * 1024;

}  // namespace

Encoding Converter::contentsEncoding(const std::vector<std::string>& paths) {
  int found[kSingleByteInputCount] = {};
  std::uint64_t read = 0;
  std::size_t files = 0;
  for (const std::string& path : paths) {
    if (files == kContentFiles || read >= kContentBytes || channel_.stopRequested()) break;
    const files::File in = files::openForReading(path.c_str());
    if (in == files::kNoFile) continue;  // the walk tells it
    files::FileAttributes attributes;
    // Only regular files: a FIFO read here would be read no more by the conversion.
    if (files::attributesOf(in, attributes) && attributes.regular &&
        detectStream(in, *detector_, buffer_.get(), nullptr, path.c_str()) == StepResult::Done) {
      ++files;
      read += detector_->at.bytes;
      const Detection d = detectResult(*detector_);
      if (d.kind == TextKind::SingleByte || d.kind == TextKind::Mixed) ++found[d.encoding];
    }
    files::closeFile(in);
  }
  Encoding most = kAutoDetect;
  for (Encoding e : kDetectPreference)
    if (found[e] > 0 && (most == kAutoDetect || found[e] > found[most])) most = e;
  return most;
}

void Converter::prepareNames(const std::string& sourceDir, const std::string& pattern,
                             const std::string& targetDir, Walk& walk) {
  Encoding from = inputEncoding_;
  nameJudgesUtf8_ = false;
  if (from == kAutoDetect) {
    std::string joined;
    std::vector<std::string> paths;
    walk.gatherNames(sourceDir, pattern, targetDir, joined, paths);
    const NamesReading names = readNames(*detector_, joined);
    // A few short names seldom tell the encodings apart: the contents' then decides.
    from = names.rivals != 0 && ensureBuffer() ? namesEncoding(names, contentsEncoding(paths))
                                               : names.encoding;
    nameJudgesUtf8_ = isSingleByte(from);
  }
  // ASCII alone, or already in the output encoding: every name as it is.
  if (from == kAutoDetect || (from == outputEncoding_ && !nameJudgesUtf8_)) return;
  nameConversion_ = Conversion{};
  buildConversion(tables_, from, outputEncoding_, nameConversion_);
  halvic::setReplacement(nameConversion_, replacement_);
  if (nameJudgesUtf8_) {
    nameUtf8Conversion_ = Conversion{};
    buildConversion(tables_, kUtf8, outputEncoding_, nameUtf8Conversion_);
    halvic::setReplacement(nameUtf8Conversion_, replacement_);
  }
  walk.names = {this, [](void* c, const std::string& name, std::string& out,
                         Utf8Problem& problem) {
                  const Converter& self = *static_cast<const Converter*>(c);
                  // A name valid as UTF-8 among names in a single-byte encoding is read as the
                  // model finds it more likely.
                  if (self.nameJudgesUtf8_ && !isAscii(name) && isUtf8(name) &&
                      nameIsUtf8(name, self.nameConversion_.from)) {
                    if (self.nameConversion_.to == kUtf8) {
                      out = name;
                      return true;
                    }
                    return convertName(self.nameUtf8Conversion_, name, out, problem);
                  }
                  return convertName(self.nameConversion_, name, out, problem);
                }};
}

StepResult Converter::convertFile(const FileAt& from, const FileAt& to, int refuseOutput) {
  const char* const source = from.path;
  const char* const target = to.path;
  if (!ensureBuffer()) {
    channel_.postError(JobError::ReadFailed, ENOMEM, source);
    return StepResult::Failed;
  }
  channel_.gate();
  const files::File in = from.directory != nullptr
                             ? files::openForReading(*from.directory, from.name)
                             : files::openForReading(source);
  if (in == files::kNoFile) {
    channel_.postError(JobError::OpenInputFailed, errno, source);
    return StepResult::Failed;
  }
  // Each file as it is found, before the output is made, so that a stop or a read failure in
  // it leaves no output behind: a file in a pass of its own, anything else (a FIFO, a device)
  // by its first block, read ahead. Every input is read to its end; a size, where there is one,
  // serves the percentage and the room taken on the disk. The same look gives what the output
  // keeps: the permission bits, less the umask, as a copy gets them, and the times.
  files::FileAttributes attributes;
  files::attributesOf(in, attributes);
  const std::uint64_t size = attributes.size;
  const bool sized = attributes.regular;
  StreamContext context{buffer_.get(), jobConversion_, &channel_.streamHooks(),
                        source,        target,         output_.get()};
  if (sized) context.inputSize = size;
  ReadingAsRead reading(detector_.get(), &tables_, &fileConversion_, &fileBuiltFrom_,
                        fileByteOrderMark_);
  const bool detecting = jobDetecting_;
  if (detecting) {
    context.reading = &reading;
    const StepResult found = chooseReading(reading, in, context, source);
    if (found != StepResult::Done) {
      files::closeFile(in);
      return found;
    }
  } else if (jobRepair_) {
    reading.chosen.kind = TextKind::Utf8;
    useReading(tables_, {kUtf8, fileConversion_.to == kUtf8 ? Route::Copy : Route::FromUtf8, true},
               fileByteOrderMark_, fileConversion_, fileBuiltFrom_);
  }
  RepairVerdict repair;
  const bool judging = jobRepair_ && reading.chosen.kind == TextKind::Utf8;
  if (judging) {
    const StepResult judged = judgeForRepair(in, context, tables_, fileConversion_,
                                             fileBuiltFrom_, fileByteOrderMark_, repair);
    if (judged != StepResult::Done) {
      files::closeFile(in);
      return judged;
    }
  }
  const bool worthTelling =
      judging && (!repair.judged || repair.breakage.broken || repair.breakage.partly);
  if (detecting || jobRepair_)
    channel_.fileDetected(source, reading.chosen, worthTelling ? &repair : nullptr);
  channel_.gate();
  files::Output output;
  bool created = false;
  while (refuseOutput == 0 && !created) {
    created =
        jobInPlace_ ? files::createInPlace(source, *jobInPlace_, output)
        : to.directory != nullptr
            ? files::createOutput(*to.directory, to.name, attributes.permissions, output,
                                  to.inTemporaryDirectory)
            : files::createOutput(target, files::FinalLink::Follow, attributes.permissions, output);
    if (!created && !awaitReader(target)) break;
  }
  if (!created) {
    const int error = refuseOutput != 0 ? refuseOutput : errno;
    files::closeFile(in);
    if (refuseOutput == 0 && error == ECANCELED && channel_.stopRequested())
      return StepResult::Stopped;
    channel_.postError(JobError::OpenOutputFailed, error, target);
    return StepResult::Failed;
  }
  const files::File out = output.file;
  // A file of more than a block gets its room at once, into UTF-8 half as much again for the
  // letters' two bytes (a write past the room costs a third more than one into it); whatever it
  // does not fill (a stop, a shorter output) is given back before the close.
  const bool reserved = sized && size > kBlockSize;
  if (reserved)
    files::reserveRoom(out, context.conversion->route == Route::ToUtf8 ? size + size / 2 : size);
  // After a stop the window is back at rest and must not show a file again.
  if (!channel_.stopRequested()) channel_.showCurrentFile(source, sized && size > 0);
  StepResult result = convertStream(in, out, context);
  if (detecting && result == StepResult::Done) {
    if (const auto c = contradiction(reading, in, 0, buffer_.get(), &channel_.streamHooks()))
      channel_.readingContradicted(source, *c);
  }
  // A whole output that stopped is removed: only one written directly is left incomplete.
  if (result == StepResult::Stopped && !output.whole()) channel_.noteIncompleteOutput(target);
  if (reserved) files::releaseRoom(out);
  if (result == StepResult::Done && jobPreserveTimes_ && output.whole() &&
      !files::keepTimes(out, attributes)) {
    channel_.postError(JobError::WriteFailed, errno, target);
    result = StepResult::Failed;
  }
  // A file replaced by its conversion is on the disk before its old bytes are let go.
  if (result == StepResult::Done && jobInPlace_ && !files::flushFile(out)) {
    channel_.postError(JobError::WriteFailed, errno, target);
    result = StepResult::Failed;
  }
  channel_.gate();
  files::closeFile(in);
  if (result != StepResult::Done) {
    // Only one written directly keeps what went into it.
    if (output.whole())
      files::discardOutput(output);
    else
      closeOutput_(output.file);
    return result;
  }
  // Only now does the output appear under its name, over an older one, whole. Some file
  // systems (network ones, quotas) report a write error only at the close: until it succeeds,
  // a converted file is not written.
  if (!files::commitOutput(output, closeOutput_)) {
    channel_.postError(JobError::WriteFailed, errno, target);
    return StepResult::Failed;
  }
  return result;
}

bool Converter::awaitReader(const char* target) {
  if (errno != ENXIO || !files::isFifo(target)) return false;
  // A FIFO that nobody reads yet: its reader is waited for, looking again now and then, and
  // the stop ends the wait.
  const files::WaitResult waited =
      files::waitUntilReadable(channel_.stopWake(), files::kNoFile, kReaderPollMs);
  if (waited != files::WaitResult::TimedOut || channel_.stopRequested()) {
    errno = ECANCELED;
    return false;
  }
  channel_.gate();
  return true;
}

}  // namespace halvic
