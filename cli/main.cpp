// halvic-cli: the window's conversions for scripts and terminals. One file is a SingleFile job,
// --dir and --tree are Directory and Tree jobs of the same Converter and walk; with no paths it
// filters standard input to standard output through the same stream conversion and tables.

#include <unistd.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <sys/stat.h>
#endif

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "cli/describe.h"
#include "cli/detect.h"
#include "cli/events.h"
#include "cli/l10n.h"
#include "cli/options.h"
#include "cli/problems.h"
#include "cli/progress.h"
#include "cli/streams.h"
#include "engine/autodetect.h"
#include "engine/conversion.h"
#include "engine/encodings.h"
#include "engine/reading.h"
#include "engine/stream.h"
#include "jobs/channel.h"
#include "jobs/converter.h"
#include "platform/files.h"
#include "resources/resources.h"
#ifdef _WIN32
// After the program's headers, whose constants bear the names windows.h makes macros of.
#include <windows.h>

#include "platform/win32/wide.h"
#endif

namespace halvic::cli {
namespace {

// The number of the signal that asked the job to stop, 0 while none has.
volatile std::sig_atomic_t gStopSignal = 0;
// The filter's stop wake-up, raised with the signal: the filter waits on it together with its
// input and output, so a signal that comes just before such a wait is not lost. Opened before
// the signals are caught.
files::File gStopWake = files::kNoFile;

#ifdef _WIN32
// The thread that may sit in a read of standard input when Ctrl-C comes.
HANDLE gMainThread = nullptr;

// Ctrl-C, Ctrl-Break or the console's closing ask the job to stop, as SIGINT does elsewhere
// (status 130); the handler runs on a thread of its own, so the filter's wait ends and a read
// or write of standard input or output that blocks is cancelled. A second Ctrl-C while the job
// is ending ends the program at once.
BOOL WINAPI onConsoleStop(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
    return FALSE;
  if (gStopSignal != 0) return FALSE;
  gStopSignal = SIGINT;
  files::raiseWake(gStopWake);
  if (gMainThread != nullptr) CancelSynchronousIo(gMainThread);
  return TRUE;
}

void catchStopSignals() {
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &gMainThread, 0,
                  FALSE, DUPLICATE_SAME_ACCESS);
  SetConsoleCtrlHandler(onConsoleStop, TRUE);
}
#else
// A second Ctrl-C while the job is ending ends the program at once.
extern "C" void onStopSignal(int signal) {
  gStopSignal = signal;
  files::raiseWake(gStopWake);
  std::signal(signal, SIG_DFL);
}

// Without SA_RESTART, so that a filter blocked writing to a pipe sees the signal.
void catchStopSignals() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}
#endif

int stoppedStatus() { return 128 + static_cast<int>(gStopSignal); }

using res::Text;

// ---- jobs -----------------------------------------------------------------------------------

// A remark on a file that ends nothing.
void printNote(const std::string& path, const std::string& note) {
  if (note.empty()) return;
  std::fputs((std::string(kProgram) + ": " + path + ": " + note + "\n").c_str(), stderr);
}

// The problems of a whole job: the one that ended it, or the replaced ones; nothing for none.
void printProblems(const ProblemTally& problems, const Options& options) {
  if (problems.count == 0) return;
  const std::string line =
      options.replacement ? replacedLine(problems, *options.replacement, *options.to)
                          : problemLine(problems.path, problems.first, *options.to);
  std::fputs((std::string(kProgram) + ": " + line + "\n").c_str(), stderr);
}

// The window's text for a job's error, or its number where none is known.
std::string jobErrorText(JobError code) {
  const auto name = res::textOf(code);
  return name ? std::string(numberedText(*name))
              : formatted(_("unknown error %lld"), static_cast<long long>(code));
}

int runJob(const Options& options, Converter& converter) {
  const bool showProgress = !options.quiet && isatty(STDERR_FILENO);
  EventQueue queue(showProgress, !options.quiet);
  // One file shows its percentage, a directory or tree job the whole job so far.
  const bool single = options.mode == JobMode::SingleFile;
  ProgressLine fileProgress(showProgress && single, localeNumberStyle());
  JobProgress jobProgress(showProgress && !single, localeNumberStyle());
  converter.setWindow(queue.window());
  converter.setInputEncoding(*options.from);
  converter.setOutputEncoding(*options.to);
  converter.setInputPath(options.paths[0]);
  converter.setOutputPath(options.paths[1]);
  converter.setByteOrderMark(options.bom);
  converter.setReplacement(options.replacement);
  converter.setKeepGoing(options.keepGoing);
  converter.setPreserveTimes(options.preserve);
  converter.setLettersOnly(options.lettersOnly);
  if (!converter.start(options.mode)) {
    printFailure(numberedText(Text::StartFailed), "", 0);
    return kExitFailed;
  }

  bool done = false, failed = false, stopAsked = false;
  std::uint64_t passedOver = 0;  // files (and directories) that failed in a job that goes on
  std::int64_t errorCode = 0;
  int osError = 0;
  std::deque<JobEvent> events;
  std::string errorPath;
  auto handle = [&] {
    for (const JobEvent& event : events) {
      switch (event.kind) {
        case JobEvent::CurrentFile: {
          // "dopis.txt (cp852)" where the job found the file's encoding.
          const std::string shown =
              event.detection ? event.path + " (" + shortReadingName(*event.detection) + ")"
                              : event.path;
          fileProgress.setFile(shown);
          jobProgress.startFile(shown);
          break;
        }
        case JobEvent::ResetProgress:
          fileProgress.setPercent(0);
          jobProgress.fileDone();
          break;
        case JobEvent::Detected:
          if (!options.quiet && hasDetectionNote(*event.detection)) {
            fileProgress.clear();
            jobProgress.clear();
            printNote(event.path, detectionNote(*event.detection));
          }
          break;
        case JobEvent::Contradicted:
          fileProgress.clear();
          jobProgress.clear();
          printNote(event.path, contradictionNote(*event.contradiction));
          break;
        case JobEvent::Progress:
          fileProgress.setProgress(event.percent, event.fileBytes);
          jobProgress.setFileBytes(event.fileBytes);
          break;
        case JobEvent::Done:
          done = true;
          break;
        case JobEvent::FileFailed:
          ++passedOver;
          fileProgress.clear();
          jobProgress.clear();
          if (event.error == JobError::Unconvertible)
            std::fputs((std::string(kProgram) + ": " +
                        problemLine(event.path, event.problem, *options.to) + "\n")
                           .c_str(),
                       stderr);
          else
            printFailure(jobErrorText(event.error), event.path, event.osError);
          break;
        case JobEvent::Error:
          if (failed) break;
          failed = true;
          errorCode = static_cast<std::int64_t>(event.error);
          osError = event.osError;
          errorPath = event.path;
          break;
      }
    }
    events.clear();
    jobProgress.refresh();
  };
  // Until the job has said how it ended, or has been asked to stop: a stopping worker ends at
  // its next stop check, and whatever it still posts is drained once it has. The wait is no
  // longer than the job line's redraw interval, so that the line catches up when the job is slow.
  while (!done && !failed && !stopAsked && converter.workerRunning()) {
    queue.takeAll(events, JobProgress::kRedrawInterval);
    handle();
    if (gStopSignal != 0) {
      converter.requestStop();
      stopAsked = true;
    }
  }
  while (!converter.waitForWorker(1000)) {
  }
  queue.takeAll(events, std::chrono::milliseconds(0));
  handle();
  fileProgress.clear();
  jobProgress.clear();

  if (failed) {
    // Read once the worker has ended: the problem it kept with the error.
    if (static_cast<JobError>(errorCode) == JobError::Unconvertible) {
      printProblems(converter.channel().problems(), options);
      return kExitFailed;
    }
    printFailure(jobErrorText(static_cast<JobError>(errorCode)), errorPath, osError);
    return kExitFailed;
  }
  if (done) {
    printProblems(converter.channel().problems(), options);
    if (passedOver > 0) {
      printFailure(formatted(plural("%s file or directory could not be converted",
                                    "%s files or directories could not be converted",
                                    passedOver),
                             std::to_string(passedOver).c_str()),
                   "", 0);
      return kExitFailed;
    }
    // Last, a terminal gets the job's summary; scripts and logs get nothing they did not get
    // before.
    if (showProgress && !single) std::fprintf(stderr, "%s\n", jobProgress.summary().c_str());
    return kExitDone;
  }
  if (stopAsked) {
    const std::string incomplete = converter.channel().incompleteOutput();
    printFailure(incomplete.empty() ? _("conversion interrupted")
                                    : _("conversion interrupted, output left incomplete:"),
                 incomplete, 0);
    return stoppedStatus();
  }
  printFailure(_("the job ended without a result"), "", 0);
  return kExitFailed;
}

// ---- the filter -----------------------------------------------------------------------------

// True when standard input and output are one regular file on the disk.
#ifdef _WIN32
bool standardStreamsAreOneFile() {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (GetFileType(in) != FILE_TYPE_DISK || GetFileType(out) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION a, b;
  if (!GetFileInformationByHandle(in, &a) || !GetFileInformationByHandle(out, &b)) return false;
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}
#else
bool standardStreamsAreOneFile() {
  struct stat in {}, out {};
  if (fstat(STDIN_FILENO, &in) != 0 || fstat(STDOUT_FILENO, &out) != 0) return false;
  if (!S_ISREG(in.st_mode) || !S_ISREG(out.st_mode)) return false;
  return in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}
#endif

// True when standard output is the very file standard input still has to read: appending
// to it would read the output back without end.
bool outputIsUnreadInput() {
  std::uint64_t position = 0, size = 0;
  return standardStreamsAreOneFile() && files::filePosition(standardInput(), position) &&
         files::fileSize(standardInput(), size) && position < size;
}

// The filter's side of the stream: the stop is a signal, progress goes to the terminal, and
// the failure is kept to be told once the stream has ended.
struct FilterRun {
  ProgressLine* progress = nullptr;
  JobError error = JobError::ReadFailed;
  int osError = 0;
  const char* path = "";
  ProblemTally problems;
};

StreamHooks filterHooks(FilterRun& run) {
  StreamHooks hooks;
  hooks.context = &run;
  hooks.stopRequested = [](void*) { return gStopSignal != 0; };
  hooks.progress = [](void* c, std::uint32_t percent, std::uint64_t done) {
    static_cast<FilterRun*>(c)->progress->setProgress(percent, done);
  };
  hooks.error = [](void* c, JobError code, int osError, const char* path) {
    auto& run = *static_cast<FilterRun*>(c);
    run.error = code;
    run.osError = osError;
    run.path = path;
  };
  hooks.problems = [](void* c, const Utf8Problem& first, std::uint64_t count, const char* path) {
    static_cast<FilterRun*>(c)->problems.add(first, count, path);
  };
  hooks.stopWake = gStopWake;
  return hooks;
}

int runFilter(const Options& options) {
  // The pair's tables and options alone: the filter needs nothing else of a job.
  CodeTables tables;
  buildCodeTables(tables);
  Conversion conversion;
  const bool detecting = *options.from == kAutoDetect;
  conversion.to = *options.to;
  conversion.lettersOnly = options.lettersOnly;
  if (!detecting) buildConversion(tables, *options.from, *options.to, conversion);
  conversion.bom = options.bom;
  setReplacement(conversion, options.replacement);
  if (outputIsUnreadInput()) {
    printFailure(numberedText(Text::SameFiles), std::string(_(kStdin)) + " = " + _(kStdout), 0);
    return kExitFailed;
  }

  // A regular file on standard input has a size, so a terminal can watch its progress.
  std::uint64_t size = 0;
  const bool sized = files::fileSize(standardInput(), size) && size > 0;
  ProgressLine progress(sized && !options.quiet && isatty(STDERR_FILENO) &&
                        !isatty(STDOUT_FILENO));
  progress.setFile(_(kStdin));

  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kBlockSize]);
  std::unique_ptr<std::uint8_t[]> output(new std::uint8_t[kOutputRoom]);
  FilterRun run;
  run.progress = &progress;
  const StreamHooks hooks = filterHooks(run);
  StreamContext context{buffer.get(), &conversion, &hooks,
                        _(kStdin),    _(kStdout),  output.get()};
  // -f auto: standard input that can seek is detected whole and read again, as a job's file;
  // anything else as its first block says, the detector going on over the rest.
  std::unique_ptr<Detector> detector;
  Encoding builtFrom = kAutoDetect;
  ReadingAsRead reading;
  std::uint64_t start = 0;
  StepResult result = StepResult::Done;
  if (detecting) {
    detector = std::make_unique<Detector>();
    reading = ReadingAsRead(detector.get(), &tables, &conversion, &builtFrom, options.bom);
    context.reading = &reading;
    if (!files::filePosition(standardInput(), start)) start = 0;
    result = chooseReading(reading, standardInput(), context, _(kStdin));
    progress.setFile(std::string(_(kStdin)) + " (" + shortReadingName(reading.chosen) + ")");
  }
  if (result == StepResult::Done)
    result = convertStream(standardInput(), standardOutput(), context);
  progress.clear();
  if (result == StepResult::Stopped) return stoppedStatus();
  if (detecting && result == StepResult::Done) {
    if (const auto c = contradiction(reading, standardInput(), start, buffer.get(), &hooks))
      printNote(_(kStdin), contradictionNote(*c));
    if (!options.quiet) printNote(_(kStdin), detectionNote(reading.chosen));
  }
  printProblems(run.problems, options);
  if (result == StepResult::Failed) {
    if (const auto name = res::textOf(run.error))
      printFailure(numberedText(*name), run.path, run.osError);
    return kExitFailed;
  }
  return kExitDone;
}

// ---- the end ---------------------------------------------------------------------------------

int run(int argc, char** argv) {
  Options options;
  const int status = parseCommandLine(argc, argv, options, stdout, stderr);
  if (status >= 0) return status;
  if (options.detect) return detectFiles(options.paths);
  if (options.filter) gStopWake = files::openWake();
  // The tests of a stop whose output is never read wait out the grace: they shorten it so.
  if (const char* grace = std::getenv("HALVIC_STOP_GRACE_MS")) setStopGraceMs(std::atoi(grace));
  catchStopSignals();
  if (options.filter) return runFilter(options);
  Converter converter;
  return runJob(options, converter);
}

// What standard output still holds is written and the output closed: text that could not be
// written (--help into a full disk, --list with the output closed) fails the run as a job's
// output would. A closed output that was never written to is no failure.
int closeStandardOutput(int status) {
  errno = 0;
  int error = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) error = errno != 0 ? errno : EIO;
  if (std::fclose(stdout) != 0 && error == 0 && errno != EBADF) error = errno;
  if (error == 0) return status;
  printFailure(numberedText(Text::WriteError), _(kStdout), error);
  return status == kExitDone ? kExitFailed : status;
}

}  // namespace
}  // namespace halvic::cli

#ifdef _WIN32
// The arguments as the system has them, in UTF-16, so that every file name reaches the job;
// the texts written are UTF-8, and the console is told so. Standard input and output carry
// bytes: no CR-LF or Ctrl-Z is added or taken.
int wmain(int argc, wchar_t** wargv) {
  using namespace halvic::cli;
  startLocalization();
  halvic::files::reportWriteSignalsAsErrors();
  SetConsoleOutputCP(CP_UTF8);
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(halvic::win32::narrow(wargv[i]));
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return closeStandardOutput(run(argc, argv.data()));
}
#else
int main(int argc, char** argv) {
  using namespace halvic::cli;
  startLocalization();
  // A reader that goes away, or the file-size limit, makes a write fail with EPIPE or EFBIG,
  // reported like any write error, in a job and in the filter alike.
  halvic::files::reportWriteSignalsAsErrors();
  // After the run, when nothing of the job holds a descriptor any more.
  return closeStandardOutput(run(argc, argv));
}
#endif
