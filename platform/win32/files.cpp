// The file and directory services over Win32. Inputs are opened shared for reading only and
// outputs not shared at all, so the system itself refuses an output that is an open input,
// under any name and in any process. Every path goes to the system in its "\\?\" form, so that
// no length below the system's own limit is cut or refused.

#include "platform/files.h"

#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

#include "platform/wildcard.h"
#include "platform/win32/wide.h"

namespace halvic::files {

namespace {

constexpr std::size_t kWideLimit = 32767;

HANDLE handleOf(File file) { return reinterpret_cast<HANDLE>(file); }
File fileOf(HANDLE handle) { return reinterpret_cast<File>(handle); }

// The errno value that speaks for a Win32 error, so that the callers above this layer keep one
// set of numbers on both systems.
int errnoFor(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return EEXIST;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_OPERATION_ABORTED:
      return ECANCELED;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
      return EIO;
    default:
      return error < DWORD(INT_MAX - kSystemError) ? kSystemError + static_cast<int>(error) : EIO;
  }
}

// The Win32 error an errno value speaks for, for its reason in the system's words; 0 for none.
DWORD win32ErrorFor(int error) {
  if (error >= kSystemError) return static_cast<DWORD>(error - kSystemError);
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EACCES: return ERROR_ACCESS_DENIED;
    case EBUSY: return ERROR_SHARING_VIOLATION;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOTDIR: return ERROR_DIRECTORY;
    case ENOSPC: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ECANCELED: return ERROR_OPERATION_ABORTED;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EIO: return ERROR_GEN_FAILURE;
    default: return 0;
  }
}

// errno from the last Win32 error; returns `result` for the caller's convenience.
template <class T>
T failWithLastError(T result) {
  errno = errnoFor(GetLastError());
  return result;
}

bool isLongForm(const std::wstring& path) {
  return path.size() >= 4 && path[0] == L'\\' && path[1] == L'\\' &&
         (path[2] == L'?' || path[2] == L'.') && path[3] == L'\\';
}

// The "\\?\" form of `path`, made absolute against the current directory with "/" turned into
// "\"; a device name (NUL, CON) keeps the "\\.\" form the system gives it. False with errno
// (EINVAL for bytes that are no UTF-8, ENAMETOOLONG past the system's limit).
bool systemPath(const char* path, std::wstring& out) {
  if (path == nullptr || *path == '\0') {
    errno = path == nullptr ? EINVAL : ENOENT;
    return false;
  }
  if (std::strlen(path) >= pathLimit()) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::wstring wide;
  if (!win32::widen(path, wide)) {
    errno = EINVAL;
    return false;
  }
  if (isLongForm(wide)) {
    out = std::move(wide);
  } else {
    for (wchar_t& c : wide)
      if (c == L'/') c = L'\\';
    std::wstring full(wide.size() + MAX_PATH + 1, L'\0');
    for (;;) {
      const DWORD n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(),
                                       nullptr);
      if (n == 0) return failWithLastError(false);
      if (n < full.size()) {
        full.resize(n);
        break;
      }
      full.resize(n + 1);
    }
    if (isLongForm(full)) {
      out = std::move(full);
    } else if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\') {
      out = L"\\\\?\\UNC\\" + full.substr(2);
    } else {
      out = L"\\\\?\\" + full;
    }
  }
  if (out.size() >= kWideLimit) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

// The path without its final separators, for the calls that look at the entry itself.
std::wstring withoutFinalSeparator(std::wstring path) {
  while (path.size() > 7 && path.back() == L'\\' && path[path.size() - 2] != L':')
    path.pop_back();
  return path;
}

HANDLE openForLooking(const std::wstring& path, DWORD flags) {
  return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

bool idOfHandle(HANDLE handle, FileId& id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return failWithLastError(false);
  id.device = info.dwVolumeSerialNumber;
  id.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

bool identifyWide(const std::wstring& path, FileId& id) {
  const HANDLE handle = openForLooking(path, 0);
  if (handle == INVALID_HANDLE_VALUE) return failWithLastError(false);
  const bool known = idOfHandle(handle, id);
  const int error = errno;
  CloseHandle(handle);
  errno = error;
  return known;
}

// The path the open `handle` really has, every link and junction on the way resolved, in the
// "\\?\" form. The query is asked again with the room it says it needs; where it cannot give a
// long path at all (Wine's stops short of about 260 characters, "more data" whatever the room),
// the path within the volume is asked for instead, under the volume root of `opened`, a path that
// was opened on the same volume. False with errno.
bool finalPath(HANDLE handle, const std::wstring& opened, std::wstring& out) {
  out.assign(opened.size() + MAX_PATH, L'\0');
  DWORD error = ERROR_SUCCESS;
  for (int tries = 0; tries < 3; ++tries) {
    const DWORD n = GetFinalPathNameByHandleW(handle, out.data(), static_cast<DWORD>(out.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n != 0 && n < out.size()) {
      out.resize(n);
      return true;
    }
    error = n == 0 ? GetLastError() : ERROR_MORE_DATA;
    if (n == 0 && error != ERROR_MORE_DATA && error != ERROR_INSUFFICIENT_BUFFER) break;
    out.assign(n > out.size() ? n + 1 : out.size() * 2, L'\0');
  }
  if (error != ERROR_MORE_DATA && error != ERROR_INSUFFICIENT_BUFFER) {
    errno = errnoFor(error);
    return false;
  }
  std::wstring volume(opened.size() + 1, L'\0');
  BY_HANDLE_FILE_INFORMATION mine, root;
  if (!GetVolumePathNameW(opened.c_str(), volume.data(), static_cast<DWORD>(volume.size())) ||
      !GetFileInformationByHandle(handle, &mine))
    return failWithLastError(false);
  volume.resize(std::wcslen(volume.c_str()));
  if (!volume.empty() && volume.back() == L'\\') volume.pop_back();
  if (!isLongForm(volume)) volume.insert(0, L"\\\\?\\");
  const HANDLE top = openForLooking(volume + L'\\', 0);
  if (top == INVALID_HANDLE_VALUE) return failWithLastError(false);
  const bool known = GetFileInformationByHandle(top, &root);
  CloseHandle(top);
  if (!known) return failWithLastError(false);
  // A link on the way to another volume: the path within the volume would name a wrong place.
  if (root.dwVolumeSerialNumber != mine.dwVolumeSerialNumber) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::vector<unsigned char> room(sizeof(FILE_NAME_INFO) + 2 * (kWideLimit + 1));
  auto* name = reinterpret_cast<FILE_NAME_INFO*>(room.data());
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, name, static_cast<DWORD>(room.size())))
    return failWithLastError(false);
  out = volume + std::wstring(name->FileName, name->FileNameLength / sizeof(wchar_t));
  return true;
}

// Closes a handle that failed a later step, keeping that step's error.
File giveUp(HANDLE handle, int error) {
  CloseHandle(handle);
  errno = error;
  return kNoFile;
}

// The entry's own attributes as its directory lists them, a link never followed (Wine's
// GetFileAttributesW follows a link to a file). False with errno when there is no entry.
bool isReparsePoint(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW(withoutFinalSeparator(path).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return failWithLastError(false);
  FindClose(find);
  errno = 0;
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::wstring folded(std::wstring_view text) {
  std::wstring out(text);
  if (!out.empty()) CharUpperBuffW(out.data(), static_cast<DWORD>(out.size()));
  return out;
}

}  // namespace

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

bool removeDirectory(const char* path) {
  std::wstring wide;
  if (!systemPath(path, wide)) return false;
  return RemoveDirectoryW(wide.c_str()) ? true : failWithLastError(false);
}

bool isFifo(const char*) { return false; }

bool isSymbolicLink(const char* path) {
  std::wstring wide;
  if (!systemPath(path, wide)) return false;
  return isReparsePoint(wide);
}

bool identify(const char* path, FileId& id) {
  std::wstring wide;
  return systemPath(path, wide) && identifyWide(wide, id);
}

bool sizeAt(const char* path, std::uint64_t& size) {
  std::wstring wide;
  if (!systemPath(path, wide)) return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data))
    return failWithLastError(false);
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    errno = EINVAL;
    return false;
  }
  size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  return true;
}

ClimbResult climbTowards(const char* start, const FileId& first, const FileId& second) {
  std::wstring wide;
  if (!systemPath(start, wide)) return ClimbResult::Failed;
  // Where the directory really is, every link and junction on the way resolved.
  const HANDLE handle = openForLooking(wide, 0);
  if (handle == INVALID_HANDLE_VALUE) return failWithLastError(ClimbResult::Failed);
  std::wstring real;
  const bool found = finalPath(handle, wide, real);
  const int error = errno;
  CloseHandle(handle);
  if (!found) {
    errno = error;
    return ClimbResult::Failed;
  }
  real = withoutFinalSeparator(real);
  for (;;) {
    FileId here;
    if (!identifyWide(real, here)) return ClimbResult::Failed;
    if (here == first) return ClimbResult::First;
    if (here == second) return ClimbResult::Second;
    // The root of a drive ("\\?\C:\") or of a share is its own parent.
    const std::size_t cut = real.find_last_of(L'\\');
    if (real.ends_with(L":\\") || cut == std::wstring::npos || cut <= 7) return ClimbResult::Neither;
    real.resize(cut);
    if (real.ends_with(L':')) real += L'\\';
  }
}

std::string systemReason(int error) {
  const DWORD code = win32ErrorFor(error);
  wchar_t* text = nullptr;
  // Language 0: the thread's, the user's, then the system's UI language, as the system has them.
  const DWORD n =
      code == 0 ? 0
                : FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                     FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (n == 0) {
    if (text != nullptr) LocalFree(text);
    return error >= kSystemError ? "Win32 error " + std::to_string(code) : std::strerror(error);
  }
  std::wstring wide(text, n);
  LocalFree(text);
  // One line, without the final stop, as the messages go on after it.
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' '))
    wide.pop_back();
  if (!wide.empty() && wide.back() == L'.') wide.pop_back();
  return win32::narrow(wide);
}

bool matchesPattern(const char* pattern, const char* name) {
  const std::wstring p = folded(win32::widenShown(pattern));
  const std::wstring n = folded(win32::widenShown(name));
  return wildcard::matchName(std::wstring_view(p), std::wstring_view(n));
}

Search::~Search() { close(); }

void Search::close() {
  if (find_ != nullptr) {
    const int saved = errno;
    FindClose(find_);
    errno = saved;
    find_ = nullptr;
  }
}

namespace {

// A directory entry as the walk sees it: a junction or a link to a directory is never a
// directory to descend into; a link to a file counts as the file it leads to.
EntryKind kindOf(const WIN32_FIND_DATAW& data, const std::string& directory) {
  const DWORD attributes = data.dwFileAttributes;
  const bool directoryBit = attributes & FILE_ATTRIBUTE_DIRECTORY;
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return directoryBit ? EntryKind::Directory : EntryKind::File;
  if (directoryBit) return EntryKind::Other;
  std::wstring wide;
  if (!systemPath((directory + win32::narrow(data.cFileName)).c_str(), wide))
    return EntryKind::Other;
  const DWORD target = GetFileAttributesW(wide.c_str());
  if (target == INVALID_FILE_ATTRIBUTES || (target & FILE_ATTRIBUTE_DIRECTORY))
    return EntryKind::Other;
  return EntryKind::File;
}

void fill(DirectoryEntry& entry, const WIN32_FIND_DATAW& data, const std::string& directory) {
  entry.name = win32::narrow(data.cFileName);
  entry.kind = kindOf(data, directory);
}

}  // namespace

SearchResult Search::first(const char* directory, const char* pattern, DirectoryEntry& entry) {
  close();
  if (directory == nullptr || pattern == nullptr) {
    errno = EINVAL;
    return SearchResult::Failed;
  }
  directory_ = directory;
  if (!directory_.empty() && !isSeparator(directory_.back())) directory_ += kSeparator;
  std::wstring wide;
  if (!systemPath((directory_ + pattern).c_str(), wide)) return SearchResult::Failed;
  pattern_ = folded(win32::widenShown(pattern));
  WIN32_FIND_DATAW data;
  // The system's matching also takes a name whose short (8.3) form matches ("*.txt" takes
  // "f.txtx" by "F~1.TXT"): what it finds is matched again by the long name alone.
  const HANDLE find = FindFirstFileExW(wide.c_str(), FindExInfoStandard, &data,
                                       FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    errno = errnoFor(error);
    return error == ERROR_FILE_NOT_FOUND ? SearchResult::NoMatch : SearchResult::Failed;
  }
  find_ = find;
  if (!matchesLongName(&data)) {
    const SearchResult result = next(entry);
    if (result != SearchResult::NoMoreEntries) return result;
    close();
    errno = ENOENT;
    return SearchResult::NoMatch;
  }
  fill(entry, data, directory_);
  errno = 0;
  return SearchResult::Found;
}

bool Search::matchesLongName(const void* found) const {
  const auto& data = *static_cast<const WIN32_FIND_DATAW*>(found);
  return wildcard::matchName(std::wstring_view(pattern_),
                             std::wstring_view(folded(data.cFileName)));
}

SearchResult Search::next(DirectoryEntry& entry) {
  if (find_ == nullptr) {
    errno = EBADF;
    return SearchResult::Failed;
  }
  WIN32_FIND_DATAW data;
  do {
    if (!FindNextFileW(find_, &data)) {
      const DWORD error = GetLastError();
      errno = errnoFor(error);
      return error == ERROR_NO_MORE_FILES ? SearchResult::NoMoreEntries : SearchResult::Failed;
    }
  } while (!matchesLongName(&data));
  fill(entry, data, directory_);
  errno = 0;
  return SearchResult::Found;
}

// --- Directories held open -------------------------------------------------------------------

namespace {

// Held for listing, looking and walking below, shared for reading and writing but not for
// deletion: while it is open nobody can rename, move or remove the directory, so the path it
// was opened by keeps naming it and nothing below it can be swapped for a link on the way.
HANDLE holdDirectory(const std::wstring& path, bool refuseLink) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (refuseLink ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  return CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES |
                                       SYNCHRONIZE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
}

bool holdInto(const std::string& path, bool refuseLink, File& handle, FileId& id) {
  std::wstring wide;
  if (!systemPath(path.c_str(), wide)) return false;
  // Wine follows a link even when asked not to, so the entry is looked at first as well.
  if (refuseLink && isReparsePoint(wide)) {
    errno = ELOOP;
    return false;
  }
  if (refuseLink && errno != 0) return false;
  const HANDLE h = holdDirectory(wide, refuseLink);
  if (h == INVALID_HANDLE_VALUE) return failWithLastError(false);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return giveUp(h, errnoFor(GetLastError())) != kNoFile;
  if (refuseLink && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return giveUp(h, ELOOP) != kNoFile;
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return giveUp(h, ENOTDIR) != kNoFile;
  handle = fileOf(h);
  id.device = info.dwVolumeSerialNumber;
  id.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

std::string withSeparator(std::string path) {
  if (path.empty() || !isSeparator(path.back())) path += kSeparator;
  return path;
}

// FILETIME counts 100 ns from 1601; the attributes keep POSIX seconds and nanoseconds.
constexpr std::int64_t kEpochDifference = 11644473600LL;

void toTimes(const FILETIME& time, std::int64_t& seconds, std::int32_t& nanoseconds) {
  const std::int64_t ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                time.dwLowDateTime);
  seconds = ticks / 10000000 - kEpochDifference;
  nanoseconds = static_cast<std::int32_t>(ticks % 10000000 * 100);
}

FILETIME fromTimes(std::int64_t seconds, std::int32_t nanoseconds) {
  const std::uint64_t ticks =
      static_cast<std::uint64_t>((seconds + kEpochDifference) * 10000000 + nanoseconds / 100);
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}

bool setTimes(HANDLE handle, const FileAttributes& attributes) {
  if (!attributes.timesKnown) return true;
  const FILETIME accessed = fromTimes(attributes.accessedSeconds, attributes.accessedNanoseconds);
  const FILETIME modified = fromTimes(attributes.modifiedSeconds, attributes.modifiedNanoseconds);
  return SetFileTime(handle, nullptr, &accessed, &modified) ? true : failWithLastError(false);
}

}  // namespace

void Directory::close() {
  if (handle_ != kNoFile) {
    const int saved = errno;
    CloseHandle(handleOf(handle_));
    errno = saved;
  }
  handle_ = kNoFile;
  open_ = false;
}

bool openDirectory(const char* path, Directory& dir) {
  dir.close();
  if (path == nullptr) {
    errno = EINVAL;
    return false;
  }
  if (!holdInto(path, false, dir.handle_, dir.id_)) return false;
  dir.open_ = true;
  dir.path_ = withSeparator(path);
  return true;
}

bool openSubdirectory(const Directory& parent, const char* name, Directory& dir, const char*) {
  dir.close();
  const std::string path = parent.path() + name;
  if (!holdInto(path, true, dir.handle_, dir.id_)) return false;
  dir.open_ = true;
  dir.path_ = withSeparator(path);
  return true;
}

// Every level stays held, which is what keeps the paths below it true.
bool setAside(Directory&) { return true; }
bool takeBack(Directory&, const Directory&) { return true; }

ClimbResult climbTowards(const Directory& start, const FileId& first, const FileId& second) {
  return climbTowards(start.path().c_str(), first, second);
}

DirectoryResult createDirectory(const char* path, std::uint32_t) {
  std::wstring wide;
  if (!systemPath(path, wide)) return DirectoryResult::Failed;
  if (CreateDirectoryW(wide.c_str(), nullptr)) return DirectoryResult::Created;
  const DWORD error = GetLastError();
  errno = errnoFor(error);
  return error == ERROR_ALREADY_EXISTS ? DirectoryResult::AlreadyExists : DirectoryResult::Failed;
}

DirectoryResult createDirectory(const Directory& parent, const char* name,
                                std::uint32_t permissions) {
  return createDirectory((parent.path() + name).c_str(), permissions);
}

bool removeDirectory(const Directory& parent, const char* name) {
  return removeDirectory((parent.path() + name).c_str());
}

bool isEntry(const Directory& parent, const char* name) {
  const int saved = errno;
  std::wstring wide;
  const bool there = systemPath((parent.path() + name).c_str(), wide) &&
                     (isReparsePoint(wide) || errno == 0);
  errno = saved;
  return there;
}

// A directory held here cannot be renamed, so every file is made whole by itself instead.
bool createTemporaryDirectory(const Directory&, std::uint32_t, std::string&) {
  errno = ENOSYS;
  return false;
}

bool nameDirectory(const Directory&, const std::string&, const char*, const Directory&) {
  errno = ENOSYS;
  return false;
}

File openForReading(const Directory& parent, const char* name) {
  return openForReading((parent.path() + name).c_str());
}

SearchResult Search::first(const Directory& directory, const char* pattern,
                           DirectoryEntry& entry) {
  return first(directory.path().c_str(), pattern, entry);
}

bool attributesOf(File file, FileAttributes& attributes) {
  FILETIME accessed, modified;
  attributes.regular = false;
  if (!GetFileTime(handleOf(file), nullptr, &accessed, &modified)) return failWithLastError(false);
  // The system keeps no POSIX permission bits: a copy is as anyone's new file.
  attributes.permissions = 0666;
  attributes.regular = fileSize(file, attributes.size);
  toTimes(accessed, attributes.accessedSeconds, attributes.accessedNanoseconds);
  toTimes(modified, attributes.modifiedSeconds, attributes.modifiedNanoseconds);
  attributes.timesKnown = true;
  return true;
}

bool keepTimes(File file, const FileAttributes& attributes) {
  return setTimes(handleOf(file), attributes);
}

bool keepTimes(const Directory& dir, const FileAttributes& attributes) {
  std::wstring wide;
  if (!systemPath(dir.path().c_str(), wide)) return false;
  const HANDLE handle =
      CreateFileW(wide.c_str(), FILE_WRITE_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return failWithLastError(false);
  const bool kept = setTimes(handle, attributes);
  const int error = errno;
  CloseHandle(handle);
  errno = error;
  return kept;
}

bool keepPermissions(const Directory&, std::uint32_t) { return true; }

// --- Outputs written whole -------------------------------------------------------------------

namespace {

std::wstring temporaryBeside(const std::wstring& target) {
  static LONG counter = 0;
  const std::size_t cut = target.find_last_of(L'\\');
  const ULONGLONG mixed = GetTickCount64() * 2654435761ULL ^
                          (static_cast<ULONGLONG>(GetCurrentProcessId()) << 32) ^
                          static_cast<ULONGLONG>(InterlockedIncrement(&counter)) * 0x9E3779B97F4A7C15ULL;
  static constexpr wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  std::wstring name = win32::widenShown(kTemporaryPrefix);
  ULONGLONG random = mixed;
  for (int i = 0; i < 12; ++i, random /= 36) name += kLetters[random % 36];
  return target.substr(0, cut + 1) + name;
}

void releaseOutput(Output& out) {
  const int saved = errno;
  if (out.guard != kNoFile) CloseHandle(handleOf(out.guard));
  out.guard = kNoFile;
  out.temporary.clear();
  errno = saved;
}

bool failOutput(Output& out, int error) {
  discardOutput(out);
  errno = error;
  return false;
}

// The temporary file of a whole output beside `target`, which it is to replace.
bool createTemporaryBeside(const std::wstring& target, Output& out) {
  for (int attempt = 0;; ++attempt) {
    const std::wstring temporary = temporaryBeside(target);
    const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      out.file = fileOf(file);
      out.temporary = win32::narrow(temporary);
      out.target = win32::narrow(target);
      return true;
    }
    const DWORD error = GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 100)
      return failOutput(out, errnoFor(error));
  }
}

bool createOutputWide(const char* path, FinalLink finalLink, Output& out) {
  out = Output{};
  std::wstring wide;
  if (!systemPath(path, wide)) return false;
  // A device or a pipe (the names in "\\.\": NUL, CON, pipes) is written as it is, never
  // opened to be looked at first: a pipe's one instance would be taken by the look.
  if (wide.starts_with(L"\\\\.\\")) {
    out.file = createForWriting(path, finalLink);
    return out.file != kNoFile;
  }
  const bool refuse = finalLink == FinalLink::Refuse;
  if (refuse && isReparsePoint(wide)) return failOutput(out, ELOOP);
  std::wstring target = wide;
  const HANDLE look = openForLooking(wide, refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  if (look != INVALID_HANDLE_VALUE) {
    if (GetFileType(look) != FILE_TYPE_DISK) {
      // NUL, a console, a pipe: its bytes go straight to it.
      CloseHandle(look);
      out.file = createForWriting(path, finalLink);
      return out.file != kNoFile;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(look, &info)) {
      const int error = errnoFor(GetLastError());
      CloseHandle(look);
      return failOutput(out, error);
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      CloseHandle(look);
      return failOutput(out, EISDIR);
    }
    if (refuse && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      CloseHandle(look);
      return failOutput(out, ELOOP);
    }
    // A link the user names leads to the file that is replaced.
    std::wstring real;
    if (finalPath(look, wide, real)) target = real;
    CloseHandle(look);
    // The older output held as an output is, shared with nobody: an open input, or a file that
    // another program holds, is refused before anything is made.
    const HANDLE guard = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (guard == INVALID_HANDLE_VALUE) return failOutput(out, errnoFor(GetLastError()));
    out.guard = fileOf(guard);
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    return failOutput(out, errnoFor(GetLastError()));
  }
  return createTemporaryBeside(target, out);
}

}  // namespace

bool createOutput(const char* path, FinalLink finalLink, std::uint32_t, Output& out) {
  return createOutputWide(path, finalLink, out);
}

bool createOutput(const Directory& parent, const char* name, std::uint32_t, Output& out, bool) {
  return createOutputWide((parent.path() + name).c_str(), FinalLink::Refuse, out);
}

bool createInPlace(const char* path, const std::string& backupSuffix, Output& out) {
  out = Output{};
  std::wstring wide, backup;
  if (!systemPath(path, wide)) return false;
  if (!backupSuffix.empty() && !systemPath((std::string(path) + backupSuffix).c_str(), backup))
    return false;
  if (isReparsePoint(wide)) return failOutput(out, ELOOP);
  const HANDLE look = openForLooking(wide, FILE_FLAG_OPEN_REPARSE_POINT);
  if (look == INVALID_HANDLE_VALUE) return failOutput(out, errnoFor(GetLastError()));
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileType(look) == FILE_TYPE_DISK && GetFileInformationByHandle(look, &info);
  CloseHandle(look);
  if (!known) return failOutput(out, EINVAL);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return failOutput(out, EISDIR);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return failOutput(out, ELOOP);
  if (!createTemporaryBeside(wide, out)) return false;
  out.backup = win32::narrow(backup);
  return true;
}

bool commitOutput(Output& out, bool (*close)(File)) {
  const File file = out.file;
  out.file = kNoFile;
  if (file != kNoFile && !close(file)) return failOutput(out, errno);
  if (!out.whole()) {
    releaseOutput(out);
    return true;
  }
  std::wstring temporary, target;
  win32::widen(out.temporary, temporary);
  win32::widen(out.target, target);
  if (out.guard != kNoFile) CloseHandle(handleOf(out.guard));
  out.guard = kNoFile;
  if (!out.backup.empty()) {
    // A second name for the file as it is, or a copy where the volume has no hard links, put
    // over an older backup in one step.
    std::wstring backup;
    win32::widen(out.backup, backup);
    const std::wstring second = temporaryBeside(target);
    if (!CreateHardLinkW(second.c_str(), target.c_str(), nullptr) &&
        !CopyFileW(target.c_str(), second.c_str(), TRUE))
      return failOutput(out, errnoFor(GetLastError()));
    if (!MoveFileExW(second.c_str(), backup.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      const int error = errnoFor(GetLastError());
      DeleteFileW(second.c_str());
      return failOutput(out, error);
    }
  }
  if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
    return failOutput(out, errnoFor(GetLastError()));
  releaseOutput(out);
  return true;
}

bool flushFile(File file) {
  return FlushFileBuffers(handleOf(file)) ? true : failWithLastError(false);
}

void discardOutput(Output& out) {
  const int saved = errno;
  if (out.file != kNoFile) CloseHandle(handleOf(out.file));
  out.file = kNoFile;
  if (out.whole()) {
    std::wstring temporary;
    if (win32::widen(out.temporary, temporary)) DeleteFileW(temporary.c_str());
  }
  releaseOutput(out);
  errno = saved;
}

}  // namespace halvic::files
