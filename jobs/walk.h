#pragma once
// The walk of a Directory or Tree job: every matching file of a directory, and in a Tree job of
// every directory below it, converted into a mirrored output tree. Runs on the worker thread.
//
// Symbolic links in the output: the output directory the user names may be one, and is
// followed, as a single-file job writes through a link named as its output. Inside it the walk
// writes through none: an output file that is a link fails as an output that cannot be
// created (OpenOutputFailed, ELOOP), refused by the open itself; an output subdirectory that
// is a link fails the walk (WalkFailed, ELOOP), looked at when its creation finds it there and
// before anything is written below it. A directory swapped for a link between that look and
// the files written into it is not caught: that takes someone who may write in the output
// tree while the job runs.

#include <string>
#include <vector>

#include "engine/stream.h"
#include "jobs/channel.h"
#include "jobs/mode.h"
#include "platform/files.h"

namespace halvic {

// The worker's conversion of one file (Converter::convertFile), called for every matching file:
// a function pointer and a context, as the job's receivers are.
struct FileConverter {
  void* context = nullptr;
  StepResult (*convert)(void* context, const char* source, const char* target, int refuseOutput,
                        files::FinalLink targetLink) = nullptr;
};

// How the walk of a directory ended, and whether its output directory is in use: its own
// search found entries and ran to its end, or (Tree) that holds somewhere below it. A caller
// that created the output directory above keeps it then.
struct WalkResult {
  StepResult step = StepResult::Done;
  bool inUse = false;
};

struct Walk {
  Walk(JobChannel& channel, JobMode mode, FileConverter fileConverter)
      : channel(channel), mode(mode), fileConverter(fileConverter) {}

  // Both directory texts end in "/".
  WalkResult convertDirectory(const std::string& sourceDir, const std::string& targetDir,
                              const std::string& pattern);

 private:
  WalkResult convertSubdirectories(const std::string& sourceDir, const std::string& targetDir,
                                   const std::string& pattern);
  // Posts WalkFailed naming the directory whose creation or search failed.
  StepResult walkFailed(int osError, const std::string& directory);
  // Tree jobs: true for the job's own output directory, which the walk never enters.
  bool isOutputDirectory(const std::string& directory);
  // 0 when files may be written into `targetDir`; EBUSY when it is a directory this job reads
  // as a source, or the error that kept the question open. Nothing is written in either case.
  int refusalFor(const std::string& targetDir);
  // 0, or EBUSY when `target` is already there as a file this job reads (reached through a
  // symbolic or hard link, or as the input of a link in the source): creating it would cut it.
  int refusalForFile(const std::string& target, const std::string& pattern);
  void gatherInputs(const std::string& sourceDir, const std::string& pattern);

  JobChannel& channel;
  JobMode mode;
  FileConverter fileConverter;
  // The top source and output directories, taken on the first call once the output exists.
  bool rootsKnown = false;
  files::FileId sourceRoot;
  files::FileId outputRoot;
  std::string sourceTop;
  // Every file the job reads, by identity and sorted; gathered at the first target that is
  // already there, so a job into a fresh output never pays for it.
  bool inputsKnown = false;
  std::vector<files::FileId> inputs;
};

}  // namespace halvic
