#include "jobs/walk.h"

#include <algorithm>
#include <cerrno>

#include "platform/files.h"

namespace halvic {

namespace {

bool isDotEntry(const std::string& name) { return name == "." || name == ".."; }

// An output directory the walk has just created, removed again when the walk leaves it unless
// it was kept: a file converted into it, or its search run to the end, or a subdirectory in use.
// Removal takes only an empty directory, and its result is not looked at.
class CreatedDirectory {
 public:
  CreatedDirectory(JobChannel& channel, const std::string& path, bool created)
      : channel_(channel), path_(path), armed_(created) {}
  ~CreatedDirectory() {
    if (!armed_) return;
    channel_.gate();
    files::removeDirectory(path_.c_str());
  }
  CreatedDirectory(const CreatedDirectory&) = delete;
  CreatedDirectory& operator=(const CreatedDirectory&) = delete;

  void keep() { armed_ = false; }

 private:
  JobChannel& channel_;
  const std::string& path_;
  bool armed_;
};

}  // namespace

StepResult Walk::walkFailed(int osError, const std::string& directory) {
  channel.postError(JobError::WalkFailed, osError, directory.c_str());
  return StepResult::Failed;
}

bool Walk::isOutputDirectory(const std::string& directory) {
  files::FileId id;
  channel.gate();
  // One that cannot be looked at is left to its own search, which then reports it.
  return files::identify(directory.c_str(), id) && id == outputRoot;
}

int Walk::refusalFor(const std::string& targetDir) {
  // Every directory the job reads lies below the source root, and in a Tree job outside its
  // own output, which it never enters: so a climb from the target that meets the source root
  // before, or together with, the output root has found a source directory.
  channel.gate();
  switch (files::climbTowards(targetDir.c_str(), sourceRoot, outputRoot)) {
    case files::ClimbResult::First:
      return EBUSY;
    case files::ClimbResult::Second:
    case files::ClimbResult::Neither:
      return 0;
    case files::ClimbResult::Failed:
      break;
  }
  return errno != 0 ? errno : EIO;
}

void Walk::gatherInputs(const std::string& sourceDir, const std::string& pattern) {
  // The walk's own reach: matching files, and in a Tree job every real subdirectory but the
  // job's output. What cannot be listed or looked at here the walk cannot read either.
  std::vector<std::string> below;
  {
    files::Search search;
    files::DirectoryEntry entry;
    channel.gate();
    for (files::SearchResult found = search.first(sourceDir.c_str(), "*.*", entry);
         found == files::SearchResult::Found; found = search.next(entry)) {
      if (entry.kind == files::EntryKind::File &&
          files::matchesPattern(pattern.c_str(), entry.name.c_str())) {
        files::FileId id;
        if (files::identify((sourceDir + entry.name).c_str(), id)) inputs.push_back(id);
      } else if (mode == JobMode::Tree && entry.kind == files::EntryKind::Directory &&
                 !isDotEntry(entry.name)) {
        below.push_back(sourceDir + entry.name + files::kSeparator);
      }
    }
  }
  for (const std::string& sub : below)
    if (!isOutputDirectory(sub)) gatherInputs(sub, pattern);
}

int Walk::refusalForFile(const std::string& target, const std::string& pattern) {
  files::FileId id;
  channel.gate();
  // A target that is not there yet is new, and no input; one that cannot be looked at is left
  // to its creation, which reports it.
  if (!files::identify(target.c_str(), id)) return 0;
  if (!inputsKnown) {
    gatherInputs(sourceTop, pattern);
    std::sort(inputs.begin(), inputs.end());
    inputsKnown = true;
  }
  return std::binary_search(inputs.begin(), inputs.end(), id) ? EBUSY : 0;
}

WalkResult Walk::convertDirectory(const std::string& sourceDir, const std::string& targetDir,
                                  const std::string& pattern) {
  // The first call is for the output directory the user named.
  const bool top = !rootsKnown;

  channel.gate();
  const files::DirectoryResult made = files::createDirectory(targetDir.c_str());
  if (made == files::DirectoryResult::Failed) return {walkFailed(errno, targetDir)};
  // The user's own output may be a link; one met below it could lead anywhere, so it is
  // refused before anything is written through it.
  if (made == files::DirectoryResult::AlreadyExists) {
    channel.gate();
    if (!top && files::isSymbolicLink(targetDir.c_str())) return {walkFailed(ELOOP, targetDir)};
  }
  // A directory this job has just created holds nothing that was there before it.
  const bool fresh = made == files::DirectoryResult::Created;
  CreatedDirectory output(channel, targetDir, fresh);

  if (!rootsKnown) {
    channel.gate();
    const bool sourceKnown = files::identify(sourceDir.c_str(), sourceRoot);
    if (!sourceKnown || !files::identify(targetDir.c_str(), outputRoot))
      return {walkFailed(errno, sourceKnown ? targetDir : sourceDir)};
    rootsKnown = true;
    sourceTop = sourceDir;
  }
  // Decided once a directory, before any file is read: the mirror of a source directory may
  // be another source directory of the same job (a source inside its output), and a link in the
  // output tree may lead anywhere.
  const int refusal = refusalFor(targetDir);

  files::Search search;
  files::DirectoryEntry entry;
  channel.gate();
  // A search text over the platform's limit is refused whole (ENAMETOOLONG), never cut short.
  files::SearchResult found = search.first(sourceDir.c_str(), pattern.c_str(), entry);
  const int searchError = errno;

  if (found != files::SearchResult::Found) {
    search.close();
    if (found != files::SearchResult::NoMatch) return {walkFailed(searchError, sourceDir)};
    if (mode != JobMode::Tree) return {};
    const WalkResult below = convertSubdirectories(sourceDir, targetDir, pattern);
    if (below.inUse) output.keep();
    return below;
  }

  while (found == files::SearchResult::Found) {
    if (entry.kind == files::EntryKind::File) {
      const std::string source = sourceDir + entry.name;
      const std::string target = targetDir + entry.name;
      const int refused = refusal != 0 || fresh ? refusal : refusalForFile(target, pattern);
      const StepResult r = fileConverter.convert(fileConverter.context, source.c_str(),
                                                 target.c_str(), refused, files::FinalLink::Refuse);
      if (r != StepResult::Done) return {r};
      output.keep();
      // A stopped job's window is already at rest; the walk goes on to its next stop check.
      if (!channel.stopRequested()) channel.resetProgress();
    }
    channel.gate();
    found = search.next(entry);
  }
  const int endError = errno;
  search.close();
  output.keep();

  if (found != files::SearchResult::NoMoreEntries) return {walkFailed(endError, sourceDir), true};
  if (mode == JobMode::Tree) return {convertSubdirectories(sourceDir, targetDir, pattern).step, true};
  return {StepResult::Done, true};
}

WalkResult Walk::convertSubdirectories(const std::string& sourceDir, const std::string& targetDir,
                                       const std::string& pattern) {
  // The subdirectories are listed first and walked once the listing is closed, so that a deep
  // tree holds one open directory, not one for every level, and never runs out of descriptors.
  std::vector<std::string> names;
  files::SearchResult found;
  int listError = 0;
  {
    files::Search search;
    files::DirectoryEntry entry;
    channel.gate();
    found = search.first(sourceDir.c_str(), "*.*", entry);
    if (found == files::SearchResult::NoMatch) return {};
    while (found == files::SearchResult::Found) {
      if (entry.kind == files::EntryKind::Directory && !isDotEntry(entry.name))
        names.push_back(entry.name);
      channel.gate();
      found = search.next(entry);
    }
    listError = errno;
  }

  // In listing order; a listing that failed part way is reported after the walk of the
  // subdirectories it did deliver, as when each is walked the moment it is found.
  WalkResult result;
  for (const std::string& name : names) {
    const std::string subSource = sourceDir + name + files::kSeparator;
    if (isOutputDirectory(subSource)) continue;
    const WalkResult sub =
        convertDirectory(subSource, targetDir + name + files::kSeparator, pattern);
    result.inUse = result.inUse || sub.inUse;
    if (sub.step != StepResult::Done) return {sub.step, result.inUse};
  }
  if (found != files::SearchResult::NoMoreEntries) result.step = walkFailed(listError, sourceDir);
  return result;
}

}  // namespace halvic
