// A file converted into itself: the new bytes take its place only whole, with its permissions
// and owner, after a backup where one is asked for; a failure, a stop or a link leaves it be.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "jobs_fixture.h"
#include "tests/engine/czech_sample.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

namespace halvic::testing {
namespace {

namespace fs = std::filesystem;

class InPlaceTest : public JobTest {
 protected:
  // The names in the test's directory, so that a temporary file left behind shows.
  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const auto& entry : fs::directory_iterator(root)) result.push_back(entry.path().filename());
    std::sort(result.begin(), result.end());
    return result;
  }
  mode_t modeOf(const std::string& name) const {
    struct stat st;
    return ::lstat(path(name).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
};

TEST_F(InPlaceTest, TheFileBecomesItsConversionWithItsModeAndABackupWhereAsked) {
  struct Case {
    const char* suffix;
    mode_t mode;
    std::vector<std::string> names;
  };
  for (const Case& c : {Case{"", 0666, {"f.txt"}}, Case{".orig", 0755, {"f.txt", "f.txt.orig"}},
                        Case{"~", 0600, {"f.txt", "f.txt~"}}}) {
    SCOPED_TRACE(c.suffix);
    fs::remove_all(root);
    fs::create_directories(root);
    recorder.clear();
    makeFile("f.txt", kCp1250Sample);
    ASSERT_EQ(::chmod(path("f.txt").c_str(), c.mode), 0);
    // An older backup is replaced.
    if (*c.suffix) makeFile(std::string("f.txt") + c.suffix, "older backup");
    converter.setInPlace(c.suffix);
    ASSERT_TRUE(run(JobMode::SingleFile, path("f.txt"), path("f.txt")));
    EXPECT_TRUE(soleDone());
    EXPECT_EQ(readBytes(path("f.txt")), kIsoSample);
    EXPECT_EQ(modeOf("f.txt"), c.mode);
    if (*c.suffix) {
      EXPECT_EQ(readBytes(path(std::string("f.txt") + c.suffix)), kCp1250Sample);
      EXPECT_EQ(modeOf(std::string("f.txt") + c.suffix), c.mode);
    }
    EXPECT_EQ(names(), c.names);
  }
}

// The owner where the user may give it: only root may give a file to another user.
TEST_F(InPlaceTest, TheOwnerIsKeptWhereTheUserMayGiveIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user's";
  makeFile("f.txt", kCp1250Sample);
  ASSERT_EQ(::chown(path("f.txt").c_str(), 65534, 65534), 0);
  converter.setInPlace("");
  ASSERT_TRUE(run(JobMode::SingleFile, path("f.txt"), path("f.txt")));
  EXPECT_TRUE(soleDone());
  struct stat st;
  ASSERT_EQ(::stat(path("f.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(readBytes(path("f.txt")), kIsoSample);
}

// A problem midway, a stop midway, and a link in the file's place: nothing changes, no
// temporary file stays and no backup is made.
TEST_F(InPlaceTest, AFailureAStopOrALinkLeaveTheFileAsItWas) {
  converter.setInPlace(".orig");

  // UTF-8 whose second block holds a character that Windows 1250 lacks.
  const std::string text = std::string(1'500'000, 'a') + "€ → 😀\n";
  makeFile("bad.txt", text);
  converter.setInputEncoding(kUtf8);
  converter.setOutputEncoding(kWindows1250);
  ASSERT_TRUE(run(JobMode::SingleFile, path("bad.txt"), path("bad.txt")));
  EXPECT_EQ(soleError(), JobError::Unconvertible);
  EXPECT_TRUE(readBytes(path("bad.txt")) == text);

  recorder.clear();
  converter.setInputEncoding(kWindows1250);
  converter.setOutputEncoding(kIsoLatin2);
  const std::string big = sample::repeated(kWindows1250, 3'000'000);
  makeFile("big.txt", big);
  ASSERT_NO_FATAL_FAILURE(startPausedAt(33, path("big.txt"), path("big.txt")));
  converter.requestStop();
  ASSERT_TRUE(converter.waitForWorker(10000));
  EXPECT_EQ(converter.lastResult(), StepResult::Stopped);
  EXPECT_TRUE(readBytes(path("big.txt")) == big);

  recorder.clear();
  makeFile("target.txt", kCp1250Sample);
  ASSERT_EQ(::symlink("target.txt", path("link.txt").c_str()), 0);
  ASSERT_TRUE(run(JobMode::SingleFile, path("link.txt"), path("link.txt")));
  EXPECT_EQ(soleError(), JobError::OpenOutputFailed);
  EXPECT_EQ(recorder.closing()[0].osError, ELOOP);
  EXPECT_TRUE(fs::is_symlink(path("link.txt")));
  EXPECT_EQ(readBytes(path("target.txt")), kCp1250Sample);

  EXPECT_EQ(names(), (std::vector<std::string>{"bad.txt", "big.txt", "link.txt", "target.txt"}));
}

}  // namespace
}  // namespace halvic::testing
#endif  // _WIN32
