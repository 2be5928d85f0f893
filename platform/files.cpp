#include "platform/files.h"
#include "platform/wildcard.h"
#include "text/fold.h"
#include "text/utf8.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace halvic::files {

namespace {

// The inputs this process holds open, by device and inode, so that no spelling of a path, and
// no link, can make an output overwrite one.
struct OpenInput {
  File file;
  dev_t device;
  ino_t inode;
};

std::mutex registryMutex;
std::vector<OpenInput> openInputs;

void rememberInput(File file, const struct stat& st) {
  std::lock_guard lock(registryMutex);
  openInputs.push_back({file, st.st_dev, st.st_ino});
}

void forgetInput(File file) {
  std::lock_guard lock(registryMutex);
  std::erase_if(openInputs, [file](const OpenInput& input) { return input.file == file; });
}

bool isOpenInput(const struct stat& st) {
  std::lock_guard lock(registryMutex);
  return std::any_of(openInputs.begin(), openInputs.end(), [&st](const OpenInput& input) {
    return input.device == st.st_dev && input.inode == st.st_ino;
  });
}

bool pathFits(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return false;
  }
  if (std::strlen(path) >= pathLimit()) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

// Closes a descriptor that failed a later step, keeping the error of that step.
File giveUp(File file, int error) {
  ::close(file);
  errno = error;
  return kNoFile;
}

// Halvic processes guard each other's files as share modes would: an open input holds a shared
// lock, an output an exclusive one taken before anything is cut, each for as long as it is
// open. False (EBUSY) only when another open of the file holds a lock in the way. Only regular
// files are locked: a device or a FIFO has no content to lose and may serve many jobs at once.
// A file system without these locks (ENOLCK, EINVAL) leaves the guard to each process alone.
bool lockUnlessBusy(File file, bool regular, int operation) {
  if (!regular) return true;
  int result;
  do {
    result = ::flock(file, operation | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0 || errno != EWOULDBLOCK) return true;
  errno = EBUSY;
  return false;
}

// Opened with O_NONBLOCK so that a FIFO never holds the open; reads and writes block as usual.
// F_SETFL sets only the status flags and ignores the rest, so the flags the file was opened
// with serve without asking for them first.
bool clearNonBlocking(File file, int openFlags) {
  return ::fcntl(file, F_SETFL, openFlags & ~O_NONBLOCK) != -1;
}

// --- Name matching --------------------------------------------------------------------------

// A name is matched character by character, a character being one UTF-8 sequence. A byte that
// does not start a valid sequence counts as one character of its own, distinct from any letter.
constexpr char32_t kStrayByte = 0x110000;

// Reads one character from `p` (not past `end`) and advances `p`.
char32_t nextCharacter(const unsigned char*& p, const unsigned char* end) {
  char32_t c = 0;
  const std::size_t length = utf8::decode(
      std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)), c);
  if (length == 0) return kStrayByte + *p++;
  p += length;
  return c;
}

std::u32string foldedCharacters(const char* text) {
  std::u32string result;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + std::strlen(text);
  while (p < end) result.push_back(utf8::foldCase(nextCharacter(p, end)));
  return result;
}

}  // namespace

std::size_t pathLimit() { return PATH_MAX; }

namespace {

File openInputAt(int at, const char* path) {
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  const File file = ::openat(at, path, flags);
  if (file == kNoFile) return kNoFile;
  struct stat st;
  if (::fstat(file, &st) != 0) return giveUp(file, errno);
  if (S_ISDIR(st.st_mode)) return giveUp(file, EISDIR);
  if (!lockUnlessBusy(file, S_ISREG(st.st_mode), LOCK_SH)) return giveUp(file, EBUSY);
  if (!clearNonBlocking(file, flags)) return giveUp(file, errno);
  rememberInput(file, st);
  return file;
}

}  // namespace

File openForReading(const char* path) {
  if (!pathFits(path)) return kNoFile;
  return openInputAt(AT_FDCWD, path);
}

File createForWriting(const char* path, FinalLink finalLink) {
  if (!pathFits(path)) return kNoFile;
  // A name that is not there yet becomes a new, empty regular file: no open input (whose inode
  // could not have been reused), no FIFO, nothing to cut, so it is opened blocking and needs no
  // look at what it is. O_EXCL takes nothing that is there already, a link included (which
  // is left untouched); all of that, and every failure, goes the way below, as before.
  const File fresh = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fresh != kNoFile)
    return lockUnlessBusy(fresh, true, LOCK_EX) ? fresh : giveUp(fresh, EBUSY);

  // No O_TRUNC: the file may be an open input under another name, and must then stay whole.
  // O_NOFOLLOW refuses a link in the same call that opens, so none can be put in between.
  const int noFollow = finalLink == FinalLink::Refuse ? O_NOFOLLOW : 0;
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | noFollow;
  const File file = ::open(path, flags, 0666);
  if (file == kNoFile) return kNoFile;
  struct stat st;
  if (::fstat(file, &st) != 0) return giveUp(file, errno);
  const bool regular = S_ISREG(st.st_mode);
  if (isOpenInput(st) || !lockUnlessBusy(file, regular, LOCK_EX)) return giveUp(file, EBUSY);
  // Only a regular file has a length to cut; a device such as /dev/full is written as it is.
  // An empty one is left alone: on ext4 even a truncation to no change costs a journal entry.
  if (regular && st.st_size != 0 && ::ftruncate(file, 0) != 0) return giveUp(file, errno);
  if (regular && !clearNonBlocking(file, flags)) return giveUp(file, errno);
  return file;
}

bool isFifo(const char* path) {
  const int saved = errno;
  struct stat st;
  const bool fifo = pathFits(path) && ::stat(path, &st) == 0 && S_ISFIFO(st.st_mode);
  errno = saved;
  return fifo;
}

namespace {

// The size of what `st` describes when it is a regular file; false with EINVAL otherwise.
bool regularSize(const struct stat& st, std::uint64_t& size) {
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

}  // namespace

bool fileSize(File file, std::uint64_t& size) {
  struct stat st;
  return ::fstat(file, &st) == 0 && regularSize(st, size);
}

void growPipe(File file, std::size_t bytes) {
#ifdef F_SETPIPE_SZ
  const int saved = errno;
  struct stat st;
  if (::fstat(file, &st) == 0 && S_ISFIFO(st.st_mode)) {
    // Above the limit of /proc/sys/fs/pipe-max-size an ordinary user is refused (EPERM) and
    // a busy user's pipes may be too (ENOMEM): each half down to the default is tried.
    for (std::size_t size = bytes; size >= 65536; size /= 2) {
      const int got = ::fcntl(file, F_GETPIPE_SZ);
      if (got >= 0 && static_cast<std::size_t>(got) >= size) break;
      if (::fcntl(file, F_SETPIPE_SZ, static_cast<int>(size)) >= 0) break;
    }
  }
  errno = saved;
#else
  (void)file;
  (void)bytes;
#endif
}

void reserveRoom(File file, std::uint64_t bytes) {
  const int saved = errno;
  if (bytes > 0 && bytes <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    (void)::fallocate(file, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
  errno = saved;
}

void releaseRoom(File file) {
  // Cutting a regular file at its own size frees the blocks past its end and changes nothing
  // else.
  const int saved = errno;
  struct stat st;
  // A failure leaves the blocks taken; the file itself is whole either way.
  if (::fstat(file, &st) == 0 && S_ISREG(st.st_mode)) (void)!::ftruncate(file, st.st_size);
  errno = saved;
}

namespace {

bool isRegular(File file) {
  struct stat st;
  if (::fstat(file, &st) != 0) return false;
  if (S_ISREG(st.st_mode)) return true;
  errno = ESPIPE;
  return false;
}

}  // namespace

bool filePosition(File file, std::uint64_t& offset) {
  if (!isRegular(file)) return false;
  const off_t at = ::lseek(file, 0, SEEK_CUR);
  if (at < 0) return false;
  offset = static_cast<std::uint64_t>(at);
  return true;
}

bool seekFile(File file, std::uint64_t offset) {
  return isRegular(file) && ::lseek(file, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::int64_t readFile(File file, void* buffer, std::size_t count) {
  std::int64_t n;
  do {
    n = readFileOnce(file, buffer, count);
  } while (n < 0 && errno == EINTR);
  return n;
}

std::int64_t writeFile(File file, const void* buffer, std::size_t count) {
  std::int64_t n;
  do {
    n = writeFileOnce(file, buffer, count);
  } while (n < 0 && errno == EINTR);
  return n;
}

std::int64_t readFileOnce(File file, void* buffer, std::size_t count) {
  return ::read(file, buffer, count);
}

std::int64_t writeFileOnce(File file, const void* buffer, std::size_t count) {
  return ::write(file, buffer, count);
}

void reportWriteSignalsAsErrors() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

bool closeFile(File file) {
  if (file == kNoFile) return true;
  const int saved = errno;
  forgetInput(file);
  // Never retried: on this platform the descriptor is gone even when the close fails.
  if (::close(file) != 0) return false;
  errno = saved;
  return true;
}

File openWake() { return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

void raiseWake(File wake) {
  if (wake == kNoFile) return;
  const std::uint64_t one = 1;
  const int saved = errno;
  // The count could only fill up after 2^64 - 2 raises; readable either way.
  [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
  errno = saved;
}

void lowerWake(File wake) {
  if (wake == kNoFile) return;
  std::uint64_t count;
  const int saved = errno;
  [[maybe_unused]] const ssize_t n = ::read(wake, &count, sizeof count);
  errno = saved;
}

namespace {

// A pipe with room takes this much from a blocking write without waiting.
static_assert(kWritableRoom <= PIPE_BUF);

WaitResult waitUntilReady(File file, short events, File wake, int milliseconds) {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
  pollfd fds[2] = {{file, events, 0}, {wake, POLLIN, 0}};
  const nfds_t count = wake == kNoFile ? 1 : 2;
  for (;;) {
    int timeout = -1;
    if (milliseconds >= 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
      timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
    }
    const int ready = ::poll(fds, count, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return WaitResult::Failed;
    if (ready == 0) return WaitResult::TimedOut;
    const bool woken = count == 2 && (fds[1].revents & POLLIN);
    if (woken) return WaitResult::Woken;
    if ((fds[0].revents | (count == 2 ? fds[1].revents : 0)) & POLLNVAL) {
      errno = EBADF;
      return WaitResult::Failed;
    }
    if (fds[0].revents != 0) return WaitResult::Ready;
  }
}

}  // namespace

WaitResult waitUntilWritable(File file, File wake, int milliseconds) {
  return waitUntilReady(file, POLLOUT, wake, milliseconds);
}

WaitResult waitUntilReadable(File file, File wake, int milliseconds) {
  return waitUntilReady(file, POLLIN, wake, milliseconds);
}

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

namespace {

FileId idOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// A handle on a directory that only names it: no read permission is needed to climb past it.
File openDirectoryPath(File at, const char* path) {
  return ::openat(at, path, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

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

namespace {

bool matchesFolded(std::u32string_view pattern, const char* name) {
  const std::u32string n = foldedCharacters(name);
  return wildcard::matchName(pattern, std::u32string_view(n));
}

}  // namespace

std::string systemReason(int error) { return std::strerror(error); }

bool matchesPattern(const char* pattern, const char* name) {
  return matchesFolded(foldedCharacters(pattern), name);
}

Search::~Search() { close(); }

void Search::close() {
  if (dir_ != nullptr) {
    const int saved = errno;
    ::closedir(dir_);
    errno = saved;
    dir_ = nullptr;
  }
}

SearchResult Search::first(const char* directory, const char* pattern, DirectoryEntry& entry) {
  close();
  if (!pathFits(directory) || !pathFits(pattern)) return SearchResult::Failed;
  if (std::strlen(directory) + std::strlen(pattern) >= pathLimit()) {
    errno = ENAMETOOLONG;
    return SearchResult::Failed;
  }
  // opendir opens with O_CLOEXEC and O_DIRECTORY: a file named as the directory is ENOTDIR.
  dir_ = ::opendir(directory);
  if (dir_ == nullptr) return SearchResult::Failed;
  return begin(pattern, entry);
}

SearchResult Search::first(const Directory& directory, const char* pattern,
                          DirectoryEntry& entry) {
  close();
  if (!pathFits(pattern)) return SearchResult::Failed;
  if (directory.path().size() + std::strlen(pattern) >= pathLimit()) {
    errno = ENAMETOOLONG;
    return SearchResult::Failed;
  }
  // A listing of its own, so that the directory's descriptor is neither moved nor closed by it.
  const int fd = ::openat(directory.handle(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return SearchResult::Failed;
  dir_ = ::fdopendir(fd);
  if (dir_ == nullptr) {
    giveUp(fd, errno);
    return SearchResult::Failed;
  }
  return begin(pattern, entry);
}

SearchResult Search::begin(const char* pattern, DirectoryEntry& entry) {
  pattern_ = foldedCharacters(pattern);
  const SearchResult result = advance(entry);
  if (result == SearchResult::NoMoreEntries) {
    errno = ENOENT;
    return SearchResult::NoMatch;
  }
  return result;
}

SearchResult Search::next(DirectoryEntry& entry) {
  if (dir_ == nullptr) {
    errno = EBADF;
    return SearchResult::Failed;
  }
  return advance(entry);
}

SearchResult Search::advance(DirectoryEntry& entry) {
  for (;;) {
    errno = 0;
    const struct dirent* found = ::readdir(dir_);
    if (found == nullptr) return errno == 0 ? SearchResult::NoMoreEntries : SearchResult::Failed;
    if (!matchesFolded(pattern_, found->d_name)) continue;

    entry.name = found->d_name;
    entry.kind = EntryKind::Other;
    unsigned char type = found->d_type;
    struct stat st;
    if (type == DT_UNKNOWN &&
        ::fstatat(::dirfd(dir_), found->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG
                                          : S_ISLNK(st.st_mode) ? DT_LNK
                                                                : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      entry.kind = EntryKind::Directory;
    } else if (type == DT_REG) {
      entry.kind = EntryKind::File;
    } else if (type == DT_LNK) {
      // A link counts as a file only when it leads to a regular one; never as a directory.
      if (::fstatat(::dirfd(dir_), found->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
        entry.kind = EntryKind::File;
    }
    errno = 0;
    return SearchResult::Found;
  }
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

namespace {
std::string temporaryName();
}  // namespace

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

// --- Outputs written whole -------------------------------------------------------------------

namespace {

std::uint64_t processSeed() {
  std::uint64_t seed = 0;
  if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != sizeof seed)
    seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return seed ^ (static_cast<std::uint64_t>(::getpid()) << 40);
}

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
