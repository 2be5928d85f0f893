// Opening, reading, writing and closing files, and waiting on them, over POSIX. The
// directories, the listing of names and the outputs written whole have files of their own
// (files_directories.cpp, files_search.cpp, files_output.cpp).

#include "platform/files.h"
#include "platform/files_posix.h"

#include <algorithm>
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

}  // namespace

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

namespace {

// Opened with O_NONBLOCK so that a FIFO never holds the open; reads and writes block as usual.
// F_SETFL sets only the status flags and ignores the rest, so the flags the file was opened
// with serve without asking for them first. A regular file keeps the flag, which changes
// nothing for it, and a call for each file of a tree.
bool clearNonBlocking(File file, int openFlags) {
  return ::fcntl(file, F_SETFL, openFlags & ~O_NONBLOCK) != -1;
}

}  // namespace

std::size_t pathLimit() { return PATH_MAX; }

File openInputAt(int at, const char* path) {
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  const File file = ::openat(at, path, flags);
  if (file == kNoFile) return kNoFile;
  struct stat st;
  if (::fstat(file, &st) != 0) return giveUp(file, errno);
  if (S_ISDIR(st.st_mode)) return giveUp(file, EISDIR);
  if (!lockUnlessBusy(file, S_ISREG(st.st_mode), LOCK_SH)) return giveUp(file, EBUSY);
  if (!S_ISREG(st.st_mode) && !clearNonBlocking(file, flags)) return giveUp(file, errno);
  rememberInput(file, st);
  return file;
}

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

// The size of what `st` describes when it is a regular file; false with EINVAL otherwise.
bool regularSize(const struct stat& st, std::uint64_t& size) {
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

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


std::string systemReason(int error) { return std::strerror(error); }

}  // namespace halvic::files
