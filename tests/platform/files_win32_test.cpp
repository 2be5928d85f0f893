// The Win32 files service on the system's own ground: share modes between two real processes,
// paths past MAX_PATH, names no ANSI code page holds, a reparse point met in a search, and a
// stop that ends a write blocked on a pipe.

#include "platform/files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "platform/win32/wide.h"
// After the program's headers, whose constants bear the names windows.h makes macros of.
#include <windows.h>

namespace halvic::files {
namespace {

namespace fs = std::filesystem;

std::string utf8(const fs::path& p) { return win32::narrow(p.native()); }

class Win32FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Wine gives out small process numbers again and again; the time tells runs apart.
    root_ = fs::temp_directory_path() /
            ("halvic-files-" + std::to_string(GetCurrentProcessId()) + "-" +
             std::to_string(GetTickCount64()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root_);
  }
  void TearDown() override { removeTree(L"\\\\?\\" + fs::absolute(root_).native()); }

  // In the "\\?\" form, which reaches below MAX_PATH, where std::filesystem does not.
  static void removeTree(const std::wstring& dir) {
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring entry = dir + L"\\" + name;
        const bool walk = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                          !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
        if (walk)
          removeTree(entry);
        else if (!DeleteFileW(entry.c_str()))
          RemoveDirectoryW(entry.c_str());
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
    RemoveDirectoryW(dir.c_str());
  }

  std::string path(const std::string& name) const { return utf8(root_) + "\\" + name; }
  static void put(const std::string& p, const std::string& content) {
    std::wstring wide;
    ASSERT_TRUE(win32::widen(p, wide));
    std::ofstream(fs::path(wide), std::ios::binary) << content;
  }
  static std::string contentOf(const std::string& p) {
    std::wstring wide;
    win32::widen(p, wide);
    std::ifstream in(fs::path(wide), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path root_;
};

// ---- another process ------------------------------------------------------------------------

// Run by the test in a second process of this program: opens HALVIC_HOLD_PATH as an input ("r")
// or an output ("w"), says so through the event HALVIC_HOLD_READY and keeps it open until the
// event HALVIC_HOLD_RELEASE. Passes over when the variables are not set.
TEST(Win32HolderProcess, HoldsAFileOpen) {
  const char* held = std::getenv("HALVIC_HOLD_PATH");
  const char* mode = std::getenv("HALVIC_HOLD_MODE");
  if (held == nullptr || mode == nullptr) GTEST_SKIP() << "run by Win32FilesTest only";
  const File file = *mode == 'r' ? openForReading(held) : createForWriting(held);
  ASSERT_NE(file, kNoFile);
  const HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, _wgetenv(L"HALVIC_HOLD_READY"));
  const HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, _wgetenv(L"HALVIC_HOLD_RELEASE"));
  ASSERT_TRUE(ready && release);
  SetEvent(ready);
  WaitForSingleObject(release, 30000);
  EXPECT_TRUE(closeFile(file));
}

// A second process of this test program holding `file` open as long as it lives.
class Holder {
 public:
  Holder(const std::string& file, char mode) {
    const std::wstring tag = std::to_wstring(GetCurrentProcessId()) + L"-" +
                             std::to_wstring(GetTickCount64());
    const std::wstring readyName = L"Local\\halvic-ready-" + tag;
    const std::wstring releaseName = L"Local\\halvic-release-" + tag;
    ready_ = CreateEventW(nullptr, TRUE, FALSE, readyName.c_str());
    release_ = CreateEventW(nullptr, TRUE, FALSE, releaseName.c_str());
    std::wstring wide;
    win32::widen(file, wide);
    SetEnvironmentVariableW(L"HALVIC_HOLD_PATH", wide.c_str());
    SetEnvironmentVariableW(L"HALVIC_HOLD_MODE", mode == 'r' ? L"r" : L"w");
    SetEnvironmentVariableW(L"HALVIC_HOLD_READY", readyName.c_str());
    SetEnvironmentVariableW(L"HALVIC_HOLD_RELEASE", releaseName.c_str());
    wchar_t self[MAX_PATH * 4];
    GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    std::wstring command = L"\"" + std::wstring(self) +
                           L"\" --gtest_filter=Win32HolderProcess.HoldsAFileOpen";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, &startup, &info);
    for (const wchar_t* name : {L"HALVIC_HOLD_PATH", L"HALVIC_HOLD_MODE", L"HALVIC_HOLD_READY",
                                L"HALVIC_HOLD_RELEASE"})
      SetEnvironmentVariableW(name, nullptr);
    if (!started_) return;
    process_ = info.hProcess;
    CloseHandle(info.hThread);
    const HANDLE either[] = {ready_, process_};
    holding_ = WaitForMultipleObjects(2, either, FALSE, 60000) == WAIT_OBJECT_0;
  }
  ~Holder() {
    SetEvent(release_);
    if (process_) {
      WaitForSingleObject(process_, 60000);
      CloseHandle(process_);
    }
    CloseHandle(ready_);
    CloseHandle(release_);
  }
  bool holding() const { return started_ && holding_; }

 private:
  HANDLE ready_ = nullptr, release_ = nullptr, process_ = nullptr;
  bool started_ = false, holding_ = false;
};

TEST_F(Win32FilesTest, AnotherProcessesInputIsReadableButNeverTruncated) {
  put(path("in.txt"), "whole");
  Holder holder(path("in.txt"), 'r');
  ASSERT_TRUE(holder.holding());
  errno = 0;
  EXPECT_EQ(createForWriting(path("IN.TXT").c_str()), kNoFile);
  EXPECT_EQ(errno, EBUSY);
  EXPECT_EQ(contentOf(path("in.txt")), "whole");
  const File reader = openForReading(path("in.txt").c_str());
  EXPECT_NE(reader, kNoFile);
  closeFile(reader);
}

TEST_F(Win32FilesTest, AnotherProcessesOutputIsNeitherReadNorTruncated) {
  put(path("out.txt"), "");
  Holder holder(path("out.txt"), 'w');
  ASSERT_TRUE(holder.holding());
  errno = 0;
  EXPECT_EQ(openForReading(path("out.txt").c_str()), kNoFile);
  EXPECT_EQ(errno, EBUSY);
  EXPECT_EQ(createForWriting(path("out.txt").c_str()), kNoFile);
}

// ---- within one process ---------------------------------------------------------------------

TEST_F(Win32FilesTest, AnOpenInputRefusesAnOutputUnderEveryNameAndStaysWhole) {
  put(path("in.txt"), "whole");
  const File in = openForReading(path("in.txt").c_str());
  ASSERT_NE(in, kNoFile);
  const fs::path previous = fs::current_path();
  fs::current_path(root_);
  const std::string relative = "..\\" + utf8(root_.filename()) + "\\In.txt";
  for (const std::string& spelling :
       {path("in.txt"), path("IN.TXT"), path(".\\in.txt"), utf8(root_) + "/in.txt",
        std::string("in.txt"), relative, "\\\\?\\" + path("in.txt")}) {
    errno = 0;
    EXPECT_EQ(createForWriting(spelling.c_str()), kNoFile) << spelling;
    EXPECT_EQ(errno, EBUSY) << spelling;
  }
  fs::current_path(previous);
  EXPECT_TRUE(closeFile(in));
  EXPECT_EQ(contentOf(path("in.txt")), "whole");
  const File out = createForWriting(path("IN.TXT").c_str());
  EXPECT_NE(out, kNoFile);
  closeFile(out);
  EXPECT_EQ(contentOf(path("in.txt")), "");
}

TEST_F(Win32FilesTest, OpenFailuresAndSizes) {
  errno = 0;
  EXPECT_EQ(openForReading(path("missing").c_str()), kNoFile);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(openForReading(utf8(root_).c_str()), kNoFile);
  EXPECT_EQ(errno, EISDIR);

  const File out = createForWriting(path("f").c_str());
  ASSERT_NE(out, kNoFile);
  EXPECT_EQ(writeFile(out, "abc", 3), 3);
  closeFile(out);
  const File in = openForReading(path("f").c_str());
  std::uint64_t size = 0;
  EXPECT_TRUE(fileSize(in, size));
  EXPECT_EQ(size, 3u);
  char buffer[8];
  EXPECT_EQ(readFile(in, buffer, sizeof buffer), 3);
  EXPECT_EQ(readFile(in, buffer, sizeof buffer), 0);
  closeFile(in);

  // The null device is written as it is and has no size.
  const File device = createForWriting("NUL");
  ASSERT_NE(device, kNoFile);
  EXPECT_EQ(writeFile(device, "abc", 3), 3);
  EXPECT_FALSE(fileSize(device, size));
  closeFile(device);
}

TEST_F(Win32FilesTest, DirectoriesAreCreatedOneLevelAndRemovedOnlyWhenEmpty) {
  EXPECT_EQ(createDirectory(path("d").c_str()), DirectoryResult::Created);
  EXPECT_EQ(createDirectory(path("d\\").c_str()), DirectoryResult::AlreadyExists);
  errno = 0;
  EXPECT_EQ(createDirectory(path("no\\such").c_str()), DirectoryResult::Failed);
  EXPECT_EQ(errno, ENOENT);
  put(path("d\\f"), "x");
  EXPECT_FALSE(removeDirectory(path("d").c_str()));
  EXPECT_TRUE(fs::exists(root_ / "d"));
  fs::remove(root_ / "d" / "f");
  EXPECT_TRUE(removeDirectory(path("d\\").c_str()));
  EXPECT_FALSE(fs::exists(root_ / "d"));
}

// Paths past MAX_PATH reach the system whole, through its "\\?\" form; past its own limit
// they are refused, never cut.
TEST_F(Win32FilesTest, LongPathsWorkAndOverlongOnesAreRefused) {
  std::string dir = utf8(root_);
  for (char c = 'a'; c < 'a' + 8; ++c) {
    dir += "\\" + std::string(100, c);
    ASSERT_EQ(createDirectory(dir.c_str()), DirectoryResult::Created) << dir.size();
  }
  ASSERT_GT(dir.size(), 800u);
  const std::string file = dir + "\\soubor.txt";
  const File out = createForWriting(file.c_str());
  ASSERT_NE(out, kNoFile);
  EXPECT_EQ(writeFile(out, "abc", 3), 3);
  closeFile(out);
  const File in = openForReading(file.c_str());
  EXPECT_NE(in, kNoFile);
  closeFile(in);
  Search search;
  DirectoryEntry entry;
  ASSERT_EQ(search.first((dir + "\\").c_str(), "*.txt", entry), SearchResult::Found);
  EXPECT_EQ(entry.name, "soubor.txt");
  search.close();
  FileId id;
  EXPECT_TRUE(identify(file.c_str(), id));
  // The guard that an output is not inside its input climbs from a directory this deep too.
  FileId top;
  ASSERT_TRUE(identify(utf8(root_).c_str(), top));
  EXPECT_EQ(climbTowards(dir.c_str(), FileId{}, top), ClimbResult::Second);
  Directory held;
  ASSERT_TRUE(openDirectory(dir.c_str(), held));
  EXPECT_EQ(climbTowards(held, top, FileId{}), ClimbResult::First);

  const std::string overlong = utf8(root_) + "\\" + std::string(33000, 'x');
  errno = 0;
  EXPECT_EQ(createForWriting(overlong.c_str()), kNoFile);
  EXPECT_EQ(errno, ENAMETOOLONG);
  errno = 0;
  EXPECT_EQ(createDirectory(overlong.c_str()), DirectoryResult::Failed);
  EXPECT_EQ(errno, ENAMETOOLONG);
}

// The reasons are the system's words, one line each; a Win32 error that no errno value speaks
// for keeps its own words, never taken for an I/O error.
TEST(Win32SystemReason, IsTheSystemsOwnLineForEveryError) {
  for (int error : {ENOENT, EBUSY, EACCES, ENOSPC, EIO, kSystemError + int(ERROR_NOT_READY)}) {
    const std::string reason = systemReason(error);
    SCOPED_TRACE(reason);
    ASSERT_FALSE(reason.empty());
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos);
    EXPECT_NE(reason.back(), '.');
    EXPECT_EQ(reason.find("Win32 error"), std::string::npos);
  }
  EXPECT_NE(systemReason(ENOENT), std::strerror(ENOENT));
  EXPECT_NE(systemReason(kSystemError + int(ERROR_NOT_READY)), systemReason(EIO));
}

// Names in scripts no ANSI code page holds at once, created, found and read back by their
// UTF-8 spelling.
TEST_F(Win32FilesTest, NamesOutsideTheAnsiCodePage) {
  const std::string names[] = {"Příliš žluťoučký kůň.txt", "Ελληνικά.txt", "日本語.txt",
                               "emoji-\xF0\x9F\x99\x82.txt"};
  for (const std::string& name : names) {
    const File out = createForWriting(path(name).c_str());
    ASSERT_NE(out, kNoFile) << name;
    EXPECT_EQ(writeFile(out, name.data(), name.size()), static_cast<std::int64_t>(name.size()));
    closeFile(out);
  }
  Search search;
  DirectoryEntry entry;
  std::set<std::string> found;
  for (SearchResult r = search.first((utf8(root_) + "\\").c_str(), "*.txt", entry);
       r == SearchResult::Found; r = search.next(entry)) {
    found.insert(entry.name);
    EXPECT_EQ(contentOf(path(entry.name)), entry.name);
  }
  EXPECT_EQ(found, std::set<std::string>(std::begin(names), std::end(names)));
  // Letter case of the whole name folds by the system's rules, Czech and Greek letters too.
  EXPECT_TRUE(matchesPattern("PŘÍLIŠ*", "příliš žluťoučký kůň.txt"));
  EXPECT_TRUE(matchesPattern("ελλην*.TXT", "ΕΛΛΗΝΙΚΆ.txt"));
}

TEST(Win32Wide, EveryNameRoundTripsALoneSurrogateIncluded) {
  const std::wstring names[] = {L"plain", L"P\u0159\u00edli\u0161", L"\U0001F642",
                                std::wstring(1, static_cast<wchar_t>(0xD800)) + L"x",
                                L"x" + std::wstring(1, static_cast<wchar_t>(0xDFFF))};
  for (const std::wstring& name : names) {
    std::wstring back;
    ASSERT_TRUE(win32::widen(win32::narrow(name), back));
    EXPECT_EQ(back, name);
  }
  std::wstring none;
  EXPECT_FALSE(win32::widen("\xFF", none));
  EXPECT_FALSE(win32::widen("\xC3", none));
}

TEST_F(Win32FilesTest, SearchOutcomesFollowTheSystemsWildcards) {
  put(path("notes"), "");
  put(path("dopis.TXT"), "");
  fs::create_directory(root_ / "sub.txt");
  Search search;
  DirectoryEntry entry;
  std::set<std::string> all, texts;
  for (SearchResult r = search.first((utf8(root_) + "\\").c_str(), "*.*", entry);
       r == SearchResult::Found; r = search.next(entry))
    all.insert(entry.name + (entry.kind == EntryKind::Directory ? "/" : ""));
  EXPECT_EQ(all, (std::set<std::string>{"./", "../", "notes", "dopis.TXT", "sub.txt/"}));
  for (SearchResult r = search.first(utf8(root_).c_str(), "*.txt", entry);
       r == SearchResult::Found; r = search.next(entry))
    texts.insert(entry.name);
  EXPECT_EQ(texts, (std::set<std::string>{"dopis.TXT", "sub.txt"}));

  errno = 0;
  EXPECT_EQ(search.first((utf8(root_) + "\\").c_str(), "*.zzz", entry), SearchResult::NoMatch);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(search.first(path("missing\\").c_str(), "*.*", entry), SearchResult::Failed);
}

// A tree holding a reparse point to a directory elsewhere: the search shows it as no
// directory to walk into, and the climb from it finds where it really leads. On Windows the
// test makes a junction; Wine has none to make, and shows a symbolic link of the host system
// as a reparse point, which the test's set-up script places (HALVIC_LINKED_TREE).
TEST(Win32ReparsePoint, IsNeverADirectoryToWalkInto) {
  const char* tree = std::getenv("HALVIC_LINKED_TREE");
  if (tree == nullptr) GTEST_SKIP() << "needs the tree its set-up script makes";
  const std::string top = std::string(tree) + "\\";
  Search search;
  DirectoryEntry entry;
  std::set<std::string> kinds;
  for (SearchResult r = search.first(top.c_str(), "*.*", entry); r == SearchResult::Found;
       r = search.next(entry)) {
    const char* kind = entry.kind == EntryKind::Directory ? "dir"
                       : entry.kind == EntryKind::File    ? "file"
                                                          : "other";
    kinds.insert(entry.name + ":" + kind);
  }
  EXPECT_EQ(kinds, (std::set<std::string>{".:dir", "..:dir", "a.txt:file", "sub:dir",
                                          "junction:other", "file-link.txt:file"}));
  EXPECT_TRUE(isSymbolicLink((top + "junction").c_str()));
  EXPECT_TRUE(isSymbolicLink((top + "junction\\").c_str()));
  EXPECT_FALSE(isSymbolicLink((top + "sub").c_str()));

  // The climb from inside the junction meets the directory it leads to, not the tree.
  FileId treeId, targetId;
  ASSERT_TRUE(identify(top.c_str(), treeId));
  ASSERT_TRUE(identify((top + "..\\elsewhere").c_str(), targetId));
  EXPECT_EQ(climbTowards((top + "junction\\deeper").c_str(), treeId, targetId),
            ClimbResult::Second);
  EXPECT_EQ(climbTowards((top + "sub").c_str(), treeId, targetId), ClimbResult::First);

}

// An output named through a link to a file is refused when asked, left as it is. Wine 8 shows
// such a link as the file itself, so there it cannot be told apart.
TEST(Win32ReparsePoint, ALinkToAFileIsRefusedAsAnOutput) {
  const char* tree = std::getenv("HALVIC_LINKED_TREE");
  if (tree == nullptr) GTEST_SKIP() << "needs the tree its set-up script makes";
  const std::string top = std::string(tree) + "\\";
  if (!isSymbolicLink((top + "file-link.txt").c_str()))
    GTEST_SKIP() << "this system shows a link to a file as the file itself";
  errno = 0;
  EXPECT_EQ(createForWriting((top + "file-link.txt").c_str(), FinalLink::Refuse), kNoFile);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(std::ifstream(top + "file-link.txt").get(), 'c');
}

// ---- a stop and a write that blocks -----------------------------------------------------------

// A pipe write that nobody reads blocks inside WriteFile; once the stop's grace is over it fails
// with ECANCELED. The cancel reaches that write only: a read the same thread then blocks in,
// while the StoppableWrites still lives, gets its bytes.
TEST(Win32StoppableWrites, TheStopEndsABlockedPipeWriteAndNoOtherCall) {
  const std::wstring name = L"\\\\.\\pipe\\halvic-files-" +
                            std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(GetTickCount64());
  const HANDLE unread = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(unread, INVALID_HANDLE_VALUE);
  const File out = createForWriting(win32::narrow(name).c_str());
  ASSERT_NE(out, kNoFile);
  HANDLE inRead = nullptr, inWrite = nullptr;
  ASSERT_TRUE(CreatePipe(&inRead, &inWrite, nullptr, 0));
  const File wake = openWake();
  ASSERT_NE(wake, kNoFile);

  std::atomic<bool> written{false};
  std::int64_t wrote = 0, read = 0;
  int writeError = 0;
  char got[6] = {};
  std::thread thread([&] {
    const StoppableWrites stoppable(wake, 100);
    const std::string block(1'000'000, 'x');
    wrote = writeFile(out, block.data(), block.size());
    writeError = errno;
    written = true;
    read = readFile(reinterpret_cast<File>(inRead), got, 5);
  });
  DWORD queued = 0;
  for (int i = 0; i < 1000 && queued == 0; ++i) {
    Sleep(10);
    PeekNamedPipe(unread, nullptr, 0, nullptr, &queued, nullptr);
  }
  EXPECT_GT(queued, 0u);
  raiseWake(wake);
  for (int i = 0; i < 1000 && !written; ++i) Sleep(10);
  const bool ended = written;
  EXPECT_TRUE(ended) << "the stop did not end the write";
  if (!ended) CloseHandle(unread);  // lets the write fail, so that the test ends
  // Long enough for a watch that cancelled whatever the thread is in to cancel the read.
  Sleep(300);
  DWORD n = 0;
  WriteFile(inWrite, "hello", 5, &n, nullptr);
  thread.join();

  EXPECT_EQ(wrote, -1);
  EXPECT_EQ(writeError, ECANCELED);
  EXPECT_EQ(read, 5);
  EXPECT_STREQ(got, "hello");
  closeFile(out);
  if (ended) CloseHandle(unread);
  CloseHandle(inRead);
  CloseHandle(inWrite);
  closeFile(wake);
}

}  // namespace
}  // namespace halvic::files
