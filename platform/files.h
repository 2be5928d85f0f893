#pragma once
// The file and directory services the engine and the walk rely on, over POSIX (files*.cpp) or
// Win32 (win32/files*.cpp). Every failing call leaves its error number in errno, to be taken at
// once, as the callers report it; on Windows the system's error is given as the errno value
// that speaks for it. Paths are byte strings as the OS gives them (UTF-8 on Windows, UTF-16 at
// the calls); a path over pathLimit() is refused with ENAMETOOLONG, never cut short.

#include <cerrno>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// True when `path` names a FIFO, links followed: createForWriting fails on one with ENXIO for
// as long as nobody has it open for reading, and succeeds once a reader has come. False for
// anything else and on Windows, errno left as it was.
bool isFifo(const char* path);

// Asks for a pipe's buffer to hold a whole block (`bytes`), or as much of it as the system
// allows, so that a reader and a writer take turns less often. Nothing for anything else, and
// on Windows; errno left as it was.
void growPipe(File file, std::size_t bytes);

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

// Creates exactly one level, with `permissions` (POSIX mode bits) less the umask and always
// writable for its owner, as the directories of createDirectory(Directory&) are.
DirectoryResult createDirectory(const char* path, std::uint32_t permissions = 0777);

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

class Directory;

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
  // The same in a directory held open.
  SearchResult first(const Directory& directory, const char* pattern, DirectoryEntry& entry);
  // Found with the next entry, NoMoreEntries after the last, Failed with errno.
  SearchResult next(DirectoryEntry& entry);
  void close();

 private:
#ifdef _WIN32
  void* find_ = nullptr;  // the FindFirstFileW handle
  std::string directory_;
  std::wstring pattern_;  // folded; the system's own matching also takes the short (8.3) names
  bool matchesLongName(const void* found) const;  // a WIN32_FIND_DATAW
#else
  // The first entry of the listing just opened.
  SearchResult begin(const char* pattern, DirectoryEntry& entry);
  SearchResult advance(DirectoryEntry& entry);

  DIR* dir_ = nullptr;
  std::u32string pattern_;  // folded once, matched against every entry
#endif
};

// True when `name` matches `pattern` as a directory search matches it.
bool matchesPattern(const char* pattern, const char* name);

// The system's own words for an error number the calls above leave, in the user's language
// where the system has them: strerror's, or on Windows FormatMessageW's for the Win32 error
// that the number speaks for. A Win32 error that no errno value speaks for is left as
// kSystemError plus its code, so that its reason reaches the user as the system gives it.
std::string systemReason(int error);
inline constexpr int kSystemError = 1 << 20;  // above every errno value

// Windows names files in Unicode: there is nothing to convert their names from.
#ifdef _WIN32
inline constexpr bool kNamesAreUnicode = true;
#else
inline constexpr bool kNamesAreUnicode = false;
#endif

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
// The size of the regular file `path` names (a link followed), without opening it: a first
// look at how much a job has to read. False with errno for anything else.
bool sizeAt(const char* path, std::uint64_t& size);

bool identify(const char* path, FileId& id);

// True when both paths name one file that is there, however each is spelled: "./a.txt", a
// symbolic or hard link, another letter case where the system ignores it. errno is left as it
// was.
inline bool sameFile(const char* a, const char* b) {
  const int saved = errno;
  FileId first, second;
  const bool same = identify(a, first) && identify(b, second) && first == second;
  errno = saved;
  return same;
}

enum class ClimbResult { First, Second, Neither, Failed };

// Climbs from the directory `start`, itself included, through ".." up to the root (which is
// its own parent) and tells which of `first` and `second` it meets first: First when one
// directory is both. The climb follows where directories really are, not how `start` is
// spelled, so links on the way to `start` do not hide where it lies. Failed with errno.
ClimbResult climbTowards(const char* start, const FileId& first, const FileId& second);


// --- Directories held open, and outputs written whole ------------------------------------------

// A directory held open, for a walk that must not be led elsewhere: everything below it is
// opened, created and renamed relative to it, so that once it is open no link put in place of
// a directory on its path can redirect the walk. On POSIX a descriptor; on Windows a handle held
// without delete sharing, so that nobody can move or replace the directory while it is open.
class Directory {
 public:
  Directory() = default;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory() { close(); }

  bool isOpen() const { return open_; }
  // The path it was opened by, ending in the separator: what messages name, and on Windows the
  // calls' path, which the held handle keeps pointing at this directory.
  const std::string& path() const { return path_; }
  const FileId& id() const { return id_; }
  File handle() const { return handle_; }
  void close();

 private:
  friend bool openDirectory(const char*, Directory&);
  friend bool openSubdirectory(const Directory&, const char*, Directory&, const char*);
  friend bool setAside(Directory&);
  friend bool takeBack(Directory&, const Directory&);
  File handle_ = kNoFile;
  bool open_ = false;
  std::string path_;
  FileId id_;
};

// Opens the directory `path` names, links on the way and at its end followed: a user's own
// choice. False with errno (ENOTDIR for anything but a directory).
bool openDirectory(const char* path, Directory& dir);

// Opens `name` in `parent`. A symbolic link, a junction or anything else that is not a real
// directory is refused by the open itself: ELOOP for a link, ENOTDIR for the rest. `shownName`,
// when given, is the name its path shows (a temporary directory's real name to be).
bool openSubdirectory(const Directory& parent, const char* name, Directory& dir,
                      const char* shownName = nullptr);

// climbTowards from a directory held open.
ClimbResult climbTowards(const Directory& start, const FileId& first, const FileId& second);

// A deep walk need not hold every level: setAside lets go of what a directory holds while the
// walk is below it, keeping its path and identity, and takeBack takes it again from `child`,
// one of its subdirectories, and only when the directory that is now the child's parent is
// the same one as before (EXDEV otherwise: the tree was moved under the walk). On Windows a
// directory is held for as long as anything below it is used, so both do nothing.
bool setAside(Directory& dir);
bool takeBack(Directory& dir, const Directory& child);

// True when `parent` has an entry `name`, of any kind, a link not followed.
bool isEntry(const Directory& parent, const char* name);

// createDirectory and removeDirectory for one entry of `parent`. The new directory gets
// `permissions` (POSIX mode bits) less the umask, and the owner may always write in it.
DirectoryResult createDirectory(const Directory& parent, const char* name,
                                std::uint32_t permissions = 0777);
bool removeDirectory(const Directory& parent, const char* name);

// A directory that a walk fills before it takes its name: made as createDirectory makes one,
// under a temporary name in `parent` (in `temporary`), and given its real name by
// nameDirectory once the walk is done in it, so that nothing of what a failure, a stop or a kill
// left half written ever stands under its real path. Files written in it need no temporary
// names of their own. False with errno; ENOSYS on Windows, where each file is made whole by
// itself instead.
bool createTemporaryDirectory(const Directory& parent, std::uint32_t permissions,
                              std::string& temporary);
// Gives `dir`, still the entry `temporary` of `parent`, the name `name`, which must be free
// (EEXIST otherwise, and ENOENT when the entry is no longer `dir`).
bool nameDirectory(const Directory& parent, const std::string& temporary, const char* name,
                   const Directory& dir);

// openForReading for one entry of `parent`; a link there to a file is followed, as the walk
// converts such a link as a file.
File openForReading(const Directory& parent, const char* name);

// What an output keeps of its input: the permission bits (POSIX mode bits; 0666 where the
// system keeps none) and the modification and access times; and the input's size, as
// fileSize gives it, from the same look.
struct FileAttributes {
  bool regular = false;  // a regular file, with a size; anything else (a FIFO, a device) has none
  std::uint64_t size = 0;
  std::uint32_t permissions = 0666;
  std::int64_t modifiedSeconds = 0, accessedSeconds = 0;
  std::int32_t modifiedNanoseconds = 0, accessedNanoseconds = 0;
  bool timesKnown = false;
};
bool attributesOf(File file, FileAttributes& attributes);
// Gives `file` (an open output) or the directory the modification and access times of
// `attributes`. False with errno; nothing else changes.
bool keepTimes(File file, const FileAttributes& attributes);
bool keepTimes(const Directory& dir, const FileAttributes& attributes);
// Gives a directory the walk created its source's permission bits less the umask, once the
// walk is done writing in it: created writable for its owner, it may be meant to be less.
bool keepPermissions(const Directory& dir, std::uint32_t permissions);

// Temporary outputs begin with this, so that they can be told from anything else: a name
// that begins so is never taken as an input by a walk, and a job removes only its own.
inline constexpr char kTemporaryPrefix[] = ".halvic-";
inline bool isTemporaryName(const char* name) {
  return std::string_view(name).starts_with(kTemporaryPrefix);
}

// An output being written. A regular file (one that is there, or a new name) is written under
// a temporary name in its own directory, or where the system can and no older output is there
// under no name at all (Linux's O_TMPFILE, which a kill leaves nothing of), and appears under
// its real name, whole, only at commitOutput; anything else (a FIFO, a device) is written
// directly, as createForWriting writes it.
struct Output {
  File file = kNoFile;  // where the bytes go
  bool whole() const { return unnamed || inPlace || !temporary.empty(); }

  // Whole outputs only.
  bool unnamed = false;    // POSIX: a file of no name yet, given the real one by a link
  bool inPlace = false;    // POSIX: made under its name in a temporary directory
  std::string temporary;   // POSIX: the name in `directory`; Windows: the full path
  std::string target;      // the real name, the same way
  File directory = kNoFile;  // POSIX: the directory both names are in, held while writing
  bool ownsDirectory = false;
  File guard = kNoFile;      // the older output of that name, held (locked) until the rename
  // In place: the second name the file gets just before the new bytes take its place, the
  // same way as `target`; empty for none.
  std::string backup;
};

// Creates the output `path`, as createForWriting would (an open input refused with EBUSY, a
// final link as `finalLink` says, an older output that another process holds refused), but
// leaving an older output as it was until commitOutput. A whole output is made with
// `permissions` less the umask. A link the user names as the output (FinalLink::Follow) is
// followed to the file it leads to, which is then replaced. False with errno, nothing changed.
bool createOutput(const char* path, FinalLink finalLink, std::uint32_t permissions, Output& out);
// The same for the entry `name` of a directory held open; a link there is refused (ELOOP).
// `inTemporaryDirectory`: `parent` is a createTemporaryDirectory's, which only its walk writes
// in and which takes its name only once done: the file is made under its own name there (O_EXCL,
// so nothing put there meanwhile is written through) and removed by discardOutput.
bool createOutput(const Directory& parent, const char* name, std::uint32_t permissions,
                  Output& out, bool inTemporaryDirectory = false);
// The file `path` as its own output, for a conversion into itself: it must be a regular file,
// and a symbolic link there is refused (ELOOP), never followed to write elsewhere. The bytes go
// under a temporary name beside it that has its permission bits, and its owner and group where
// the user may give them. commitOutput, called once the input is closed, then gives the file
// the name `path` + `backupSuffix` (unless the suffix is empty; an older file of that name is
// replaced) and puts the new bytes in its place. False with errno, nothing changed.
bool createInPlace(const char* path, const std::string& backupSuffix, Output& out);
// Puts a whole output in place under its real name, over the older one, in one step, and
// closes it with `close` (tests pass one that fails). False with errno, the close's own error
// included (a network file system or a quota may report a failed write only there): nothing is
// then in place, the file is gone and an older output is as it was. An output written directly
// is only closed. A caller that must survive a crash of the system as well calls flushFile
// first.
bool commitOutput(Output& out, bool (*close)(File) = closeFile);
// Waits until the file's bytes are on the disk. False with errno.
bool flushFile(File file);

// Closes the output if it is still open and removes its temporary file: the real name, and
// an older output under it, stay as they were. errno is left as it was.
void discardOutput(Output& out);

}  // namespace halvic::files
