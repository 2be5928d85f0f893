// Directories over POSIX: made, removed, held open for a walk that no link can divert, and the
// ids, times and permissions that the walk compares and keeps.

#include "platform/files.h"
#include "platform/files_posix.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvic::files {

DirectoryResult createDirectory(const char* path, std::uint32_t permissions) {
  if (!pathFits(path)) return DirectoryResult::Failed;
  if (::mkdir(path, (permissions | S_IRWXU) & 0777) == 0) return DirectoryResult::Created;
  return errno == EEXIST ? DirectoryResult::AlreadyExists : DirectoryResult::Failed;
}

bool removeDirectory(const char* path) { return pathFits(path) && ::rmdir(path) == 0; }

bool isSymbolicLink(const char* path) {
  if (!pathFits(path)) return false;
  // A trailing "/" would make lstat look at what a link leads to.
  std::string entry = path;
  while (entry.size() > 1 && entry.back() == '/') entry.pop_back();
  struct stat st;
  return ::lstat(entry.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

FileId idOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// A handle on a directory that only names it: no read permission is needed to climb past it.
File openDirectoryPath(File at, const char* path) {
  return ::openat(at, path, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

namespace {

ClimbResult climbFailed(File dir) {
  giveUp(dir, errno);
  return ClimbResult::Failed;
}

}  // namespace

bool sizeAt(const char* path, std::uint64_t& size) {
  struct stat st;
  return pathFits(path) && ::stat(path, &st) == 0 && regularSize(st, size);
}

bool identify(const char* path, FileId& id) {
  if (!pathFits(path)) return false;
  struct stat st;
  if (::stat(path, &st) != 0) return false;
  id = idOf(st);
  return true;
}

namespace {

ClimbResult climbFrom(File dir, const FileId& first, const FileId& second) {
  struct stat st;
  if (::fstat(dir, &st) != 0) return climbFailed(dir);
  FileId here = idOf(st);
  for (;;) {
    if (here == first || here == second) {
      ::close(dir);
      return here == first ? ClimbResult::First : ClimbResult::Second;
    }
    const File parent = openDirectoryPath(dir, "..");
    if (parent == kNoFile) return climbFailed(dir);
    ::close(dir);
    dir = parent;
    if (::fstat(dir, &st) != 0) return climbFailed(dir);
    if (idOf(st) == here) {
      ::close(dir);
      return ClimbResult::Neither;
    }
    here = idOf(st);
  }
}

}  // namespace

ClimbResult climbTowards(const char* start, const FileId& first, const FileId& second) {
  if (!pathFits(start)) return ClimbResult::Failed;
  const File dir = openDirectoryPath(AT_FDCWD, start);
  if (dir == kNoFile) return ClimbResult::Failed;
  return climbFrom(dir, first, second);
}

// --- Directories held open -------------------------------------------------------------------

namespace {

// A directory that may be written in but not listed is still held, by a handle that only
// names it; the calls made relative to it need no more.
File openDirectoryAt(int at, const char* path, int extra) {
  const int flags = O_DIRECTORY | O_CLOEXEC | extra;
  File fd = ::openat(at, path, O_RDONLY | flags);
  if (fd == kNoFile && errno == EACCES) fd = ::openat(at, path, O_PATH | flags);
  return fd;
}

std::string withSeparator(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

}  // namespace

void Directory::close() {
  if (handle_ != kNoFile) {
    const int saved = errno;
    ::close(handle_);
    errno = saved;
  }
  handle_ = kNoFile;
  open_ = false;
}

bool openDirectory(const char* path, Directory& dir) {
  dir.close();
  if (!pathFits(path)) return false;
  const File fd = openDirectoryAt(AT_FDCWD, path, 0);
  if (fd == kNoFile) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0) return giveUp(fd, errno) != kNoFile;
  dir.handle_ = fd;
  dir.open_ = true;
  dir.path_ = withSeparator(path);
  dir.id_ = idOf(st);
  return true;
}

bool openSubdirectory(const Directory& parent, const char* name, Directory& dir,
                      const char* shownName) {
  dir.close();
  const std::string path = parent.path() + (shownName != nullptr ? shownName : name) + '/';
  if (!pathFits(path.c_str())) return false;
  // O_NOFOLLOW: a link in the directory's place fails this very open (ELOOP), so none can be
  // put there between a look at the entry and the open.
  const File fd = openDirectoryAt(parent.handle(), name, O_NOFOLLOW);
  if (fd == kNoFile) {
    // Linux tells a link refused so as ENOTDIR; a look after the failed open names it.
    if (errno == ENOTDIR) {
      struct stat st;
      const bool link =
          ::fstatat(parent.handle(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      errno = link ? ELOOP : ENOTDIR;
    }
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) return giveUp(fd, errno) != kNoFile;
  dir.handle_ = fd;
  dir.open_ = true;
  dir.path_ = path;
  dir.id_ = idOf(st);
  return true;
}

bool setAside(Directory& dir) {
  if (dir.handle_ != kNoFile) ::close(dir.handle_);
  dir.handle_ = kNoFile;
  return true;
}

bool takeBack(Directory& dir, const Directory& child) {
  if (dir.handle_ != kNoFile) return true;
  // ".." is never a link: it is the directory that holds the child now, wherever that is.
  const File fd = openDirectoryAt(child.handle(), "..", 0);
  if (fd == kNoFile) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0) return giveUp(fd, errno) != kNoFile;
  if (idOf(st) != dir.id_) return giveUp(fd, EXDEV) != kNoFile;
  dir.handle_ = fd;
  return true;
}

ClimbResult climbTowards(const Directory& start, const FileId& first, const FileId& second) {
  const File dir = openDirectoryPath(start.handle(), ".");
  if (dir == kNoFile) return ClimbResult::Failed;
  return climbFrom(dir, first, second);
}

DirectoryResult createDirectory(const Directory& parent, const char* name,
                                std::uint32_t permissions) {
  if (!pathFits((parent.path() + name).c_str())) return DirectoryResult::Failed;
  if (::mkdirat(parent.handle(), name, (permissions | S_IRWXU) & 0777) == 0)
    return DirectoryResult::Created;
  return errno == EEXIST ? DirectoryResult::AlreadyExists : DirectoryResult::Failed;
}

bool removeDirectory(const Directory& parent, const char* name) {
  return ::unlinkat(parent.handle(), name, AT_REMOVEDIR) == 0;
}

bool isEntry(const Directory& parent, const char* name) {
  struct stat st;
  const int saved = errno;
  const bool there = ::fstatat(parent.handle(), name, &st, AT_SYMLINK_NOFOLLOW) == 0;
  errno = saved;
  return there;
}


bool createTemporaryDirectory(const Directory& parent, std::uint32_t permissions,
                              std::string& temporary) {
  for (int attempt = 0;; ++attempt) {
    temporary = temporaryName();
    if (::mkdirat(parent.handle(), temporary.c_str(), (permissions | S_IRWXU) & 0777) == 0)
      return true;
    if (errno != EEXIST || attempt == 100) return false;
  }
}

bool nameDirectory(const Directory& parent, const std::string& temporary, const char* name,
                   const Directory& dir) {
  struct stat st;
  if (::fstatat(parent.handle(), temporary.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISDIR(st.st_mode) || idOf(st) != dir.id()) {
    errno = ENOENT;
    return false;
  }
  return ::renameat2(parent.handle(), temporary.c_str(), parent.handle(), name,
                     RENAME_NOREPLACE) == 0;
}

File openForReading(const Directory& parent, const char* name) {
  if (!pathFits((parent.path() + name).c_str())) return kNoFile;
  return openInputAt(parent.handle(), name);
}

bool attributesOf(File file, FileAttributes& attributes) {
  struct stat st;
  if (::fstat(file, &st) != 0) return false;
  attributes.regular = S_ISREG(st.st_mode);
  attributes.size = attributes.regular ? static_cast<std::uint64_t>(st.st_size) : 0;
  attributes.permissions = static_cast<std::uint32_t>(st.st_mode & 0777);
  attributes.modifiedSeconds = st.st_mtim.tv_sec;
  attributes.modifiedNanoseconds = static_cast<std::int32_t>(st.st_mtim.tv_nsec);
  attributes.accessedSeconds = st.st_atim.tv_sec;
  attributes.accessedNanoseconds = static_cast<std::int32_t>(st.st_atim.tv_nsec);
  attributes.timesKnown = true;
  return true;
}

namespace {

bool setTimes(int at, const char* name, const FileAttributes& attributes) {
  if (!attributes.timesKnown) return true;
  timespec times[2];
  times[0].tv_sec = attributes.accessedSeconds;
  times[0].tv_nsec = attributes.accessedNanoseconds;
  times[1].tv_sec = attributes.modifiedSeconds;
  times[1].tv_nsec = attributes.modifiedNanoseconds;
  return name == nullptr ? ::futimens(at, times) == 0 : ::utimensat(at, name, times, 0) == 0;
}

}  // namespace

bool keepTimes(File file, const FileAttributes& attributes) {
  return setTimes(file, nullptr, attributes);
}

bool keepTimes(const Directory& dir, const FileAttributes& attributes) {
  // Through the link /proc keeps for each descriptor, for one that only names the directory.
  const std::string self = "/proc/self/fd/" + std::to_string(dir.handle());
  return setTimes(dir.handle(), nullptr, attributes) ||
         (errno == EBADF && setTimes(AT_FDCWD, self.c_str(), attributes));
}

bool keepPermissions(const Directory& dir, std::uint32_t permissions) {
  struct stat st;
  if (::fstat(dir.handle(), &st) != 0) return false;
  // Made with the owner's bits added, less the umask: what it has now, less what the source
  // lacks, is the source's bits less the umask.
  const mode_t now = st.st_mode & 0777;
  const mode_t meant = now & permissions;
  if (meant == now) return true;
  if (::fchmod(dir.handle(), meant) == 0) return true;
  const std::string self = "/proc/self/fd/" + std::to_string(dir.handle());
  return errno == EBADF && ::chmod(self.c_str(), meant) == 0;
}

}  // namespace halvic::files
