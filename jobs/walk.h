#pragma once
// The walk of a Directory or Tree job: every matching file of a directory, and in a Tree job of
// every directory below it, converted into a mirrored output tree. Runs on the worker thread.
//
// Symbolic links: the source and output directories the user names may be links, and are
// followed, as a single-file job writes through a link named as its output. Below them the
// walk follows none: it holds each directory open and opens, creates and renames everything in
// it relative to that, so that a directory swapped for a link at any moment is either refused
// by the open that meets the link (WalkFailed, ELOOP) or never looked up again. An output file
// that is a link fails as an output that cannot be created (OpenOutputFailed, ELOOP).
//
// Every regular output file is written under a temporary name beside its real one and renamed
// into place once whole, so that a failure or a stop leaves an older output as it was.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/stream.h"
#include "jobs/channel.h"
#include "jobs/file_at.h"
#include "jobs/mode.h"
#include "platform/files.h"

namespace halvic {

// The worker's conversion of one file (Converter::convertFile), called for every matching file:
// a function pointer and a context, as the job's receivers are.
struct FileConverter {
  void* context = nullptr;
  StepResult (*convert)(void* context, const FileAt& source, const FileAt& target,
                        int refuseOutput) = nullptr;
};

// How each output name is made from its input name, where it is not the same: true with the
// name in `out`, or false with the problem of a character the output cannot hold.
struct NameRule {
  void* context = nullptr;
  bool (*convert)(void* context, const std::string& name, std::string& out,
                  Utf8Problem& problem) = nullptr;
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

  // Each output directory also gets its source directory's modification and access times.
  bool preserveTimes = false;
  // A file that fails, or a directory below the top that cannot be walked, is told (FileFailed)
  // and passed over, and the walk goes on; a stop still ends it.
  bool keepGoing = false;
  // Unset: every output has its input's name. Set: each directory's output names are all made
  // and checked before anything is written in it; two that would be one, or one that cannot be
  // made, fail the job (NameClash, NameUnconvertible) with nothing of the directory written.
  NameRule names;
  // Every name the job would name an output by, each followed by a line end, for finding the
  // encoding they are in; not those of a Tree job's own output directory `targetDir`. And the
  // paths of the files among them.
  void gatherNames(const std::string& sourceDir, const std::string& pattern,
                   const std::string& targetDir, std::string& joined,
                   std::vector<std::string>& filePaths);

 private:
  // The output names of a directory's files (those of the pattern) and, in a Tree job, its
  // subdirectories, by input name; false once the failure is told.
  using OutputNames = std::map<std::string, std::string>;
  bool nameEntries(files::Directory& source, const std::string& pattern, OutputNames& out);
  // The output name of `name`, made now if it was not there when the directory was named.
  bool outputName(const files::Directory& source, OutputNames& out, const std::string& name,
                  std::string& result);
  // `fresh`: the walk created `target`; `hidden`: under a temporary name, which it leaves
  // once the walk is done in it.
  WalkResult walkIn(files::Directory& source, files::Directory& target, bool fresh,
                    const std::string& pattern, bool hidden = false);
  WalkResult convertSubdirectories(files::Directory& source, files::Directory& target,
                                   const std::string& pattern, OutputNames& outputNames);
  WalkResult convertSubdirectory(files::Directory& source, files::Directory& target,
                                 const std::string& name, const std::string& targetName,
                                 const std::string& pattern);
  // A directory the walk created: kept, with its source's permissions (and times), when in
  // use, removed otherwise (by `name` in `parent`, or as the path `name` at the top).
  void finishDirectory(files::Directory& dir, bool inUse, const files::FileAttributes& source,
                       const files::Directory* parent, const char* name);
  // Posts WalkFailed naming the directory whose creation or search failed.
  StepResult walkFailed(int osError, const std::string& directory);
  // The same below the top, where a walk that keeps going passes the directory over (Done).
  StepResult walkFailedBelow(int osError, const std::string& directory);
  // Tree jobs: true for the job's own output directory, which the walk never enters.
  bool isOutputDirectory(const std::string& directory);
  // 0 when files may be written into `target`; EBUSY when it is a directory this job reads
  // as a source, or the error that kept the question open. Nothing is written in either case.
  int refusalFor(const files::Directory& target);
  // 0, or EBUSY when `target` is already there as a file this job reads (reached through a
  // symbolic or hard link, or as the input of a link in the source): creating it would cut it.
  int refusalForFile(const std::string& target, const std::string& pattern);
  void gatherInputs(const std::string& sourceDir, const std::string& pattern);
  using ReachVisit = std::function<void(const std::string&, const std::string&, bool)>;
  // Calls `visit` with the directory's path and the name of each matching file and, in a Tree
  // job, each subdirectory (`file` false) but the job's output, all the way down.
  void eachInReach(const std::string& sourceDir, const std::string& pattern,
                   const ReachVisit& visit);

  JobChannel& channel;
  JobMode mode;
  FileConverter fileConverter;
  // The top source and output directories.
  files::FileId sourceRoot;
  files::FileId outputRoot;
  const files::Directory* sourceTopDirectory = nullptr;
  std::string sourceTop;
  // Every file the job reads, by identity and sorted; gathered at the first target that is
  // already there, so a job into a fresh output never pays for it.
  bool inputsKnown = false;
  std::vector<files::FileId> inputs;
};

}  // namespace halvic
