#include "jobs/walk.h"

#include <cerrno>

#include "platform/files.h"

namespace halvic {

namespace {

bool isDotEntry(const std::string& name) { return name == "." || name == ".."; }

}  // namespace

StepResult Walk::walkFailed(int osError) {
  converter.channel_.postError(WalkFailed, osError);
  return Failed;
}

void Walk::removeCreated(const std::string& targetDir) {
  converter.channel_.gate();
  files::removeDirectory(targetDir.c_str());
}

bool Walk::isOutputDirectory(const std::string& directory) {
  files::FileId id;
  converter.channel_.gate();
  // One that cannot be looked at is left to its own search, which then reports it.
  return files::identify(directory.c_str(), id) && id == outputRoot;
}

int Walk::refusalFor(const std::string& targetDir) {
  // Every directory the job reads lies below the source root, and in a Tree job outside its
  // own output, which it never enters: so a climb from the target that meets the source root
  // before, or together with, the output root has found a source directory.
  converter.channel_.gate();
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

StepResult Walk::convertDirectory(bool* wrote, const std::string& sourceDir,
                                  const std::string& targetDir, const std::string& pattern) {
  JobChannel& channel = converter.channel_;
  if (wrote) *wrote = false;
  bool created = false;
  bool converted = false;

  channel.gate();
  switch (files::createDirectory(targetDir.c_str())) {
    case files::DirectoryResult::Created:
      created = true;
      break;
    case files::DirectoryResult::AlreadyExists:
      break;
    case files::DirectoryResult::Failed:
      return walkFailed(errno);
  }

  if (!rootsKnown) {
    channel.gate();
    if (!files::identify(sourceDir.c_str(), sourceRoot) ||
        !files::identify(targetDir.c_str(), outputRoot)) {
      const int error = errno;
      if (created) removeCreated(targetDir);
      return walkFailed(error);
    }
    rootsKnown = true;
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
    StepResult result = Done;
    if (found == files::SearchResult::NoMatch) {
      if (mode == Tree) {
        result = convertSubdirectories(&converted, sourceDir, targetDir, pattern);
        if (wrote) *wrote = converted;
      }
    } else {
      result = walkFailed(searchError);
    }
    if (created && !converted) removeCreated(targetDir);
    return result;
  }

  while (found == files::SearchResult::Found) {
    if (entry.kind == files::EntryKind::File) {
      const std::string source = sourceDir + entry.name;
      const std::string target = targetDir + entry.name;
      const StepResult r = converter.convertFile(source.c_str(), target.c_str(), refusal);
      if (r != Done) {
        if (created && !converted) removeCreated(targetDir);
        return r;
      }
      converted = true;
      // A stopped job's window is already at rest; the walk goes on to its next stop check.
      if (!channel.stopRequested()) channel.resetProgress();
    }
    channel.gate();
    found = search.next(entry);
  }
  const int endError = errno;
  search.close();

  if (wrote) *wrote = true;
  if (found != files::SearchResult::NoMoreEntries) return walkFailed(endError);
  if (mode == Tree) return convertSubdirectories(nullptr, sourceDir, targetDir, pattern);
  return Done;
}

StepResult Walk::convertSubdirectories(bool* wrote, const std::string& sourceDir,
                                       const std::string& targetDir, const std::string& pattern) {
  JobChannel& channel = converter.channel_;
  if (wrote) *wrote = false;

  files::Search search;
  files::DirectoryEntry entry;
  channel.gate();
  files::SearchResult found = search.first(sourceDir.c_str(), "*.*", entry);
  if (found == files::SearchResult::NoMatch) return Done;

  while (found == files::SearchResult::Found) {
    if (entry.kind == files::EntryKind::Directory && !isDotEntry(entry.name)) {
      const std::string subSource = sourceDir + entry.name + "/";
      if (!isOutputDirectory(subSource)) {
        const std::string subTarget = targetDir + entry.name + "/";
        bool sub = false;
        const StepResult r = convertDirectory(&sub, subSource, subTarget, pattern);
        if (sub && wrote) *wrote = true;
        if (r != Done) return r;
      }
    }
    channel.gate();
    found = search.next(entry);
  }
  if (found == files::SearchResult::NoMoreEntries) return Done;
  return walkFailed(errno);
}

}  // namespace halvic
