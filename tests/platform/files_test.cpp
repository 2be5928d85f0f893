#include "platform/files.h"
#include "tests/platform/files_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace halvic::files {
namespace {

TEST_F(FilesTest, OpenForReadingFailsForMissingFilesAndDirectories) {
  errno = 0;
  EXPECT_EQ(openForReading(path("missing").c_str()), kNoFile);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  // On Linux a plain read-only open of a directory succeeds, so the refusal has to be made on
  // purpose, with EISDIR as its reason.
  EXPECT_EQ(openForReading(root_.c_str()), kNoFile);
  EXPECT_EQ(errno, EISDIR);
}

// An input opened without waiting for a writer (a FIFO) blocks afterwards, as an output does; a
// regular input may keep O_NONBLOCK, which changes nothing for it.
TEST_F(FilesTest, DescriptorsCloseOnExecAndBlockAfterOpening) {
  put("in", "x");
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  const File in = openForReading(path("in").c_str());
  const File fifo = openForReading(path("fifo").c_str());
  const File out = createForWriting(path("out").c_str());
  ASSERT_NE(in, kNoFile);
  ASSERT_NE(fifo, kNoFile);
  ASSERT_NE(out, kNoFile);
  for (File f : {in, fifo, out}) EXPECT_TRUE(::fcntl(f, F_GETFD) & FD_CLOEXEC);
  for (File f : {fifo, out}) EXPECT_FALSE(::fcntl(f, F_GETFL) & O_NONBLOCK);
  for (File f : {in, fifo, out}) closeFile(f);
}

TEST_F(FilesTest, CreateForWritingRefusesAnOpenInputUnderEveryName) {
  put("input.txt", "keep me");
  fs::create_directory(path("sub"));
  fs::create_symlink(path("input.txt"), path("soft"));
  fs::create_hard_link(path("input.txt"), path("hard"));
  const File in = openForReading(path("input.txt").c_str());
  ASSERT_NE(in, kNoFile);
  // A second descriptor on the same file: closing it must not lift the refusal.
  const File again = openForReading(path("soft").c_str());
  ASSERT_NE(again, kNoFile);
  // With POSIX record locks, closing any descriptor of a file drops the locks the whole process
  // holds on it; the loop below would catch that.
  closeFile(again);

  // The second and third spellings differ only as text, the soft link needs resolving, and the
  // hard link is a separate name for the same inode. Comparing path strings would miss these, so
  // the refusal has to go by the file itself.
  for (const std::string& spelling :
       {path("input.txt"), root_ + "/./input.txt", root_ + "//sub/../input.txt", path("soft"),
        path("hard")}) {
    SCOPED_TRACE(spelling);
    errno = 0;
    EXPECT_EQ(createForWriting(spelling.c_str()), kNoFile);
    EXPECT_EQ(errno, EBUSY);
    // Truncating during the open and checking afterwards would also return kNoFile, but the
    // content would be gone by then.
    EXPECT_EQ(contentOf("input.txt"), "keep me");
  }

  closeFile(in);
  // With the last reader closed the same name opens, and the truncation made through "hard" shows
  // in input.txt because both names share one inode.
  const File out = createForWriting(path("hard").c_str());
  ASSERT_NE(out, kNoFile);
  closeFile(out);
  EXPECT_EQ(contentOf("input.txt"), "");
}

// Another process that holds a file open through openForReading or createForWriting until
// the test lets it go. The test goes on only once the child says it has the file open.
class OtherProcess {
 public:
  // Two pipes link the processes. The child sends one byte through ready, 'y' or 'n', and then
  // blocks reading hold, on which nothing is ever sent; that read ends when the parent closes the
  // write end. The child must close its own copy of that end first, or it would keep itself
  // waiting for good. If a pipe or the fork fails, opened() stays false.
  OtherProcess(const std::string& path, bool asOutput) {
    int ready[2], hold[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      const File file = asOutput ? createForWriting(path.c_str()) : openForReading(path.c_str());
      const char answer = file == kNoFile ? 'n' : 'y';
      char ignored;
      // The file stays open for as long as this read blocks. _exit then ends the child without
      // running the destructors and exit handlers it inherited from the test program.
      if (::write(ready[1], &answer, 1) == 1) (void)!::read(hold[0], &ignored, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char answer = 0;
    // The parent has closed its copy of the write end, so a child that dies before answering gives
    // a read of 0 and not a hang.
    opened_ = pid_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
    ::close(ready[0]);
    hold_ = hold[1];
  }
  ~OtherProcess() { release(); }

  bool opened() const { return opened_; }
  // Closes the child's file by ending the child.
  void release() {
    // The close has to come before waitpid, since it is what lets the child finish. Waiting for
    // the exit guarantees that the child's file is closed when release returns. Both members go
    // back to -1, so the destructor does nothing after an explicit release.
    if (hold_ >= 0) ::close(hold_);
    hold_ = -1;
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  bool opened_ = false;
};

// The refusal must hold across processes, so a table of open files kept inside one process would
// not be enough.
TEST_F(FilesTest, AnotherProcessesInputIsNeverTruncated) {
  put("in.txt", "keep me");
  OtherProcess reader(path("in.txt"), false);
  ASSERT_TRUE(reader.opened());
  errno = 0;
  EXPECT_EQ(createForWriting(path("in.txt").c_str()), kNoFile);
  EXPECT_EQ(errno, EBUSY);
  EXPECT_EQ(contentOf("in.txt"), "keep me");
  // Readers share the file.
  const File in = openForReading(path("in.txt").c_str());
  EXPECT_NE(in, kNoFile);
  closeFile(in);

  reader.release();
  const File out = createForWriting(path("in.txt").c_str());
  EXPECT_NE(out, kNoFile);
  closeFile(out);
  EXPECT_EQ(contentOf("in.txt"), "");
}

TEST_F(FilesTest, AnotherProcessesOutputIsNeitherReadNorTruncated) {
  OtherProcess writer(path("out.txt"), true);
  ASSERT_TRUE(writer.opened());
  // Works on the path without opening the file here. The 5 bytes give the loop something to lose:
  // an attempt that truncated before it was refused would leave a size of 0.
  ASSERT_EQ(::truncate(path("out.txt").c_str(), 5), 0);  // as if written so far
  for (const bool asOutput : {false, true}) {
    SCOPED_TRACE(asOutput ? "as output" : "as input");
    errno = 0;
    EXPECT_EQ(asOutput ? createForWriting(path("out.txt").c_str())
                       : openForReading(path("out.txt").c_str()),
              kNoFile);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(fs::file_size(path("out.txt")), 5u);
  }
  writer.release();
  const File in = openForReading(path("out.txt").c_str());
  EXPECT_NE(in, kNoFile);
  closeFile(in);
}

// The rule that one output excludes another is for files with content to protect; /dev/null must
// be open to several writers at a time.
TEST_F(FilesTest, DevicesServeManyOutputsAtOnce) {
  const File first = createForWriting("/dev/null");
  const File second = createForWriting("/dev/null");
  EXPECT_NE(first, kNoFile);
  EXPECT_NE(second, kNoFile);
  closeFile(first);
  closeFile(second);
}

TEST_F(FilesTest, CreateForWritingCreatesOrTruncates) {
  // The old content is 16 bytes long, so reading back exactly "abc" shows that it was cut off and
  // not merely overwritten at the start.
  put("old", "previous content");
  for (const char* name : {"old", "new"}) {
    const File out = createForWriting(path(name).c_str());
    ASSERT_NE(out, kNoFile) << name;
    EXPECT_EQ(writeFile(out, "abc", 3), 3);
    closeFile(out);
    EXPECT_EQ(contentOf(name), "abc");
  }
}

// A name that is not there yet and one that is go different ways to the same ends: what the
// write reaches, what a link does as asked, and a descriptor that blocks and closes on exec.
TEST_F(FilesTest, CreateForWritingTreatsEveryKindOfNameAsAsked) {
  struct Case {
    const char* name;
    const char* linkTo;  // the name is a symbolic link to this, or nullptr
    FinalLink finalLink;
    int error;           // 0 when the file opens
    const char* writes;  // where the bytes land, or nullptr
  };
  const Case cases[] = {
      {"new", nullptr, FinalLink::Refuse, 0, "new"},
      {"old", nullptr, FinalLink::Refuse, 0, "old"},
      {"to-old", "old", FinalLink::Follow, 0, "old"},
      {"to-old", "old", FinalLink::Refuse, ELOOP, nullptr},
      {"to-missing", "missing", FinalLink::Follow, 0, "missing"},
      {"to-missing", "missing", FinalLink::Refuse, ELOOP, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.finalLink == FinalLink::Follow ? ", followed" : ""));
    // Each case starts from an empty directory, because the cases reuse names: a "to-old" left by
    // the one before would make create_symlink throw, and "old" would already hold "abc".
    fs::remove_all(root_);
    fs::create_directory(root_);
    put("old", "previous content");
    // The target is relative and resolves from the link's own directory, so "old" means the file
    // put just above.
    if (c.linkTo) fs::create_symlink(c.linkTo, path(c.name));

    errno = 0;
    const File out = createForWriting(path(c.name).c_str(), c.finalLink);
    if (c.error != 0) {
      // A refused link must leave no trace: the file it points to keeps its content, and a missing
      // target is not created.
      EXPECT_EQ(out, kNoFile);
      EXPECT_EQ(errno, c.error);
      EXPECT_EQ(contentOf("old"), "previous content");
      EXPECT_FALSE(fs::exists(path("missing")));
    } else {
      ASSERT_NE(out, kNoFile);
      EXPECT_TRUE(::fcntl(out, F_GETFD) & FD_CLOEXEC);
      EXPECT_FALSE(::fcntl(out, F_GETFL) & O_NONBLOCK);
      EXPECT_EQ(writeFile(out, "abc", 3), 3);
      closeFile(out);
      EXPECT_EQ(contentOf(c.writes), "abc");
    }
    if (c.linkTo) {
      // The link is still there after either outcome, so the write went through it and did not
      // replace it with a regular file.
      EXPECT_TRUE(fs::is_symlink(path(c.name)));
    }
  }
}

TEST_F(FilesTest, FifoNeverBlocksAnOpenAndHasNoSize) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  // Without a reader, opening for writing must fail at once rather than wait for one.
  errno = 0;
  // ENXIO is what a non-blocking open for writing gives on a FIFO that nobody reads; a blocking
  // open would hang the test here.
  EXPECT_EQ(createForWriting(path("fifo").c_str()), kNoFile);
  EXPECT_EQ(errno, ENXIO);

  const File in = openForReading(path("fifo").c_str());
  ASSERT_NE(in, kNoFile);
  std::uint64_t size = 7;
  // The FIFO can be opened for reading with no writer present, but fileSize must report failure
  // rather than a size of 0.
  EXPECT_FALSE(fileSize(in, size));
  EXPECT_NE(errno, 0);
  closeFile(in);
}

// A FIFO output stays non-blocking: what it cannot take now fails with EAGAIN, and the wait for
// room ends on room, on a raised wake-up or on time; a lowered wake-up ends it no more. A reader
// that goes away ends the wait too, and the write says why.
TEST_F(FilesTest, FullFifoOutputIsWaitedForUntilRoomWakeUpOrTime) {
  // Without this the last write, to a FIFO with no reader left, would raise SIGPIPE and by default
  // end the whole test program instead of returning EPIPE.
  reportWriteSignalsAsErrors();
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  // The reader must exist before createForWriting, which would otherwise fail with ENXIO as in the
  // test above.
  const int reader = ::open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const File out = createForWriting(path("fifo").c_str());
  ASSERT_NE(out, kNoFile);
  EXPECT_TRUE(::fcntl(out, F_GETFL) & O_NONBLOCK);
  const std::string block(1 << 20, 'x');
  std::int64_t n;
  // A block of 1 MiB is more than a pipe holds by default, so the first write is partial. The loop
  // goes on until nothing more fits and the write returns -1.
  while ((n = writeFile(out, block.data(), block.size())) > 0) {
  }
  EXPECT_EQ(n, -1);
  EXPECT_EQ(errno, EAGAIN);

  const File wake = openWake();
  ASSERT_NE(wake, kNoFile);
  EXPECT_EQ(waitUntilWritable(out, wake, 20), WaitResult::TimedOut);
  raiseWake(wake);
  // Raised twice and lowered once below: the wake-up is a state and not a count, so the single
  // lowerWake must clear both.
  raiseWake(wake);
  EXPECT_EQ(waitUntilWritable(out, wake, -1), WaitResult::Woken);
  lowerWake(wake);
  EXPECT_EQ(waitUntilWritable(out, wake, 20), WaitResult::TimedOut);

  char chunk[65536];
  // Reading up to 64 KiB makes room, so the next wait ends with Ready although the wake-up is down
  // and no time limit helps it.
  ASSERT_GT(::read(reader, chunk, sizeof chunk), 0);
  EXPECT_EQ(waitUntilWritable(out, wake, -1), WaitResult::Ready);
  // Filled again, so that the next Ready can come only from the reader's going away and not from
  // room left over.
  while (writeFile(out, block.data(), block.size()) > 0) {
  }
  ::close(reader);
  // Ready promises that a write will not have to wait, not that it will succeed; the write below
  // is what reports EPIPE.
  EXPECT_EQ(waitUntilWritable(out, wake, -1), WaitResult::Ready);
  errno = 0;
  EXPECT_EQ(writeFile(out, "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  closeFile(wake);
  closeFile(out);
}

TEST_F(FilesTest, FileSizeIsSixtyFourBitAndOnlyForRegularFiles) {
  const File out = createForWriting(path("big").c_str());
  ASSERT_NE(out, kNoFile);
  // 3 GiB is 3221225472 bytes, beyond the 2147483647 of a signed 32-bit offset. ftruncate makes
  // the file sparse, so the test does not need that much disk.
  const std::uint64_t threeGiB = 3ull << 30;
  ASSERT_EQ(::ftruncate(out, static_cast<off_t>(threeGiB)), 0);
  std::uint64_t size = 0;
  EXPECT_TRUE(fileSize(out, size));
  EXPECT_EQ(size, threeGiB);
  closeFile(out);

  const File device = openForReading("/dev/null");
  ASSERT_NE(device, kNoFile);
  EXPECT_FALSE(fileSize(device, size));
  closeFile(device);
}

// A pipe's buffer grows past the default toward a block, as far as the system lets it; errno
// stays as it was, and a file that is no pipe is left alone.
TEST_F(FilesTest, PipeGrowsTowardABlockAndNothingElseChanges) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const int before = ::fcntl(ends[0], F_GETPIPE_SZ);
  errno = EDOM;
  growPipe(ends[0], 1000000);
  EXPECT_EQ(errno, EDOM);
  EXPECT_GT(::fcntl(ends[1], F_GETPIPE_SZ), before);
  EXPECT_LE(::fcntl(ends[1], F_GETPIPE_SZ), 1 << 20);
  ::close(ends[0]);
  ::close(ends[1]);

  const File out = createForWriting(path("plain").c_str());
  ASSERT_NE(out, kNoFile);
  growPipe(out, 1000000);
  EXPECT_EQ(errno, EDOM);
  closeFile(out);
}

// The room is taken on the disk and given back where the file did not fill it; the size is
// always what was written. A device takes no room and nothing happens.
TEST_F(FilesTest, RoomIsReservedAndGivenBackWithoutChangingTheSize) {
  const File out = createForWriting(path("room").c_str());
  ASSERT_NE(out, kNoFile);
  const std::uint64_t room = 64ull << 20;
  reserveRoom(out, room);
  struct stat st{};
  ASSERT_EQ(::fstat(out, &st), 0);
  // The reservation takes blocks but must not show in the size, or a reader would see zeros that
  // were never written.
  EXPECT_EQ(st.st_size, 0);
  // st_blocks counts units of 512 bytes, so 64 MiB is 131072 of them. Fewer means that the file
  // system did not set the room aside, and the rest would prove nothing.
  if (static_cast<std::uint64_t>(st.st_blocks) * 512 < room) {
    closeFile(out);
    GTEST_SKIP() << "this file system reserves no room";
  }
  const std::string text(100000, 'x');
  ASSERT_EQ(writeFile(out, text.data(), text.size()), static_cast<std::int64_t>(text.size()));
  releaseRoom(out);
  ASSERT_EQ(::fstat(out, &st), 0);
  EXPECT_EQ(static_cast<std::size_t>(st.st_size), text.size());
  // The 100000 bytes fill 25 blocks of 4096, or 102400 bytes. The limit of 1 MiB leaves slack for
  // other block sizes and is still far below the 64 MiB reserved.
  EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, 1u << 20);
  closeFile(out);
  EXPECT_EQ(contentOf("room"), text);

  const File device = createForWriting("/dev/null");
  ASSERT_NE(device, kNoFile);
  reserveRoom(device, room);
  releaseRoom(device);
  closeFile(device);
}

// A regular file is read again from where it was, once its end has been reached too; a FIFO
// and a device cannot go back.
TEST_F(FilesTest, OnlyRegularFilesTellTheirPositionAndSeek) {
  put("in", "abcdef");
  const File in = openForReading(path("in").c_str());
  ASSERT_NE(in, kNoFile);
  char buffer[16];
  ASSERT_EQ(readFile(in, buffer, 2), 2);
  // After "ab" the position is 2. The next read takes the remaining 4 bytes and the one after it
  // returns 0 at the end; seeking back to 2 must then give "cdef" again.
  std::uint64_t at = 0;
  ASSERT_TRUE(filePosition(in, at));
  EXPECT_EQ(at, 2u);
  EXPECT_EQ(readFile(in, buffer, sizeof buffer), 4);
  EXPECT_EQ(readFile(in, buffer, sizeof buffer), 0);
  ASSERT_TRUE(seekFile(in, at));
  ASSERT_EQ(readFile(in, buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "cdef");
  closeFile(in);

  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  // On Linux, opening a FIFO for both reading and writing does not wait for another end, and it
  // keeps a writer present during the loop.
  const int writer = ::open(path("fifo").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  for (const char* name : {"fifo", "/dev/null"}) {
    SCOPED_TRACE(name);
    const File other = openForReading(name[0] == '/' ? name : path(name).c_str());
    ASSERT_NE(other, kNoFile);
    errno = 0;
    EXPECT_FALSE(filePosition(other, at));
    // lseek on /dev/null succeeds on Linux, so this ESPIPE cannot come from the system call alone;
    // filePosition has to turn the device away itself.
    EXPECT_EQ(errno, ESPIPE);
    EXPECT_FALSE(seekFile(other, 0));
    closeFile(other);
  }
  ::close(writer);
}

TEST_F(FilesTest, ReadsAndWritesReportCountsEndAndFailures) {
  put("in", "hello");
  const File in = openForReading(path("in").c_str());
  ASSERT_NE(in, kNoFile);
  char buffer[16];
  // A read may return less than asked for: 5 of 16 here. The end of the file is 0 and a failure is
  // -1, so the two cannot be confused.
  EXPECT_EQ(readFile(in, buffer, sizeof buffer), 5);
  EXPECT_EQ(readFile(in, buffer, sizeof buffer), 0);
  errno = 0;
  // Using a descriptor against the direction it was opened for is a plain failure with EBADF, here
  // for writing and below for reading.
  EXPECT_EQ(writeFile(in, "x", 1), -1);
  EXPECT_EQ(errno, EBADF);
  closeFile(in);

  const File out = createForWriting(path("out").c_str());
  ASSERT_NE(out, kNoFile);
  errno = 0;
  EXPECT_EQ(readFile(out, buffer, sizeof buffer), -1);
  EXPECT_EQ(errno, EBADF);
  closeFile(out);
}

TEST_F(FilesTest, DeviceIsOpenedWithoutTruncationAndWriteFailureCarriesErrno) {
  // /dev/full opens like any other device but answers each write with ENOSPC, which stands in for
  // a full disk.
  const File full = createForWriting("/dev/full");
  ASSERT_NE(full, kNoFile);
  errno = 0;
  EXPECT_EQ(writeFile(full, "x", 1), -1);
  EXPECT_EQ(errno, ENOSPC);
  closeFile(full);
  // closeFile leaves the error of the failing call for the caller to report.
  EXPECT_EQ(errno, ENOSPC);
}

TEST_F(FilesTest, CloseReportsOnlyItsOwnFailure) {
  const File out = createForWriting(path("out").c_str());
  ASSERT_NE(out, kNoFile);
  // A value left from earlier must neither turn a good close into a failure nor be cleared by it.
  errno = ENOSPC;
  EXPECT_TRUE(closeFile(out));
  EXPECT_EQ(errno, ENOSPC);
  // A descriptor that is closed already makes the close itself fail.
  errno = 0;
  // Nothing opens a file between the two closes, so the number is still unused and the system
  // answers EBADF.
  EXPECT_FALSE(closeFile(out));
  EXPECT_EQ(errno, EBADF);
  // Closing kNoFile counts as success, so a caller can close without checking whether the open
  // worked.
  EXPECT_TRUE(closeFile(kNoFile));
}

TEST_F(FilesTest, PathsAtTheLimitAreRefusedNeverCut) {
  std::string tooLong = root_ + "/";
  // The limit counts the terminating zero: a string of pathLimit() characters is one too long, and
  // pathLimit() - 1 is the longest that may reach the system.
  tooLong.resize(pathLimit(), 'a');
  // Built from one-letter folders, because a single name of this length would pass the system's
  // limit for one component and fail with ENAMETOOLONG too. The loop stops one or two characters
  // below the limit, and the resize adds a 'b' where one is missing.
  std::string longest = root_ + "/";
  while (longest.size() + 2 < pathLimit()) longest += "a/";
  longest.resize(pathLimit() - 1, 'b');

  Search search;
  DirectoryEntry entry;
  // Each entry turns the operation's own sign of failure into true, so that one loop can hold them
  // all to the same two errors.
  const std::map<std::string, std::function<bool(const char*)>> operations = {
      {"openForReading", [](const char* p) { return openForReading(p) == kNoFile; }},
      {"createForWriting", [](const char* p) { return createForWriting(p) == kNoFile; }},
      {"createDirectory",
       [](const char* p) { return createDirectory(p) == DirectoryResult::Failed; }},
      {"removeDirectory", [](const char* p) { return !removeDirectory(p); }},
      {"search",
       [&](const char* p) { return search.first(p, "", entry) == SearchResult::Failed; }},
  };
  for (const auto& [name, fails] : operations) {
    SCOPED_TRACE(name);
    errno = 0;
    EXPECT_TRUE(fails(tooLong.c_str()));
    EXPECT_EQ(errno, ENAMETOOLONG);
    // One byte shorter reaches the OS, which finds nothing there.
    errno = 0;
    EXPECT_TRUE(fails(longest.c_str()));
    EXPECT_EQ(errno, ENOENT);
  }
  // The search text is the directory and the pattern together.
  const std::string pattern(pathLimit() - root_.size() - 1, '*');
  errno = 0;
  // The directory with its slash is root_.size() + 1 characters and the pattern fills the rest up
  // to exactly pathLimit(), so each part fits but the two together do not.
  EXPECT_EQ(search.first((root_ + "/").c_str(), pattern.c_str(), entry), SearchResult::Failed);
  EXPECT_EQ(errno, ENAMETOOLONG);
}


}  // namespace
}  // namespace halvic::files