#include "cli/job.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "cli/describe.h"
#include "cli/events.h"
#include "cli/l10n.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/problems.h"
#include "cli/progress.h"
#include "jobs/channel.h"
#include "jobs/converter.h"
#include "platform/console.h"
#include "platform/files.h"

namespace halvic::cli {

namespace {

// True when `path` lies in the directory `directory` names (which ends in a separator).
bool isWithin(const std::string& path, const std::string& directory) {
  return !directory.empty() && path.compare(0, directory.size(), directory) == 0;
}

std::string asDirectory(std::string text) {
  if (!text.empty() && !files::isSeparator(text.back())) text += files::kSeparator;
  return text;
}

// A walk's failure names a directory: the output side's when it lies in the output directory,
// and deeper there than in the input's (one of them may hold the other).
Failure walkFailure(const Options& options, const std::string& path) {
  const std::string input = splitSourceText(options.jobInput).directory;
  const std::string output = asDirectory(options.jobOutput);
  const bool inOutput = isWithin(path, output);
  const bool inInput = isWithin(path, input);
  if (inOutput && (!inInput || output.size() >= input.size())) return Failure::CreateOutputDirectory;
  return Failure::ReadInputDirectory;
}

// True when the input ends in a pattern of its own, not the whole directory.
bool hasPattern(const std::string& input) {
  const std::string pattern = splitSourceText(input).pattern;
  return pattern.find_first_of("*?") != std::string::npos && pattern != "*" && pattern != "*.*";
}

std::optional<Failure> failureOf(JobError code) {
  switch (code) {
    case JobError::SizeUnavailable: return Failure::InputSize;
    case JobError::ReadFailed: return Failure::ReadInput;
    case JobError::WriteFailed: return Failure::WriteOutput;
    case JobError::OpenInputFailed: return Failure::OpenInput;
    case JobError::OpenOutputFailed: return Failure::CreateOutput;
    case JobError::WalkFailed:
    case JobError::Unconvertible:
    case JobError::NameClash:
    case JobError::NameUnconvertible: break;
  }
  return std::nullopt;
}

// The failure of a file or directory: a conversion problem with its place, or what failed with
// the system's reason, with a hint where a pattern went unquoted.
void printJobFailure(const Options& options, JobError code, const std::string& path, int osError,
                     const Utf8Problem* problem, const ProblemTally* problems = nullptr) {
  if (code == JobError::Unconvertible) {
    if (problem) {
      std::fputs((std::string(kProgram) + ": " +
                  problemLine(shownName(path), *problem, *options.to) + "\n")
                     .c_str(),
                 stderr);
    } else if (problems) {
      printProblems(*problems, options);
    }
  } else if (code == JobError::WalkFailed) {
    printFailure(walkFailure(options, path), path, osError);
    // `--dir d/*.txt out` unquoted: the shell gave the first name it matched, a file.
    if (osError == ENOTDIR && path == asDirectory(options.jobInput))
      printFailure(_("a pattern such as 'dir/*.txt' must be quoted, or the shell expands it"), "",
                   0);
  } else if (const auto failure = failureOf(code)) {
    printFailure(*failure, path, osError);
  } else {
    printFailure(formatted(_("unknown error %lld"), static_cast<long long>(code)), path, osError);
  }
}

}  // namespace

int runJob(const Options& options) {
  console::catchStopRequests(files::kNoFile);
  Converter converter;
  const bool showProgress = !options.quiet && isatty(STDERR_FILENO);
  EventQueue queue(showProgress, !options.quiet);
  // One file shows its percentage, a directory or tree job the whole job so far.
  const bool single = options.mode == JobMode::SingleFile;
  ProgressLine fileProgress(showProgress && single, localeNumberStyle());
  JobProgress jobProgress(showProgress && !single, localeNumberStyle());
  converter.setWindow(queue.window());
  converter.setInputEncoding(*options.from);
  converter.setOutputEncoding(*options.to);
  converter.setInputPath(options.jobInput);
  converter.setOutputPath(options.jobOutput);
  converter.setByteOrderMark(options.bom);
  converter.setReplacement(options.replacement);
  converter.setKeepGoing(options.keepGoing);
  converter.setPreserveTimes(options.preserve);
  converter.setLettersOnly(options.lettersOnly);
  converter.setLineEnd(options.lineEnd);
  converter.setNames(options.names);
  converter.setInPlace(options.inPlace);
  converter.setRepair(options.repair);
  if (!converter.start(options.mode)) {
    printFailure(Failure::Start, "", 0);
    return kExitFailed;
  }

  bool done = false, failed = false, stopAsked = false;
  std::uint64_t passedOver = 0;  // files (and directories) that failed in a job that goes on
  std::int64_t errorCode = 0;
  int osError = 0;
  std::deque<JobEvent> events;
  std::string errorPath, errorOtherPath;
  Utf8Problem errorProblem{};
  // What --repair made of each file it had something to say of, for the end.
  std::vector<std::pair<std::string, std::string>> repairs;
  std::uint64_t repaired = 0;
  auto handle = [&] {
    for (const JobEvent& event : events) {
      switch (event.kind) {
        case JobEvent::CurrentFile: {
          // "dopis.txt (cp852)" where the job found the file's encoding, "dopis.txt (repaired:
          // utf-8 read as cp1250)" where it repairs it.
          const std::string name = shownName(event.path);
          const std::string reading =
              event.repair && event.repair->repaired() ? repairNote(*event.repair)
              : event.detection                        ? shortReadingName(*event.detection)
                                                       : "";
          const std::string shown = reading.empty() ? name : name + " (" + reading + ")";
          fileProgress.setFile(shown, event.percent != kNoPercent);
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
          if (event.repair) {
            repairs.emplace_back(event.path, repairNote(*event.repair));
            repaired += event.repair->repaired();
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
          printJobFailure(options, event.error, event.path, event.osError, &event.problem);
          break;
        case JobEvent::Measuring:  // not asked for
        case JobEvent::Measured:
          break;
        case JobEvent::Error:
          if (failed) break;
          failed = true;
          errorCode = static_cast<std::int64_t>(event.error);
          osError = event.osError;
          errorPath = event.path;
          errorOtherPath = event.otherPath;
          errorProblem = event.problem;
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
    if (console::stopSignal() != 0) {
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

  if (failed && errorCode == static_cast<std::int64_t>(JobError::NameClash)) {
    printFailure(formatted(_("%s and %s would have the same name in the output: nothing of "
                             "their directory is written"),
                           shownName(errorPath).c_str(), shownName(errorOtherPath).c_str()),
                 "", 0);
    return kExitFailed;
  }
  if (failed && errorCode == static_cast<std::int64_t>(JobError::NameUnconvertible)) {
    printFailure(formatted(_("its name: %s (nothing of its directory is written)"),
                           problemText(errorProblem, *options.to).c_str()),
                 errorPath, 0);
    return kExitFailed;
  }
  if (failed) {
    // Read once the worker has ended: the problem it kept with the error.
    const ProblemTally problems = converter.channel().problems();
    printJobFailure(options, static_cast<JobError>(errorCode), errorPath, osError, nullptr,
                    &problems);
    return kExitFailed;
  }
  if (done && !single && queue.filesStarted() == 0 && hasPattern(options.jobInput)) {
    printFailure(_("no file matches the pattern"), options.jobInput, 0);
    return kExitFailed;
  }
  if (done) {
    for (const auto& [path, note] : repairs) printNote(path, note);
    if (repaired > 0 && !single)
      std::fprintf(stderr, "%s: %s\n", kProgram,
                   formatted(plural("%s file repaired", "%s files repaired", repaired),
                             std::to_string(repaired).c_str())
                       .c_str());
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
                                    : _("conversion interrupted, the output is incomplete"),
                 incomplete, 0);
    return stoppedStatus(console::stopSignal());
  }
  printFailure(_("the job ended without a result"), "", 0);
  return kExitFailed;
}

int runInPlace(const Options& options) {
  int status = kExitDone;
  for (const std::string& file : options.paths) {
    Options one = options;
    one.jobInput = one.jobOutput = file;
    const int result = runJob(one);
    if (result > kExitUsage) return result;  // stopped
    if (result != kExitDone) status = kExitFailed;
  }
  return status;
}

}  // namespace halvic::cli
