#pragma once
// What the Win32 file services share between their files (files.cpp, files_system.cpp,
// files_directories.cpp, files_search.cpp, files_output.cpp); nothing outside them uses it.

#include <windows.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "platform/files.h"

namespace halvic::files {

inline constexpr std::size_t kWideLimit = 32767;

inline HANDLE handleOf(File file) { return reinterpret_cast<HANDLE>(file); }
inline File fileOf(HANDLE handle) { return reinterpret_cast<File>(handle); }

// The errno value that speaks for a Win32 error, so that the callers above this layer keep one
// set of numbers on both systems.
int errnoFor(DWORD error);

// errno from the last Win32 error; returns `result` for the caller's convenience.
template <class T>
T failWithLastError(T result) {
  errno = errnoFor(GetLastError());
  return result;
}

// The "\\?\" form of `path`; false with errno.
bool systemPath(const char* path, std::wstring& out);
std::wstring withoutFinalSeparator(std::wstring path);
HANDLE openForLooking(const std::wstring& path, DWORD flags);
bool identifyWide(const std::wstring& path, FileId& id);
// The path the open `handle` really has, links and junctions resolved; false with errno.
bool finalPath(HANDLE handle, const std::wstring& opened, std::wstring& out);
// Closes `handle` and leaves `error` in errno; returns kNoFile.
File giveUp(HANDLE handle, int error);
// Whether the entry itself is a link or a junction; false with errno when there is none.
bool isReparsePoint(const std::wstring& path);

}  // namespace halvic::files
