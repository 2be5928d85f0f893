// Outputs written whole over Win32: a temporary file beside the target, put in its place only
// once every byte is written and the file closed.

#include "platform/files.h"

#include <windows.h>

#include <cerrno>
#include <string>

#include "platform/win32/files_win32.h"
#include "platform/win32/wide.h"

namespace halvic::files {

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
