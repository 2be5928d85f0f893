// Listing a directory over POSIX: the entries whose names match a pattern, letter case aside.

#include "platform/files.h"
#include "platform/files_posix.h"
#include "platform/wildcard.h"
#include "text/fold.h"
#include "text/utf8.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace halvic::files {

namespace {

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

bool matchesFolded(std::u32string_view pattern, const char* name) {
  const std::u32string n = foldedCharacters(name);
  return wildcard::matchName(pattern, std::u32string_view(n));
}

}  // namespace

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

}  // namespace halvic::files
