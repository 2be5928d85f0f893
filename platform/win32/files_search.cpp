// Listing a directory over Win32: the system's own wildcard search, letter case aside.

#include "platform/files.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/wildcard.h"
#include "platform/win32/files_win32.h"
#include "platform/win32/wide.h"

namespace halvic::files {

namespace {

std::wstring folded(std::wstring_view text) {
  std::wstring out(text);
  if (!out.empty()) CharUpperBuffW(out.data(), static_cast<DWORD>(out.size()));
  return out;
}

}  // namespace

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

SearchResult Search::first(const Directory& directory, const char* pattern,
                           DirectoryEntry& entry) {
  return first(directory.path().c_str(), pattern, entry);
}

}  // namespace halvic::files
