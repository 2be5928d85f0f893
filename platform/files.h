#pragma once
// The file and directory services the engine and the walk rely on, over POSIX (files.cpp) or
// Win32 (win32/files.cpp). Every failing call leaves its error number in errno, to be taken at
// once, as the callers report it; on Windows the system's error is given as the errno value
// that speaks for it. Paths are byte strings as the OS gives them (UTF-8 on Windows, UTF-16 at
// the calls); a path over pathLimit() is refused with ENAMETOOLONG, never cut short.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>

#ifndef _WIN32
#include <dirent.h>
#endif

namespace halvic::files {

#ifdef _WIN32
using File = std::intptr_t;  // a HANDLE; INVALID_HANDLE_VALUE is -1
inline constexpr char kSeparator = '\\';
#else
using File = int;  // a descriptor
inline constexpr char kSeparator = '/';
#endif
inline constexpr File kNoFile = -1;

// The separator between path components that the walk composes with; Windows takes "/" too.
constexpr bool isSeparator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

// Opens an existing file for reading only. Fails for a directory (EISDIR), and (EBUSY) for a
// regular file that another process holds open through createForWriting. While the file is
// open, createForWriting refuses it, under whatever name and in every process.
File openForReading(const char* path);

// What a symbolic link as the last component of a path to write does.
enum class FinalLink {
  Follow,  // written through, as the user named it
  Refuse,  // fails with ELOOP, the link and what it leads to untouched
};

// Creates the file or truncates it to 0 bytes. Fails without touching the file (EBUSY) when it
// is the same file (device and inode) as one this process holds open through openForReading,
// or a regular file that another process holds open through either call. Never blocks on a
// FIFO without a reader. Anything but a regular file (a FIFO, a device) stays non-blocking: a
// write it cannot take now fails with EAGAIN, and waitUntilWritable waits for room, so that a
// reader who takes nothing cannot hold the writer beyond a stop.
File createForWriting(const char* path, FinalLink finalLink = FinalLink::Follow);

// The size of a regular file, 64-bit. Anything else (a FIFO, a device) has none: false.
bool fileSize(File file, std::uint64_t& size);

// Where the next read of a regular file begins, and a move there, so that a file can be read
// twice: once to detect its encoding, once to convert it. Anything else (a FIFO, a device)
// cannot seek: false, with errno.
bool filePosition(File file, std::uint64_t& offset);
bool seekFile(File file, std::uint64_t offset);

// Room on the disk for a file about to be written with `bytes`, taken in one step rather than
// page by page as the writes come, which makes a large conversion markedly faster. Only a hint:
// the size stays as written, and where the system cannot (not a regular file, no space, no
// support) nothing happens and the writes go as they would have. releaseRoom gives back
// whatever of it the file did not fill, as after a stop or when the output came out shorter.
void reserveRoom(File file, std::uint64_t bytes);
void releaseRoom(File file);

// The count read, 0 at the end, -1 on failure. Retries on EINTR.
std::int64_t readFile(File file, void* buffer, std::size_t count);

// The count written, which may be less than offered, -1 on failure. Retries on EINTR.
std::int64_t writeFile(File file, const void* buffer, std::size_t count);

// readFile and writeFile for a caller that ends on a signal: a signal that comes before any
// byte moved ends the call with EINTR instead of restarting it, so that a read of a terminal or
// a write to a pipe that nobody reads is not left waiting on the signal's behalf.
std::int64_t readFileOnce(File file, void* buffer, std::size_t count);
std::int64_t writeFileOnce(File file, const void* buffer, std::size_t count);

// A write the OS would answer with a signal that ends the process fails instead: to a pipe or
// FIFO whose reader has gone with EPIPE (not SIGPIPE), past the file-size limit with EFBIG (not
// SIGXFSZ), so that it reaches the user as a write error. A program calls this first, before
// any thread of its own starts.
void reportWriteSignalsAsErrors();

// Closes and forgets the file. True when the close succeeded, errno then left as it was
// before the call, so that a caller may close after a failure and still report that failure.
// False with the close's own error in errno: for an output, a late write error (a network file
// system, a quota) that its writes did not report. The file is closed either way.
bool closeFile(File file);

// A wake-up for waitUntilWritable: a descriptor that any thread can make readable. kNoFile when
// none can be had; raising or lowering that does nothing. Closed with closeFile.
File openWake();
void raiseWake(File wake);  // readable from now on, however often raised
void lowerWake(File wake);  // readable no more

enum class WaitResult { Ready, Woken, TimedOut, Failed };

// Waits until `file` takes a write, or tells its failure to the write (a reader that has gone),
// until `wake` is readable, or until `milliseconds` have passed (-1: no limit). Failed with
// errno. `wake` may be kNoFile. Once Ready, a write of up to kWritableRoom bytes to a pipe goes
// through without waiting, even where the pipe blocks.
WaitResult waitUntilWritable(File file, File wake, int milliseconds);
inline constexpr std::size_t kWritableRoom = 4096;

// The same for a read: Ready when `file` has bytes, its end or its failure to tell the read.
WaitResult waitUntilReadable(File file, File wake, int milliseconds);

#ifdef _WIN32
struct WriteWatch;  // win32/files.cpp
#endif

// Lets a stop end the blocking writes of the thread that makes it, for as long as it lives: once
// `wake` has been raised for `graceMs`, a write of that thread to anything but a regular file
// (a pipe, a console) that blocks, the one it is blocked in included, is cancelled and fails with
// ECANCELED; until then such a write may still finish. No other call of the thread is touched.
// Windows needs it: a write to a pipe there blocks until the reader has taken the bytes, and
// waits on no wake-up. Elsewhere such outputs are non-blocking and their writes wait together
// with the wake (waitUntilWritable), so this does nothing.
class StoppableWrites {
 public:
  StoppableWrites(File wake, int graceMs);
  ~StoppableWrites();  // on the same thread
  StoppableWrites(const StoppableWrites&) = delete;
  StoppableWrites& operator=(const StoppableWrites&) = delete;

#ifdef _WIN32
 private:
  WriteWatch* watch_ = nullptr;
#endif
};
#ifndef _WIN32
inline StoppableWrites::StoppableWrites(File, int) {}
inline StoppableWrites::~StoppableWrites() = default;
#endif

enum class DirectoryResult { Created, AlreadyExists, Failed };

// Creates exactly one level.
DirectoryResult createDirectory(const char* path);

// Removes the directory only when it is empty; the result is not looked at by the walk.
bool removeDirectory(const char* path);

// True when the last component of `path` is itself a symbolic link, to a directory or anything
// else; a final "/" does not make the link count as what it leads to. False for every other
// entry, and with errno for one that cannot be looked at.
bool isSymbolicLink(const char* path);

enum class EntryKind {
  File,       // a regular file, or a symbolic link to one
  Directory,  // a real directory, never a link to one
  Other,      // links to directories, FIFOs, sockets, devices, broken links
};

struct DirectoryEntry {
  std::string name;
  EntryKind kind = EntryKind::Other;
};

enum class SearchResult { Found, NoMatch, NoMoreEntries, Failed };

// A directory search: `pattern` may hold "*" and "?", matched without regard to letter case;
// "*.*" matches every name. "." and ".." are delivered like any other entry.
class Search {
 public:
  Search() = default;
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;
  ~Search();

  // `directory` ends in "/". Found with the first entry, NoMatch (errno ENOENT) when nothing
  // matches, Failed (with errno) when the directory cannot be read, a missing one included.
  // A final ".*" in the pattern also matches a name without a dot, as "*.*" matches every name;
  // a final "." also matches a name without a dot that the rest of the pattern matches, so
  // "*." picks the names without an extension.
  SearchResult first(const char* directory, const char* pattern, DirectoryEntry& entry);
  // Found with the next entry, NoMoreEntries after the last, Failed with errno.
  SearchResult next(DirectoryEntry& entry);
  void close();

 private:
#ifdef _WIN32
  void* find_ = nullptr;  // the FindFirstFileW handle
  std::string directory_;
#else
  SearchResult advance(DirectoryEntry& entry);

  DIR* dir_ = nullptr;
  std::u32string pattern_;  // folded once, matched against every entry
#endif
};

// True when `name` matches `pattern` as a directory search matches it.
bool matchesPattern(const char* pattern, const char* name);

// PATH_MAX (Windows: three bytes for each of the 32767 UTF-16 units of the "\\?\" form, whose
// own limit is checked besides): a path text of this many bytes or more is refused.
std::size_t pathLimit();

// A file's identity: its device and inode, whatever name or link it is reached by.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend auto operator<=>(const FileId&, const FileId&) = default;
};

// The identity of what `path` names, symbolic links followed. False with errno.
bool identify(const char* path, FileId& id);

enum class ClimbResult { First, Second, Neither, Failed };

// Climbs from the directory `start`, itself included, through ".." up to the root (which is
// its own parent) and tells which of `first` and `second` it meets first: First when one
// directory is both. The climb follows where directories really are, not how `start` is
// spelled, so links on the way to `start` do not hide where it lies. Failed with errno.
ClimbResult climbTowards(const char* start, const FileId& first, const FileId& second);

}  // namespace halvic::files
