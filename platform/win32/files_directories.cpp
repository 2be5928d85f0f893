// Directories over Win32: made, removed, held open for a walk that no link can divert, and the
// ids, times and permissions that the walk compares and keeps.

#include "platform/files.h"

#include <windows.h>

#include <cerrno>
#include <string>

#include "platform/win32/files_win32.h"
#include "platform/win32/wide.h"

namespace halvic::files {

bool removeDirectory(const char* path) {
  std::wstring wide;
  if (!systemPath(path, wide)) return false;
  return RemoveDirectoryW(wide.c_str()) ? true : failWithLastError(false);
}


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
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // "dopis.txt\" is a path not found to Windows, and no directory to POSIX: said as POSIX
    // says it, so that a file given where a directory is wanted is told as such.
    if ((error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ||
         error == ERROR_INVALID_NAME) &&
        !wide.empty() && wide.back() == L'\\') {
      std::wstring bare = wide;
      while (bare.size() > 1 && bare.back() == L'\\') bare.pop_back();
      const DWORD attributes = GetFileAttributesW(bare.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = ENOTDIR;
        return false;
      }
    }
    SetLastError(error);
    return failWithLastError(false);
  }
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

}  // namespace halvic::files
