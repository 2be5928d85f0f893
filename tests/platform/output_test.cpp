// Outputs written whole, and directories held open, on either system: an older output stays
// as it was until the new one is put in place whole, nothing but the job's own temporary file
// is ever removed, and a directory held open cannot be led elsewhere.

#include "platform/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace halvic::files {
namespace {

namespace fs = std::filesystem;

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("halvic-output-" +
             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::string path(const std::string& name) const { return (root_ / name).string(); }
  void put(const std::string& name, const std::string& content) const {
    std::ofstream(path(name), std::ios::binary) << content;
  }
  std::string contentOf(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(root_)) found.push_back(e.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }
  static void write(const Output& out, const std::string& bytes) {
    ASSERT_EQ(writeFile(out.file, bytes.data(), bytes.size()),
              static_cast<std::int64_t>(bytes.size()));
  }

  fs::path root_;
};

// Closes, then fails as the close on a network file system or over quota may.
bool closeOverQuota(File file) {
  closeFile(file);
  errno = ENOSPC;
  return false;
}

// Written, then put in place, given up, or failed at its close, over an older output or under
// a new name; another job's temporary file beside it stays whatever happens.
TEST_F(OutputTest, AppearsOnlyWholeAndLeavesTheOlderOneOtherwise) {
  const std::string others = std::string(kTemporaryPrefix) + "someone-elses";
  put(others, "theirs");
  enum End { Put, GivenUp, CloseFails };
  struct Case {
    const char* older;  // nullptr: no older output
    End end;
    const char* after;  // the real name's content afterwards, nullptr: not there
  };
  for (const Case& c : {Case{nullptr, Put, "new"}, Case{nullptr, GivenUp, nullptr},
                        Case{nullptr, CloseFails, nullptr}, Case{"old", Put, "new"},
                        Case{"old", GivenUp, "old"}, Case{"old", CloseFails, "old"}}) {
    SCOPED_TRACE(std::string(c.older ? "older, " : "new, ") + std::to_string(c.end));
    fs::remove(path("out.txt"));
    if (c.older) put("out.txt", c.older);
    Output out;
    ASSERT_TRUE(createOutput(path("out.txt").c_str(), FinalLink::Refuse, 0644, out));
    ASSERT_TRUE(out.whole());
    write(out, "new");
    // Not yet under its name, nor is the older one touched; at most one temporary is seen (on
    // Linux a new name's has no name at all).
    EXPECT_EQ(fs::exists(path("out.txt")), c.older != nullptr);
    EXPECT_LE(names().size(), 2u + (c.older ? 1 : 0));
    if (c.end == GivenUp) {
      discardOutput(out);
    } else {
      errno = 0;
      EXPECT_EQ(commitOutput(out, c.end == Put ? closeFile : closeOverQuota), c.end == Put);
      EXPECT_EQ(errno, c.end == Put ? 0 : ENOSPC);
    }
    EXPECT_EQ(fs::exists(path("out.txt")), c.after != nullptr);
    if (c.after) {
      EXPECT_EQ(contentOf("out.txt"), c.after);
    }
    const std::vector<std::string> left =
        c.after ? std::vector<std::string>{others, "out.txt"} : std::vector<std::string>{others};
    EXPECT_EQ(names(), left);
  }
  EXPECT_EQ(contentOf(others), "theirs");
}

// What cannot be an output is refused before anything is made: the file this process reads,
// a directory, a link in a directory the walk holds.
TEST_F(OutputTest, RefusesAnOpenInputADirectoryAndALinkWithNothingMade) {
  put("in.txt", "input");
  fs::create_directory(path("sub"));
  const File in = openForReading(path("in.txt").c_str());
  ASSERT_NE(in, kNoFile);
  Output out;
  errno = 0;
  EXPECT_FALSE(createOutput(path("in.txt").c_str(), FinalLink::Follow, 0644, out));
  EXPECT_EQ(errno, EBUSY);
  closeFile(in);
  errno = 0;
  EXPECT_FALSE(createOutput(path("sub").c_str(), FinalLink::Follow, 0644, out));
  EXPECT_EQ(errno, EISDIR);
#ifndef _WIN32
  ASSERT_EQ(::symlink("in.txt", path("link").c_str()), 0);
  Directory dir;
  ASSERT_TRUE(openDirectory(root_.string().c_str(), dir));
  errno = 0;
  EXPECT_FALSE(createOutput(dir, "link", 0644, out));
  EXPECT_EQ(errno, ELOOP);
  EXPECT_TRUE(fs::is_symlink(path("link")));
  EXPECT_EQ(names(), (std::vector<std::string>{"in.txt", "link", "sub"}));
#else
  EXPECT_EQ(names(), (std::vector<std::string>{"in.txt", "sub"}));
#endif
  EXPECT_EQ(contentOf("in.txt"), "input");
}

#ifndef _WIN32
// The permission bits asked for, less the umask, as a copy gets them; a device is written as it
// is, with no temporary file.
TEST_F(OutputTest, TakesThePermissionsLessTheUmaskAndWritesADeviceDirectly) {
  const mode_t mask = ::umask(022);
  for (const std::uint32_t bits : {0600u, 0640u, 0755u, 0777u}) {
    SCOPED_TRACE(bits);
    Output out;
    ASSERT_TRUE(createOutput(path("out").c_str(), FinalLink::Refuse, bits, out));
    ASSERT_TRUE(commitOutput(out));
    struct stat st {};
    ASSERT_EQ(::stat(path("out").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, bits & ~0022u);
  }
  ::umask(mask);
  Output device;
  ASSERT_TRUE(createOutput("/dev/null", FinalLink::Follow, 0644, device));
  EXPECT_FALSE(device.whole());
  EXPECT_TRUE(commitOutput(device));

  // A pipe named by its descriptor's link, as /dev/stdout names standard output.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string link = "/proc/self/fd/" + std::to_string(ends[1]);
  Output pipe;
  ASSERT_TRUE(createOutput(link.c_str(), FinalLink::Follow, 0644, pipe)) << std::strerror(errno);
  EXPECT_FALSE(pipe.whole());
  write(pipe, "new");
  EXPECT_TRUE(commitOutput(pipe));
  ::close(ends[1]);
  char got[8] = {};
  EXPECT_EQ(::read(ends[0], got, sizeof got), 3);
  EXPECT_STREQ(got, "new");
  ::close(ends[0]);
}

// A subdirectory is opened only as itself: a link in its place is refused by the open, and a
// directory moved away while the walk is below it is found on the way back.
TEST_F(OutputTest, ADirectoryHeldOpenIsNeverLedElsewhere) {
  fs::create_directories(path("a/b"));
  fs::create_directories(path("elsewhere"));
  ASSERT_EQ(::symlink(path("elsewhere").c_str(), path("a/link").c_str()), 0);
  Directory top, a, b, link;
  ASSERT_TRUE(openDirectory(root_.string().c_str(), top));
  ASSERT_TRUE(openSubdirectory(top, "a", a));
  errno = 0;
  EXPECT_FALSE(openSubdirectory(a, "link", link));
  EXPECT_EQ(errno, ELOOP);
  put("a/file", "");
  errno = 0;
  EXPECT_FALSE(openSubdirectory(a, "file", link));
  EXPECT_EQ(errno, ENOTDIR);

  ASSERT_TRUE(openSubdirectory(a, "b", b));
  ASSERT_TRUE(setAside(a));
  ASSERT_TRUE(takeBack(a, b));  // where it was
  ASSERT_TRUE(setAside(a));
  fs::rename(path("a/b"), path("elsewhere/b"));
  errno = 0;
  EXPECT_FALSE(takeBack(a, b));
  EXPECT_EQ(errno, EXDEV);
}
#endif

// The same cases on both systems: a pattern takes what the long name says, never what a short
// (8.3) name the system keeps beside it would match.
TEST_F(OutputTest, APatternMatchesTheLongNamesOnly) {
  for (const char* name : {"f.txt", "f.txtx", "notes.txt~", "stranka.htm", "stranka.html",
                           "Dlouhy nazev souboru.txt", "README"})
    put(name, "x");
  const std::map<std::string, std::set<std::string>> cases = {
      {"*.txt", {"f.txt", "Dlouhy nazev souboru.txt"}},
      {"*.htm", {"stranka.htm"}},
      {"*.txt?", {"f.txtx", "notes.txt~"}},
      {"*~*", {"notes.txt~"}},
      {"f.*", {"f.txt", "f.txtx"}},
      {"DLOUHY*", {"Dlouhy nazev souboru.txt"}},
      {"*~1*", {}},
      {"*.", {".", "..", "README"}},
  };
  for (const auto& [pattern, expected] : cases) {
    SCOPED_TRACE(pattern);
    Search search;
    DirectoryEntry entry;
    std::set<std::string> found;
    SearchResult result =
        search.first((root_.string() + kSeparator).c_str(), pattern.c_str(), entry);
    EXPECT_EQ(result, expected.empty() ? SearchResult::NoMatch : SearchResult::Found);
    for (; result == SearchResult::Found; result = search.next(entry)) found.insert(entry.name);
    if (!expected.empty()) {
      EXPECT_EQ(result, SearchResult::NoMoreEntries);
    }
    EXPECT_EQ(found, expected);
  }
}

}  // namespace
}  // namespace halvic::files
