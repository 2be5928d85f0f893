// Outputs written whole over POSIX: a temporary file (or one of no name) beside the target,
// renamed over it only once every byte is written and the file closed.

#include "platform/files.h"
#include "platform/files_posix.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace halvic::files {

namespace {

std::uint64_t processSeed() {
  std::uint64_t seed = 0;
  if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != sizeof seed)
    seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return seed ^ (static_cast<std::uint64_t>(::getpid()) << 40);
}

}  // namespace

// A name no other output has: the prefix, then letters from a seed taken once a process and
// counted on; a name taken all the same is tried again.
std::string temporaryName() {
  static const std::uint64_t seed = processSeed();
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t random = seed + counter.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ull;
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = kTemporaryPrefix;
  for (int i = 0; i < 12; ++i, random /= 36) name += kLetters[random % 36];
  return name;
}

namespace {

// A file of no name is linked in by its descriptor where the system lets this process
// (AT_EMPTY_PATH), else through /proc's link to the descriptor, which needs no privilege but
// costs a walk through /proc.
bool canLinkUnnamed() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

std::string descriptorLink(File file) { return "/proc/self/fd/" + std::to_string(file); }

bool linkUnnamed(File file, int at, const char* name) {
  static std::atomic<bool> byDescriptor{true};
  if (byDescriptor.load(std::memory_order_relaxed)) {
    if (::linkat(file, "", at, name, AT_EMPTY_PATH) == 0) return true;
    if (errno != EPERM && errno != ENOENT && errno != EINVAL) return false;
    byDescriptor.store(false, std::memory_order_relaxed);
  }
  return ::linkat(AT_FDCWD, descriptorLink(file).c_str(), at, name, AT_SYMLINK_FOLLOW) == 0;
}

// Opens a new temporary file, or links the unnamed `out.file` to a new temporary name.
bool openTemporary(int at, std::uint32_t permissions, Output& out) {
  for (int attempt = 0;; ++attempt) {
    std::string temporary = temporaryName();
    const bool made =
        out.unnamed ? linkUnnamed(out.file, at, temporary.c_str())
                    : (out.file = ::openat(at, temporary.c_str(),
                                           O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                                           static_cast<mode_t>(permissions & 0777))) != kNoFile;
    if (made) {
      out.temporary = std::move(temporary);
      return true;
    }
    if (errno != EEXIST || attempt == 100) return false;
  }
}

void releaseOutput(Output& out) {
  const int saved = errno;
  if (out.guard != kNoFile) ::close(out.guard);
  if (out.ownsDirectory && out.directory != kNoFile) ::close(out.directory);
  out.guard = kNoFile;
  out.directory = kNoFile;
  out.ownsDirectory = false;
  out.temporary.clear();
  out.unnamed = false;
  out.inPlace = false;
  errno = saved;
}

bool failOutput(Output& out, int error) {
  discardOutput(out);
  errno = error;
  return false;
}

// The temporary file of a whole output in `out.directory`, made with `permissions` less the
// umask and locked as an output is.
// openTemporary, and failOutput when it fails.
bool createTemporaryAt(int at, std::uint32_t permissions, Output& out) {
  // No lock: nobody else opens a temporary file, and it is closed before it takes its name.
  return openTemporary(at, permissions, out) || failOutput(out, errno);
}

// The entry `name` of the directory `at` as an output. `path` is what the user named, for an
// output that is not a regular file, which is then opened as createForWriting opens it.
bool createOutputAt(int at, bool ownsDirectory, const char* name, const char* path,
                    FinalLink finalLink, std::uint32_t permissions, Output& out,
                    bool inTemporaryDirectory = false) {
  out = Output{};
  out.directory = at;
  out.ownsDirectory = ownsDirectory;
  out.target = name;
  if (*name == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
    return failOutput(out, EISDIR);
  struct stat st;
  if (inTemporaryDirectory) {
    out.file = ::openat(at, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                        static_cast<mode_t>(permissions & 0777));
    if (out.file == kNoFile) return failOutput(out, errno);
    out.inPlace = true;
    return true;
  }
  if (::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return failOutput(out, ELOOP);
    if (S_ISDIR(st.st_mode)) return failOutput(out, EISDIR);
    if (!S_ISREG(st.st_mode)) {
      // A FIFO, a device: its bytes go straight to it.
      const File file =
          path != nullptr ? createForWriting(path, finalLink)
                          : ::openat(at, name, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
      releaseOutput(out);
      out.file = file;
      return file != kNoFile;
    }
    // The older output is held as createForWriting would hold it, written to by nobody: one
    // that this process reads, one that another holds, one that may not be written is refused
    // before anything is made.
    out.guard = ::openat(at, name, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (out.guard == kNoFile) return failOutput(out, errno);
    if (::fstat(out.guard, &st) != 0) return failOutput(out, errno);
    if (!S_ISREG(st.st_mode)) return failOutput(out, EAGAIN);  // changed since the look
    if (isOpenInput(st) || !lockUnlessBusy(out.guard, true, LOCK_EX))
      return failOutput(out, EBUSY);
  } else if (errno != ENOENT) {
    return failOutput(out, errno);
  }
  // Nothing there: a file of no name, which the commit links in, costs one entry of the
  // directory instead of two, and a kill leaves nothing of it.
  if (out.guard == kNoFile && canLinkUnnamed()) {
    const File file = ::openat(at, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC | O_NOCTTY,
                               static_cast<mode_t>(permissions & 0777));
    if (file != kNoFile) {
      out.file = file;
      out.unnamed = true;
      return true;
    }
  }
  return createTemporaryAt(at, permissions, out);
}

}  // namespace

bool createOutput(const char* path, FinalLink finalLink, std::uint32_t permissions,
                  Output& out) {
  out = Output{};
  if (!pathFits(path)) return false;
  // What is there by that name, links followed as the system follows them (/dev/stdout, a
  // descriptor's link in /proc): a pipe, a FIFO or a device is written directly.
  struct stat st;
  if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    out.file = createForWriting(path, finalLink);
    return out.file != kNoFile;
  }
  std::string real = path;
  // A link the user names leads to the file to replace; so does a chain of them.
  for (int hops = 0; finalLink == FinalLink::Follow; ++hops) {
    if (::lstat(real.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    if (hops == 40) {
      errno = ELOOP;
      return false;
    }
    std::string to(PATH_MAX, '\0');
    const ssize_t n = ::readlink(real.c_str(), to.data(), to.size());
    if (n < 0 || static_cast<std::size_t>(n) >= to.size()) return false;
    to.resize(static_cast<std::size_t>(n));
    const std::size_t slash = real.rfind('/');
    real = to.front() == '/' || slash == std::string::npos ? to : real.substr(0, slash + 1) + to;
    if (!pathFits(real.c_str())) return false;
  }
  const std::size_t slash = real.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : real.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? real : real.substr(slash + 1);
  const File at = openDirectoryPath(AT_FDCWD, directory.c_str());
  if (at == kNoFile) return false;
  return createOutputAt(at, true, name.c_str(), path, finalLink, permissions, out);
}

bool createOutput(const Directory& parent, const char* name, std::uint32_t permissions,
                  Output& out, bool inTemporaryDirectory) {
  out = Output{};
  if (!pathFits((parent.path() + name).c_str())) return false;
  return createOutputAt(parent.handle(), false, name, nullptr, FinalLink::Refuse, permissions,
                        out, inTemporaryDirectory);
}

bool createInPlace(const char* path, const std::string& backupSuffix, Output& out) {
  out = Output{};
  if (!pathFits(path)) return false;
  const std::string text = path;
  const std::size_t slash = text.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : text.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  if (!pathFits((text + backupSuffix).c_str())) return false;
  out.directory = openDirectoryPath(AT_FDCWD, directory.c_str());
  if (out.directory == kNoFile) return false;
  out.ownsDirectory = true;
  out.target = name;
  struct stat st;
  if (::fstatat(out.directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return failOutput(out, errno);
  if (S_ISLNK(st.st_mode)) return failOutput(out, ELOOP);
  if (S_ISDIR(st.st_mode)) return failOutput(out, EISDIR);
  if (!S_ISREG(st.st_mode)) return failOutput(out, EINVAL);
  if (!createTemporaryAt(out.directory, st.st_mode & 0777, out)) return false;
  // The owner first: a change of owner may clear bits that the mode then gives back. Where the
  // user may not give the file's owner (not root), its group may still be theirs to give.
  if (::fchown(out.file, st.st_uid, st.st_gid) != 0) (void)!::fchown(out.file, -1, st.st_gid);
  if (::fchmod(out.file, st.st_mode & 0777) != 0) return failOutput(out, errno);
  if (!backupSuffix.empty()) out.backup = name + backupSuffix;
  return true;
}

bool commitOutput(Output& out, bool (*close)(File)) {
  bool linked = false;
  struct stat st {};
  if (out.unnamed) {
    if (::fstat(out.file, &st) != 0) return failOutput(out, errno);
    linked = linkUnnamed(out.file, out.directory, out.target.c_str());
    // Made meanwhile: given a temporary name and renamed over it, as over an older output.
    if (!linked && (errno != EEXIST || !openTemporary(out.directory, 0, out)))
      return failOutput(out, errno);
  }
  const File file = out.file;
  out.file = kNoFile;
  if (file != kNoFile && !close(file)) {
    const int error = errno;
    struct stat now {};
    // Linked already: taken back, unless someone has put another file there since.
    if (linked && ::fstatat(out.directory, out.target.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == st.st_dev && now.st_ino == st.st_ino)
      ::unlinkat(out.directory, out.target.c_str(), 0);
    return failOutput(out, error);
  }
  if (!out.backup.empty()) {
    // A second name for the file as it is, put over an older backup in one step.
    const std::string second = temporaryName();
    if (::linkat(out.directory, out.target.c_str(), out.directory, second.c_str(), 0) != 0)
      return failOutput(out, errno);
    if (::renameat(out.directory, second.c_str(), out.directory, out.backup.c_str()) != 0) {
      const int error = errno;
      ::unlinkat(out.directory, second.c_str(), 0);
      return failOutput(out, error);
    }
  }
  // The file is closed; the rename over the older output is the one step in which it changes.
  if (!out.temporary.empty() &&
      ::renameat(out.directory, out.temporary.c_str(), out.directory, out.target.c_str()) != 0)
    return failOutput(out, errno);
  releaseOutput(out);
  return true;
}

bool flushFile(File file) { return ::fsync(file) == 0; }

void discardOutput(Output& out) {
  const int saved = errno;
  if (out.file != kNoFile) ::close(out.file);
  out.file = kNoFile;
  if (!out.temporary.empty()) ::unlinkat(out.directory, out.temporary.c_str(), 0);
  if (out.inPlace) ::unlinkat(out.directory, out.target.c_str(), 0);
  releaseOutput(out);
  errno = saved;
}

}  // namespace halvic::files
