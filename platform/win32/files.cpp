// The file and directory services over Win32. Inputs are opened shared for reading only and
// outputs not shared at all, so the system itself refuses an output that is an open input,
// under any name and in any process. Every path goes to the system in its "\\?\" form, so that
// no length below the system's own limit is cut or refused.

#include "platform/files.h"

#include <windows.h>

#include <cerrno>
#include <new>

#include "platform/win32/files_win32.h"
#include "platform/win32/wide.h"

namespace halvic::files {

std::size_t pathLimit() { return kWideLimit * 3; }

File openForReading(const char* path) {
  std::wstring wide;
  if (!systemPath(path, wide)) return kNoFile;
  const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    const bool directory =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    errno = directory ? EISDIR : errnoFor(error);
    return kNoFile;
  }
  return fileOf(handle);
}

File createForWriting(const char* path, FinalLink finalLink) {
  std::wstring wide;
  if (!systemPath(path, wide)) return kNoFile;
  // Opened or created, not yet cut: a link refused, or an open input, stays as it was. Without
  // sharing, the open itself fails while any other open of the file, in any process, lasts.
  const DWORD noFollow = finalLink == FinalLink::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
  // Wine follows a link even when asked not to, so the name is looked at first as well.
  if (noFollow != 0 && isReparsePoint(wide)) {
    errno = ELOOP;
    return kNoFile;
  }
  const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | noFollow, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return failWithLastError(kNoFile);
  if (GetFileType(handle) != FILE_TYPE_DISK) return fileOf(handle);  // NUL, a pipe
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return giveUp(handle, errnoFor(GetLastError()));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return giveUp(handle, ELOOP);
  if ((info.nFileSizeHigh != 0 || info.nFileSizeLow != 0) && !SetEndOfFile(handle))
    return giveUp(handle, errnoFor(GetLastError()));
  return fileOf(handle);
}

// A pipe's buffer is set where it is made, by whoever made it.
void growPipe(File, std::size_t) {}

bool fileSize(File file, std::uint64_t& size) {
  const HANDLE handle = handleOf(file);
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    errno = GetLastError() == NO_ERROR ? EINVAL : errnoFor(GetLastError());
    return false;
  }
  LARGE_INTEGER value;
  if (!GetFileSizeEx(handle, &value)) return failWithLastError(false);
  size = static_cast<std::uint64_t>(value.QuadPart);
  return true;
}

// Here the writes take their room as they come; the hint is not used.
void reserveRoom(File, std::uint64_t) {}
void releaseRoom(File) {}

// What a StoppableWrites shares between its thread and the watcher that ends that thread's
// blocking writes. CancelSynchronousIo ends whatever call the thread is in at that moment, so
// the lock keeps the cancel to the write the thread is flagged to be in: the thread cannot
// leave the write, and so cannot reach another call, between the look at the flag and the
// cancel.
struct WriteWatch {
  HANDLE thread = nullptr;   // the writing thread's own handle, for CancelSynchronousIo
  HANDLE wake = nullptr;     // the stop's, owned by the caller
  HANDLE left = nullptr;     // raised when the StoppableWrites ends
  HANDLE watcher = nullptr;  // the thread that runs endBlockedWrites
  DWORD graceMs = 0;
  SRWLOCK lock = SRWLOCK_INIT;
  bool inWrite = false;
};

namespace {

// The WriteWatch of the thread's StoppableWrites, if it has one.
thread_local WriteWatch* tWatch = nullptr;

constexpr DWORD kCancelRepeatMs = 10;

void flagWrite(WriteWatch& watch, bool inWrite) {
  AcquireSRWLockExclusive(&watch.lock);
  watch.inWrite = inWrite;
  ReleaseSRWLockExclusive(&watch.lock);
}

}  // namespace

namespace {

bool isDisk(HANDLE handle) {
  if (GetFileType(handle) == FILE_TYPE_DISK) return true;
  errno = ESPIPE;
  return false;
}

}  // namespace

bool filePosition(File file, std::uint64_t& offset) {
  const HANDLE handle = handleOf(file);
  if (!isDisk(handle)) return false;
  LARGE_INTEGER zero{}, at{};
  if (!SetFilePointerEx(handle, zero, &at, FILE_CURRENT)) return failWithLastError(false);
  offset = static_cast<std::uint64_t>(at.QuadPart);
  return true;
}

bool seekFile(File file, std::uint64_t offset) {
  const HANDLE handle = handleOf(file);
  if (!isDisk(handle)) return false;
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(handle, to, nullptr, FILE_BEGIN)) return failWithLastError(false);
  return true;
}

std::int64_t readFile(File file, void* buffer, std::size_t count) {
  const DWORD asked = count > MAXDWORD ? MAXDWORD : static_cast<DWORD>(count);
  DWORD n = 0;
  if (ReadFile(handleOf(file), buffer, asked, &n, nullptr)) return n;
  // A pipe whose writer has gone has reached its end.
  if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
  return failWithLastError(std::int64_t{-1});
}

std::int64_t writeFile(File file, const void* buffer, std::size_t count) {
  const DWORD offered = count > MAXDWORD ? MAXDWORD : static_cast<DWORD>(count);
  // Only a write to something other than a regular file waits on a reader, and only such a
  // write is one that a stop may end.
  WriteWatch* const watch =
      tWatch != nullptr && GetFileType(handleOf(file)) != FILE_TYPE_DISK ? tWatch : nullptr;
  if (watch != nullptr) flagWrite(*watch, true);
  DWORD n = 0;
  const BOOL written = WriteFile(handleOf(file), buffer, offered, &n, nullptr);
  const DWORD error = written ? NO_ERROR : GetLastError();
  if (watch != nullptr) flagWrite(*watch, false);
  if (written) return n;
  errno = errnoFor(error);
  return -1;
}

// No signal comes between a call and its bytes here; Ctrl-C's handler, or a stop through
// StoppableWrites, cancels a call that blocks (CancelSynchronousIo), which then fails with
// ECANCELED.
std::int64_t readFileOnce(File file, void* buffer, std::size_t count) {
  return readFile(file, buffer, count);
}

std::int64_t writeFileOnce(File file, const void* buffer, std::size_t count) {
  return writeFile(file, buffer, count);
}

// No signal ends a process for a write here: a reader that has gone is ERROR_NO_DATA. What is
// left is the system's own box for a drive without its disk, which a job must not wait on.
void reportWriteSignalsAsErrors() { SetErrorMode(SetErrorMode(0) | SEM_FAILCRITICALERRORS); }

bool closeFile(File file) {
  if (file == kNoFile) return true;
  const int saved = errno;
  if (!CloseHandle(handleOf(file))) return failWithLastError(false);
  errno = saved;
  return true;
}

namespace {

// Waits for the stop and its grace, then cancels the thread's write until the thread has gone.
// A cancel finds nothing when the thread has flagged the write but not yet reached the call,
// and the thread may start another after a stop, so the cancel is repeated while it lasts.
DWORD WINAPI endBlockedWrites(void* context) {
  WriteWatch& watch = *static_cast<WriteWatch*>(context);
  const HANDLE leftOrStopped[] = {watch.left, watch.wake};
  if (WaitForMultipleObjects(2, leftOrStopped, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return 0;
  if (WaitForSingleObject(watch.left, watch.graceMs) != WAIT_TIMEOUT) return 0;
  do {
    AcquireSRWLockExclusive(&watch.lock);
    if (watch.inWrite) CancelSynchronousIo(watch.thread);
    ReleaseSRWLockExclusive(&watch.lock);
  } while (WaitForSingleObject(watch.left, kCancelRepeatMs) == WAIT_TIMEOUT);
  return 0;
}

void closeWatch(WriteWatch* watch) {
  for (const HANDLE handle : {watch->thread, watch->left, watch->watcher})
    if (handle != nullptr) CloseHandle(handle);
  delete watch;
}

}  // namespace

// Without a wake, or when the system gives no handle or thread for the watch, a blocked write
// waits for its reader as it would without one.
StoppableWrites::StoppableWrites(File wake, int graceMs) {
  if (wake == kNoFile || tWatch != nullptr) return;
  auto* const watch = new (std::nothrow) WriteWatch;
  if (watch == nullptr) return;
  watch->wake = handleOf(wake);
  watch->graceMs = graceMs < 0 ? 0 : static_cast<DWORD>(graceMs);
  const HANDLE process = GetCurrentProcess();
  if (!DuplicateHandle(process, GetCurrentThread(), process, &watch->thread, THREAD_TERMINATE,
                       FALSE, 0) ||
      (watch->left = CreateEventW(nullptr, TRUE, FALSE, nullptr)) == nullptr ||
      (watch->watcher = CreateThread(nullptr, 0, endBlockedWrites, watch, 0, nullptr)) == nullptr) {
    closeWatch(watch);
    return;
  }
  watch_ = watch;
  tWatch = watch;
}

StoppableWrites::~StoppableWrites() {
  if (watch_ == nullptr) return;
  tWatch = nullptr;
  SetEvent(watch_->left);
  WaitForSingleObject(watch_->watcher, INFINITE);
  closeWatch(watch_);
}

File openWake() {
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event == nullptr ? kNoFile : fileOf(event);
}

void raiseWake(File wake) {
  if (wake != kNoFile) SetEvent(handleOf(wake));
}

void lowerWake(File wake) {
  if (wake != kNoFile) ResetEvent(handleOf(wake));
}

// Writes here block until taken, never failing for want of room; so the only thing to wait for
// is the wake. A stop ends a write that blocks through StoppableWrites.
WaitResult waitUntilWritable(File, File wake, int) {
  if (wake != kNoFile && WaitForSingleObject(handleOf(wake), 0) == WAIT_OBJECT_0)
    return WaitResult::Woken;
  return WaitResult::Ready;
}

// A pipe is looked into every few milliseconds, as it signals nothing to wait on; a console
// is waited on with the wake; a disk file always has its bytes or its end.
WaitResult waitUntilReadable(File file, File wake, int milliseconds) {
  const HANDLE handle = handleOf(file);
  const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(milliseconds < 0 ? 0 : milliseconds);
  const DWORD type = GetFileType(handle);
  for (;;) {
    if (wake != kNoFile && WaitForSingleObject(handleOf(wake), 0) == WAIT_OBJECT_0)
      return WaitResult::Woken;
    DWORD step = 10;
    if (type == FILE_TYPE_PIPE) {
      DWORD available = 0;
      // A pipe with bytes, or one that has ended or failed: the read tells which.
      if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) || available > 0)
        return WaitResult::Ready;
    } else if (type == FILE_TYPE_CHAR) {
      const HANDLE both[] = {handle, wake != kNoFile ? handleOf(wake) : handle};
      const DWORD got = WaitForMultipleObjects(wake != kNoFile ? 2 : 1, both, FALSE, step);
      if (got == WAIT_OBJECT_0) return WaitResult::Ready;
      if (got == WAIT_OBJECT_0 + 1) return WaitResult::Woken;
      if (got == WAIT_FAILED) return WaitResult::Ready;  // no console to wait on: read
      step = 0;
    } else {
      return WaitResult::Ready;
    }
    if (milliseconds >= 0 && GetTickCount64() >= until) return WaitResult::TimedOut;
    if (step != 0) {
      if (wake != kNoFile)
        WaitForSingleObject(handleOf(wake), step);
      else
        Sleep(step);
    }
  }
}

bool isFifo(const char*) { return false; }

}  // namespace halvic::files
