#include "jobs/walk.h"

#include <algorithm>
#include <cerrno>
#include <functional>

#include "platform/files.h"

namespace halvic {

namespace {

bool isDotEntry(const std::string& name) { return name == "." || name == ".."; }

}  // namespace

StepResult Walk::walkFailed(int osError, const std::string& directory) {
  channel.postError(JobError::WalkFailed, osError, directory.c_str());
  return StepResult::Failed;
}

StepResult Walk::walkFailedBelow(int osError, const std::string& directory) {
  if (!keepGoing) return walkFailed(osError, directory);
  channel.setGoingOn(true);
  channel.postError(JobError::WalkFailed, osError, directory.c_str());
  channel.setGoingOn(false);
  return StepResult::Done;
}

bool Walk::isOutputDirectory(const std::string& directory) {
  files::FileId id;
  channel.gate();
  // One that cannot be looked at is left to its own search, which then reports it.
  return files::identify(directory.c_str(), id) && id == outputRoot;
}

int Walk::refusalFor(const files::Directory& target) {
  // Every directory the job reads lies below the source root, and in a Tree job outside its
  // own output, which it never enters: so a climb from the target that meets the source root
  // before, or together with, the output root has found a source directory.
  channel.gate();
  switch (files::climbTowards(target, sourceRoot, outputRoot)) {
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

void Walk::eachInReach(const std::string& sourceDir, const std::string& pattern,
                       const ReachVisit& visit) {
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
        visit(sourceDir, entry.name, true);
      } else if (mode == JobMode::Tree && entry.kind == files::EntryKind::Directory &&
                 !isDotEntry(entry.name)) {
        visit(sourceDir, entry.name, false);
        below.push_back(sourceDir + entry.name + files::kSeparator);
      }
    }
  }
  for (const std::string& sub : below)
    if (!isOutputDirectory(sub)) eachInReach(sub, pattern, visit);
}

void Walk::gatherInputs(const std::string& sourceDir, const std::string& pattern) {
  eachInReach(sourceDir, pattern,
              [this](const std::string& dir, const std::string& name, bool file) {
                files::FileId id;
                if (file && files::identify((dir + name).c_str(), id)) inputs.push_back(id);
              });
}

void Walk::gatherNames(const std::string& sourceDir, const std::string& pattern,
                       const std::string& targetDir, std::string& joined,
                       std::vector<std::string>& filePaths) {
  if (!files::identify(targetDir.c_str(), outputRoot)) outputRoot = {};
  eachInReach(sourceDir, pattern,
              [&joined, &filePaths](const std::string& dir, const std::string& name, bool file) {
                if (files::isTemporaryName(name.c_str())) return;
                joined += name + '\n';
                if (file) filePaths.push_back(dir + name);
              });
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

bool Walk::nameEntries(files::Directory& source, const std::string& pattern, OutputNames& out) {
  if (!names.convert) return true;
  std::map<std::string, std::string> inputOf;  // by output name
  files::Search search;
  files::DirectoryEntry entry;
  channel.gate();
  // What cannot be listed here is told by the walk's own search.
  for (files::SearchResult found = search.first(source, "*.*", entry);
       found == files::SearchResult::Found; found = search.next(entry)) {
    const bool file = entry.kind == files::EntryKind::File &&
                      files::matchesPattern(pattern.c_str(), entry.name.c_str());
    const bool directory = mode == JobMode::Tree && entry.kind == files::EntryKind::Directory &&
                           !isDotEntry(entry.name);
    if ((!file && !directory) || files::isTemporaryName(entry.name.c_str())) continue;
    std::string name;
    if (!outputName(source, out, entry.name, name)) return false;
    const auto [at, fresh] = inputOf.emplace(name, entry.name);
    if (!fresh) {
      channel.postNameError(JobError::NameClash, source.path() + at->second,
                            source.path() + entry.name, {});
      return false;
    }
  }
  return true;
}

bool Walk::outputName(const files::Directory& source, OutputNames& out, const std::string& name,
                      std::string& result) {
  if (!names.convert) {
    result = name;
    return true;
  }
  if (const auto known = out.find(name); known != out.end()) {
    result = known->second;
    return true;
  }
  Utf8Problem problem{};
  if (!names.convert(names.context, name, result, problem)) {
    channel.postNameError(JobError::NameUnconvertible, source.path() + name, "", problem);
    return false;
  }
  out.emplace(name, result);
  return true;
}

WalkResult Walk::convertDirectory(const std::string& sourceDir, const std::string& targetDir,
                                  const std::string& pattern) {
  // The source is looked at first, for the permissions its mirror is made with; a failure is
  // told once the output directory has had its own say, as when it is searched after that.
  channel.gate();
  files::Directory source;
  const bool sourceOpen = files::openDirectory(sourceDir.c_str(), source);
  const int sourceError = errno;
  files::FileAttributes attributes;
  if (sourceOpen) files::attributesOf(source.handle(), attributes);

  // The output directory the user names may be a link, and is followed.
  channel.gate();
  const files::DirectoryResult made =
      files::createDirectory(targetDir.c_str(), attributes.permissions);
  if (made == files::DirectoryResult::Failed) return {walkFailed(errno, targetDir)};
  const bool created = made == files::DirectoryResult::Created;
  files::Directory target;
  WalkResult result;
  if (!files::openDirectory(targetDir.c_str(), target)) {
    result.step = walkFailed(errno, targetDir);
  } else if (!sourceOpen) {
    result.step = walkFailed(sourceError, sourceDir);
  } else {
    sourceRoot = source.id();
    outputRoot = target.id();
    sourceTop = source.path();
    sourceTopDirectory = &source;
    result = walkIn(source, target, created, pattern);
  }
  if (created) finishDirectory(target, result.inUse, attributes, nullptr, targetDir.c_str());
  return result;
}

void Walk::finishDirectory(files::Directory& dir, bool inUse,
                           const files::FileAttributes& source, const files::Directory* parent,
                           const char* name) {
  channel.gate();
  if (inUse) {
    // Made writable for the walk; now as private as its source, less the umask.
    files::keepPermissions(dir, source.permissions);
    if (preserveTimes) files::keepTimes(dir, source);
    return;
  }
  // Removal takes only an empty directory, and its result is not looked at.
  dir.close();
  if (parent != nullptr)
    files::removeDirectory(*parent, name);
  else
    files::removeDirectory(name);
}

WalkResult Walk::walkIn(files::Directory& source, files::Directory& target, bool fresh,
                        const std::string& pattern, bool hidden) {
  // Decided once a directory, before any file is read: the mirror of a source directory may
  // be another source directory of the same job (a source inside its output), and a link in the
  // output tree may lead anywhere.
  const int refusal = refusalFor(target);
  OutputNames outputNames;
  if (!nameEntries(source, pattern, outputNames)) return {StepResult::Failed};

  files::Search search;
  files::DirectoryEntry entry;
  channel.gate();
  // A search text over the platform's limit is refused whole (ENAMETOOLONG), never cut short.
  files::SearchResult found = search.first(source, pattern.c_str(), entry);
  const int searchError = errno;

  const bool top = &source == sourceTopDirectory;
  if (found != files::SearchResult::Found) {
    search.close();
    if (found != files::SearchResult::NoMatch)
      return {top ? walkFailed(searchError, source.path())
                  : walkFailedBelow(searchError, source.path())};
    if (mode != JobMode::Tree) return {};
    return convertSubdirectories(source, target, pattern, outputNames);
  }

  bool converted = false;
  while (found == files::SearchResult::Found) {
    // Another job's output being written is no input of this one.
    if (entry.kind == files::EntryKind::File && !files::isTemporaryName(entry.name.c_str())) {
      std::string targetName;
      if (!outputName(source, outputNames, entry.name, targetName))
        return {StepResult::Failed, converted};
      const std::string sourcePath = source.path() + entry.name;
      const std::string targetPath = target.path() + targetName;
      const int refused = refusal != 0 || fresh ? refusal : refusalForFile(targetPath, pattern);
      channel.setGoingOn(keepGoing);
      const StepResult r = fileConverter.convert(
          fileConverter.context, {sourcePath.c_str(), &source, entry.name.c_str()},
          {targetPath.c_str(), &target, targetName.c_str(), hidden}, refused);
      channel.setGoingOn(false);
      // A file that failed in a walk that keeps going has been told; the walk goes on.
      if (r == StepResult::Done) {
        converted = true;
        // A stopped job's window is already at rest; the walk goes on to its next stop check.
        if (!channel.stopRequested()) channel.resetProgress();
      } else if (r != StepResult::Failed || !keepGoing) {
        return {r, converted};
      }
    }
    channel.gate();
    found = search.next(entry);
  }
  const int endError = errno;
  search.close();

  if (found != files::SearchResult::NoMoreEntries)
    return {top ? walkFailed(endError, source.path()) : walkFailedBelow(endError, source.path()),
            true};
  if (mode == JobMode::Tree)
    return {convertSubdirectories(source, target, pattern, outputNames).step, true};
  return {StepResult::Done, true};
}

WalkResult Walk::convertSubdirectories(files::Directory& source, files::Directory& target,
                                       const std::string& pattern, OutputNames& outputNames) {
  // The subdirectories are listed first and walked once the listing is closed, each opened
  // then by its name in the directory held open, where a link put in its place meanwhile is
  // refused by the open itself.
  std::vector<std::string> names;
  files::SearchResult found;
  int listError = 0;
  {
    files::Search search;
    files::DirectoryEntry entry;
    channel.gate();
    found = search.first(source, "*.*", entry);
    if (found == files::SearchResult::NoMatch) return {};
    while (found == files::SearchResult::Found) {
      // Another job's output directory being filled is no source of this one.
      if (entry.kind == files::EntryKind::Directory && !isDotEntry(entry.name) &&
          !files::isTemporaryName(entry.name.c_str()))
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
    std::string targetName;
    if (!outputName(source, outputNames, name, targetName))
      return {StepResult::Failed, result.inUse};
    const WalkResult sub = convertSubdirectory(source, target, name, targetName, pattern);
    result.inUse = result.inUse || sub.inUse;
    if (sub.step != StepResult::Done) return {sub.step, result.inUse};
  }
  if (found != files::SearchResult::NoMoreEntries)
    result.step = &source == sourceTopDirectory ? walkFailed(listError, source.path())
                                                : walkFailedBelow(listError, source.path());
  return result;
}

WalkResult Walk::convertSubdirectory(files::Directory& source, files::Directory& target,
                                     const std::string& name, const std::string& targetName,
                                     const std::string& pattern) {
  files::Directory subSource;
  channel.gate();
  if (!files::openSubdirectory(source, name.c_str(), subSource))
    return {walkFailedBelow(errno, source.path() + name + files::kSeparator)};
  // The job's own output, inside its source, is never walked into.
  if (subSource.id() == outputRoot) return {};
  files::FileAttributes attributes;
  files::attributesOf(subSource.handle(), attributes);

  const std::string targetPath = target.path() + targetName + files::kSeparator;
  channel.gate();
  // A new output directory is filled under a temporary name and takes its own once the walk is
  // done in it, so that its files need no temporary names of their own; where the system
  // cannot, or the name is taken, it is made (or found) under its name.
  std::string temporary;
  const bool hidden = !files::isEntry(target, targetName.c_str()) &&
                      files::createTemporaryDirectory(target, attributes.permissions, temporary);
  const files::DirectoryResult made =
      hidden ? files::DirectoryResult::Created
             : files::createDirectory(target, targetName.c_str(), attributes.permissions);
  if (made == files::DirectoryResult::Failed) return {walkFailedBelow(errno, targetPath)};
  const bool created = made == files::DirectoryResult::Created;
  // A link met in the output, there before or put there since, could lead anywhere: the open
  // refuses it before anything is written below it.
  files::Directory subTarget;
  WalkResult result;
  if (!files::openSubdirectory(target, hidden ? temporary.c_str() : targetName.c_str(), subTarget,
                               targetName.c_str())) {
    result.step = walkFailedBelow(errno, targetPath);
  } else {
    files::setAside(source);
    files::setAside(target);
    result = walkIn(subSource, subTarget, created, pattern, hidden);
    // Back up by ".." from where the walk is, which must lead to the directories it left.
    if (!files::takeBack(source, subSource) || !files::takeBack(target, subTarget)) {
      const int error = errno;
      const bool sourceBack = source.handle() != files::kNoFile;
      if (result.step == StepResult::Done)
        result.step = walkFailed(error, sourceBack ? target.path() : source.path());
      return result;
    }
  }
  if (!created) return result;
  if (hidden && result.inUse) {
    channel.gate();
    if (!files::nameDirectory(target, temporary, targetName.c_str(), subTarget)) {
      const int error = errno;
      return {result.step == StepResult::Done ? walkFailedBelow(error, targetPath) : result.step,
              result.inUse};
    }
  }
  finishDirectory(subTarget, result.inUse, attributes, &target,
                  hidden ? temporary.c_str() : targetName.c_str());
  return result;
}

}  // namespace halvic
