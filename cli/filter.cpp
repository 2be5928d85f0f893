#include "cli/filter.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <string>

#include "cli/describe.h"
#include "cli/l10n.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "engine/autodetect.h"
#include "engine/conversion.h"
#include "engine/reading.h"
#include "engine/repair_file.h"
#include "engine/stream.h"
#include "platform/console.h"
#include "platform/files.h"

namespace halvic::cli {

namespace {

// The filter's side of the stream: the stop is a signal, progress goes to the terminal, and
// the failure is kept to be told once the stream has ended.
struct FilterRun {
  ProgressLine* progress = nullptr;
  JobError error = JobError::ReadFailed;
  int osError = 0;
  std::string path;
  ProblemTally problems;
};

StreamHooks filterHooks(FilterRun& run, files::File wake) {
  StreamHooks hooks;
  hooks.context = &run;
  hooks.stopRequested = [](void*) { return console::stopSignal() != 0; };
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
  hooks.stopWake = wake;
  return hooks;
}

// Everything the filter needs, made before the first byte is read, so that a lack of memory is
// told at the start, never met halfway.
struct FilterMemory {
  CodeTables tables;
  Conversion conversion;
  std::uint8_t buffer[kBlockSize];
  std::uint8_t output[kOutputRoom];
};

}  // namespace

int runFilter(const Options& options) {
  const std::unique_ptr<FilterMemory> memory(new (std::nothrow) FilterMemory);
  const bool detecting = *options.from == kAutoDetect;
  // -f auto: an input that can seek is detected whole and read again, as a job's file;
  // anything else as its first block says, the detector going on over the rest.
  std::unique_ptr<Detector> detector;
  try {
    if (detecting) detector = std::make_unique<Detector>();
  } catch (const std::bad_alloc&) {
  }
  if (!memory || (detecting && !detector)) {
    printFailure(Failure::Start, "", ENOMEM);
    return kExitFailed;
  }
  // The pair's tables and options alone: the filter needs nothing else of a job.
  buildCodeTables(memory->tables);
  Conversion& conversion = memory->conversion;
  conversion.to = *options.to;
  conversion.lettersOnly = options.lettersOnly;
  conversion.lineEnd = options.lineEnd;
  // A repair may read a file from another encoding than -f: each file's conversion is its own.
  const bool perFile = detecting || options.repair;
  if (!perFile) buildConversion(memory->tables, *options.from, *options.to, conversion);
  setReplacement(conversion, options.replacement);

  // The stop wakes the filter's waits on its input and output, so it is opened first.
  const files::File wake = files::openWake();
  console::catchStopRequests(wake);
  FilterRun run;
  Encoding builtFrom = kAutoDetect;
  const StreamHooks hooks = filterHooks(run, wake);
  const bool terminal = !options.quiet && isatty(STDERR_FILENO) && !isatty(STDOUT_FILENO);
  int status = kExitDone;
  bool first = true;
  files::growPipe(console::standardOutput(), kBlockSize);
  for (const std::string& path : options.paths) {
    if (console::stopSignal() != 0) break;
    const bool standard = path == "-";
    const std::string name = standard ? std::string(_(kStdin)) : path;
    const files::File in =
        standard ? console::standardInput() : files::openForReading(path.c_str());
    if (in == files::kNoFile) {
      printFailure(Failure::OpenInput, path, errno);
      status = kExitFailed;
      continue;
    }
    // Standard output that is the very file still to be read would read the output back
    // without end.
    std::uint64_t position = 0, size = 0;
    if (console::sameRegularFile(in, console::standardOutput()) &&
        files::filePosition(in, position) && files::fileSize(in, size) && position < size) {
      printFailure(Failure::SameFile, name, 0);
      if (!standard) files::closeFile(in);
      status = kExitFailed;
      break;
    }
    files::growPipe(in, kBlockSize);
    // Only a regular file has a size, so that a terminal can watch its progress.
    const bool sized = files::fileSize(in, size) && size > 0;
    ProgressLine progress(terminal && sized, localeNumberStyle());
    progress.setFile(shownName(name));
    run.progress = &progress;
    // One byte-order mark at the start of the whole output.
    conversion.bom = options.bom && first;
    first = false;
    StreamContext context{memory->buffer, &conversion, &hooks,
                          name.c_str(),   _(kStdout),  memory->output};
    ReadingAsRead reading;
    std::uint64_t start = 0;
    StepResult result = StepResult::Done;
    if (detector) {
      reading = ReadingAsRead(detector.get(), &memory->tables, &conversion, &builtFrom,
                              conversion.bom);
      context.reading = &reading;
      if (!files::filePosition(in, start)) start = 0;
      result = chooseReading(reading, in, context, name.c_str());
    } else if (options.repair) {
      reading.chosen.kind = TextKind::Utf8;
      useReading(memory->tables,
                 {kUtf8, conversion.to == kUtf8 ? Route::Copy : Route::FromUtf8, true},
                 conversion.bom, conversion, builtFrom);
    }
    RepairVerdict repair;
    const bool judging = options.repair && reading.chosen.kind == TextKind::Utf8;
    if (judging && result == StepResult::Done)
      result = judgeForRepair(in, context, memory->tables, conversion, builtFrom, conversion.bom,
                              repair);
    if (repair.repaired())
      progress.setFile(shownName(name) + " (" + repairNote(repair) + ")");
    else if (detector)
      progress.setFile(shownName(name) + " (" + shortReadingName(reading.chosen) + ")");
    if (result == StepResult::Done) result = convertStream(in, console::standardOutput(), context);
    progress.clear();
    if (detector && result == StepResult::Done) {
      if (const auto c = contradiction(reading, in, start, memory->buffer, &hooks))
        printNote(name, contradictionNote(*c));
      if (!options.quiet) printNote(name, detectionNote(reading.chosen));
    }
    if (judging && result == StepResult::Done && !options.quiet)
      printNote(name, repairNote(repair));
    if (!standard) files::closeFile(in);
    if (result == StepResult::Stopped) break;
    if (result == StepResult::Failed) {
      status = kExitFailed;
      if (run.error == JobError::Unconvertible) break;
      printProblems(run.problems, options);
      run.problems = {};
      printFailure(run.error == JobError::WriteFailed ? Failure::WriteOutput : Failure::ReadInput,
                   run.path, run.osError);
      // Nothing more can reach an output that failed; another input may still be read.
      if (run.error == JobError::WriteFailed) break;
    }
  }
  if (console::stopSignal() != 0) return stoppedStatus(console::stopSignal());
  printProblems(run.problems, options);
  return status;
}

}  // namespace halvic::cli
