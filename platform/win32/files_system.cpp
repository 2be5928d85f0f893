// What the Win32 file services share: the errno value of a Win32 error, the "\\?\" form of a
// path, the ids and final paths of open handles.

#include "platform/files.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <vector>

#include "platform/win32/files_win32.h"
#include "platform/win32/wide.h"

namespace halvic::files {

namespace {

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

bool isLongForm(const std::wstring& path) {
  return path.size() >= 4 && path[0] == L'\\' && path[1] == L'\\' &&
         (path[2] == L'?' || path[2] == L'.') && path[3] == L'\\';
}

bool idOfHandle(HANDLE handle, FileId& id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return failWithLastError(false);
  id.device = info.dwVolumeSerialNumber;
  id.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

}  // namespace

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

}  // namespace halvic::files
