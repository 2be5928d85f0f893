#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <map>
#include <ostream>
#include <utility>
#include <vector>

#include "tests/jobs/walk_fixture.h"

namespace halvic::testing {
namespace {

TEST_F(WalkTest, DirectoryJobConvertsTheMatchingFilesOnly) {
  makeDir("src/sub");
  makeFile("src/x.txt");
  makeFile("src/Y.TXT");
  makeFile("src/z.dat");
  makeFile("src/sub/w.txt");
  ASSERT_TRUE(run(JobMode::Directory, path("src/*.txt"), path("out")));
  EXPECT_TRUE(soleDone());
  EXPECT_TRUE(converts("out/x.txt"));
  EXPECT_TRUE(converts("out/Y.TXT"));
  EXPECT_FALSE(exists(path("out/z.dat")));
  EXPECT_FALSE(exists(path("out/sub")));
  // Shown as opened: the source directory text and the name.
  auto shown = recorder.shown();
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{path("src/Y.TXT"), path("src/x.txt")}));
  EXPECT_EQ(recorder.resets(), 2);
  EXPECT_EQ(readBytes(path("src/x.txt")), kCp1250Sample);
}

TEST_F(WalkTest, DirectoryTextWithoutPatternTakesEveryFile) {
  makeDir("src");
  makeFile("src/x.txt");
  makeFile("src/noext");
  ASSERT_TRUE(run(JobMode::Directory, path("src"), path("out/")));
  EXPECT_TRUE(soleDone());
  EXPECT_TRUE(converts("out/x.txt"));
  EXPECT_TRUE(converts("out/noext"));
}

TEST_F(WalkTest, TreeJobMirrorsFilesFirstThenSubdirectoriesDepthFirst) {
  makeDir("src/d1/d2");
  makeDir("src/e/f");
  makeFile("src/a.txt");
  makeFile("src/d1/b.txt");
  makeFile("src/d1/d2/c.txt");
  makeFile("src/e/f/g.txt");
  ASSERT_TRUE(run(JobMode::Tree, path("src/*.*"), path("out")));
  EXPECT_TRUE(soleDone());
  for (const char* f : {"out/a.txt", "out/d1/b.txt", "out/d1/d2/c.txt", "out/e/f/g.txt"})
    EXPECT_TRUE(converts(f)) << f;
  EXPECT_EQ(recorder.resets(), 4);
  EXPECT_LT(shownAt("src/a.txt"), shownAt("src/d1/b.txt"));
  EXPECT_LT(shownAt("src/d1/b.txt"), shownAt("src/d1/d2/c.txt"));
  EXPECT_LT(shownAt("src/a.txt"), shownAt("src/e/f/g.txt"));
}

TEST_F(WalkTest, EveryPatternKeepsTheDirectoriesOfEmptySubtrees) {
  makeDir("src/e/f");
  makeFile("src/a.txt");
  ASSERT_TRUE(run(JobMode::Tree, path("src"), path("out")));
  EXPECT_TRUE(soleDone());
  EXPECT_TRUE(std::filesystem::is_directory(path("out/e/f")));
}

TEST_F(WalkTest, SubtreesWithoutMatchesGetTheirDirectoriesRemovedDeepestFirst) {
  makeDir("src/empty/deeper/deepest");
  makeDir("src/other");
  makeDir("src/kept/inner");
  makeFile("src/x.txt");
  makeFile("src/other/y.dat");
  makeFile("src/kept/inner/z.txt");
  ASSERT_TRUE(run(JobMode::Tree, path("src/*.txt"), path("out")));
  EXPECT_TRUE(soleDone());
  EXPECT_TRUE(converts("out/x.txt"));
  EXPECT_TRUE(converts("out/kept/inner/z.txt"));
  // A parent is removed only once its children are: these would stay otherwise.
  EXPECT_FALSE(exists(path("out/empty")));
  EXPECT_FALSE(exists(path("out/other")));
}

TEST_F(WalkTest, PatternMatchingNothingRemovesOnlyWhatTheJobCreated) {
  makeDir("src/a/b/c");
  makeFile("src/a/b/x.txt");
  ASSERT_TRUE(run(JobMode::Tree, path("src/*.zzz"), path("out")));
  EXPECT_TRUE(soleDone());
  EXPECT_FALSE(exists(path("out")));

  recorder.clear();
  ASSERT_TRUE(run(JobMode::Directory, path("src/a/b/*.zzz"), path("out")));
  EXPECT_TRUE(soleDone());
  EXPECT_FALSE(exists(path("out")));

  // An output directory that was there before is never removed.
  recorder.clear();
  makeDir("existing");
  ASSERT_TRUE(run(JobMode::Tree, path("src/*.zzz"), path("existing")));
  EXPECT_TRUE(soleDone());
  EXPECT_TRUE(std::filesystem::is_directory(path("existing")));
  EXPECT_FALSE(exists(path("existing/a")));
}

TEST_F(WalkTest, MissingSourceDirectoryFailsWithSevenAndRemovesItsOutput) {
  for (JobMode mode : {JobMode::Directory, JobMode::Tree}) {
    recorder.clear();
    ASSERT_TRUE(run(mode, path("missing/*.txt"), path("out")));
    EXPECT_EQ(soleError(), JobError::WalkFailed);
    EXPECT_EQ(recorder.closing()[0].osError, ENOENT);
    EXPECT_FALSE(exists(path("out")));
  }
}

TEST_F(WalkTest, MissingOutputParentFailsWithSevenBeforeAnyRead) {
  makeDir("src");
  makeFile("src/x.txt");
  ASSERT_TRUE(run(JobMode::Tree, path("src/*.txt"), path("no/out")));
  EXPECT_EQ(soleError(), JobError::WalkFailed);
  EXPECT_TRUE(recorder.shown().empty());
  EXPECT_FALSE(exists(path("no")));
}

TEST_F(WalkTest, EmptyTextsFailWithSevenBeforeAnythingIsCreated) {
  makeDir("src");
  const std::string unique = std::filesystem::path(root).filename().string() + ".txt";
  makeFile("src/" + unique);
  for (JobMode mode : {JobMode::Directory, JobMode::Tree}) {
    recorder.clear();
    ASSERT_TRUE(run(mode, path("src/*.txt"), ""));
    EXPECT_EQ(soleError(), JobError::WalkFailed);
    EXPECT_FALSE(exists("/" + unique));
    recorder.clear();
    ASSERT_TRUE(run(mode, "", path("out")));
    EXPECT_EQ(soleError(), JobError::WalkFailed);
    EXPECT_FALSE(exists(path("out")));
    EXPECT_TRUE(recorder.shown().empty());
  }
}

// A failure in a walk names the file or directory it concerns: the output file that cannot be
// created, or the directory whose creation or search failed, however deep.
struct WalkFailure {
  const char* name;
  const char* input;
  const char* output;
  std::vector<const char*> files;  // a name ending in "/" is a directory
  JobError code;
  const char* named;
  std::pair<const char*, const char*> symlink = {};  // name, where it leads
};

std::ostream& operator<<(std::ostream& out, const WalkFailure& c) { return out << c.name; }

class NamedWalkFailure : public WalkTest, public ::testing::WithParamInterface<WalkFailure> {};

TEST_P(NamedWalkFailure, NamesWhatFailed) {
  const WalkFailure& c = GetParam();
  for (const std::string f : c.files) {
    if (f.ends_with("/")) {
      makeDir(f);
    } else {
      std::filesystem::create_directories(std::filesystem::path(path(f)).parent_path());
      makeFile(f);
    }
  }
  if (c.symlink.first) {
#ifdef _WIN32
    GTEST_SKIP() << "no symbolic links to make here";
#else
    ASSERT_EQ(::symlink(c.symlink.second, path(c.symlink.first).c_str()), 0);
#endif
  }
  ASSERT_TRUE(run(JobMode::Tree, path(c.input), path(c.output)));
  EXPECT_EQ(soleError(), c.code);
  EXPECT_EQ(errorPath(), path(c.named));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NamedWalkFailure,
    ::testing::Values(
        WalkFailure{"SourceMissing", "missing/*.txt", "out", {}, JobError::WalkFailed, "missing/"},
        WalkFailure{"OutputParentMissing", "src", "no/out", {"src/a.txt"}, JobError::WalkFailed, "no/out/"},
        WalkFailure{"DeepOutputIsADirectory", "src", "out",
                    {"src/a.txt", "src/sub/b.txt", "out/sub/b.txt/"}, JobError::OpenOutputFailed,
                    "out/sub/b.txt"},
        WalkFailure{"DeepOutputDirectoryIsAFile", "src/*.txt", "out",
                    {"src/sub/deeper/b.txt", "out/sub"}, JobError::WalkFailed, "out/sub/"},
        WalkFailure{"DeepOutputDirectoryIsALink", "src", "out",
                    {"src/sub/deeper/b.txt", "out/sub/", "elsewhere/"}, JobError::WalkFailed,
                    "out/sub/deeper/", {"out/sub/deeper", "../../elsewhere"}},
        WalkFailure{"OutputFileIsALink", "src", "out", {"src/a.txt", "out/", "elsewhere/x"},
                    JobError::OpenOutputFailed, "out/a.txt", {"out/a.txt", "../elsewhere/x"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A stop leaves nothing of the file it stopped: an older output of that name stays as it was,
// a directory made for it goes, and the files converted before stay.
TEST_F(WalkTest, AStopLeavesNoPartOfTheFileItStopped) {
  makeDir("src/sub");
  makeFile("src/a.txt");
  makeFile("src/sub/big.bin", randomText(2 * kBlockSize, 3));
  recorder.onPost = [this](const Note& note) {
    if (note.kind == JobEvent::Progress) converter.requestStop();
  };
  for (const bool older : {false, true}) {
    SCOPED_TRACE(older);
    if (older) makeFile("out/sub/big.bin", "older");
    ASSERT_TRUE(run(JobMode::Tree, path("src"), path("out")));
    EXPECT_EQ(converter.lastResult(), StepResult::Stopped);
    EXPECT_EQ(converter.channel().incompleteOutput(), "");
    EXPECT_TRUE(recorder.closing().empty());
    EXPECT_TRUE(converts("out/a.txt"));
    EXPECT_EQ(exists(path("out/sub")), older);
    if (older) {
      EXPECT_EQ(readBytes(path("out/sub/big.bin")), "older");
    }
    EXPECT_TRUE(temporariesIn(path("out/sub")).empty());
    EXPECT_TRUE(temporariesIn(path("out")).empty());
    makeDir("out/sub");
  }
}

#ifndef _WIN32
TEST_F(WalkTest, LinksToDirectoriesAndSpecialEntriesArePassedOver) {
  makeDir("src");
  makeDir("elsewhere");
  makeFile("elsewhere/far.txt");
  makeFile("src/x.txt");
  ASSERT_EQ(::symlink(".", path("src/loop").c_str()), 0);
  ASSERT_EQ(::symlink(path("elsewhere").c_str(), path("src/away").c_str()), 0);
  ASSERT_EQ(::symlink(path("src/x.txt").c_str(), path("src/alsox").c_str()), 0);
  ASSERT_EQ(::mkfifo(path("src/fifo").c_str(), 0600), 0);
  ASSERT_TRUE(run(JobMode::Tree, path("src"), path("out")));
  EXPECT_TRUE(soleDone());
  EXPECT_TRUE(converts("out/x.txt"));
  EXPECT_TRUE(converts("out/alsox"));  // a link to a file is a file
  for (const char* f : {"out/loop", "out/away", "out/fifo"}) EXPECT_FALSE(exists(path(f))) << f;
}

#endif  // _WIN32

TEST_F(WalkTest, StopIsSeenOnlyByTheNextNonEmptyFile) {
  makeDir("src");
  for (const char* f : {"src/a.txt", "src/b.txt", "src/c.txt"}) makeFile(f, "");
  recorder.onShow = [this](const char*) { converter.requestStop(); };
  ASSERT_TRUE(run(JobMode::Directory, path("src"), path("out")));
  // Empty files meet no stop check: the walk runs to its end, showing nothing after the stop.
  EXPECT_TRUE(soleDone());
  for (const char* f : {"out/a.txt", "out/b.txt", "out/c.txt"}) EXPECT_TRUE(exists(path(f)));
  EXPECT_EQ(recorder.shown().size(), 1u);
  EXPECT_EQ(recorder.resets(), 0);

  recorder.clear();
  makeFile("src/b.txt");
  ASSERT_TRUE(run(JobMode::Directory, path("src"), path("out")));
  EXPECT_EQ(converter.lastResult(), StepResult::Stopped);
  EXPECT_TRUE(recorder.closing().empty());
}

#ifndef _WIN32
// Lowers the soft limit of open descriptors for one test, to a few more than are open now.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t spare) {
    rlim_t open = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      (void)fd;
      ++open;
    }
    ok_ = ::getrlimit(RLIMIT_NOFILE, &saved_) == 0;
    rlimit lowered = saved_;
    lowered.rlim_cur = open + spare;
    ok_ = ok_ && ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

// A tree far deeper than the descriptors the process may hold is converted whole: the walk
// keeps no directory open for every level, whether the pattern matches on the way down or not.
TEST_F(WalkTest, DeepTreeNeedsNoDescriptorForEveryLevel) {
  std::string deep;
  for (int level = 0; level < 60; ++level) deep += "/d";
  makeDir("src" + deep);
  makeFile("src" + deep + "/x.txt");
  for (const char* pattern : {"*.*", "*.txt"}) {
    SCOPED_TRACE(pattern);
    recorder.clear();
    std::filesystem::remove_all(path("out"));
    bool ran;
    {
      const DescriptorLimit limit(16);
      ASSERT_TRUE(limit.ok());
      ran = run(JobMode::Tree, path("src/") + pattern, path("out"));
    }
    ASSERT_TRUE(ran);
    EXPECT_TRUE(soleDone());
    EXPECT_TRUE(converts("out" + deep + "/x.txt"));
  }
}

// Composed paths that reach the platform's limit deep in a tree: the step that meets the long
// path fails with its own code, and the output converted before it stays.
struct DeepCase {
  std::size_t sourcePad;   // extra bytes in the source root's name
  std::size_t outputPad;   // extra bytes in the output root's name
  std::size_t deepLength;  // length of the deepest source directory text
  JobError expected;
};

class DeepPath : public WalkTest, public ::testing::WithParamInterface<DeepCase> {};

TEST_P(DeepPath, FailsWithTheStepsCode) {
  const DeepCase& c = GetParam();
  const std::string source = "s" + std::string(c.sourcePad, 's');
  const std::string output = "o" + std::string(c.outputPad, 'o');
  makeDir(source);
  makeFile(source + "/top.txt");
  // A chain of directories that brings the source text to deepLength, holding a long name.
  const std::string name(200, 'f');
  std::string deep = path(source) + "/";
  while (deep.size() + 201 <= c.deepLength - 50) {
    deep += std::string(200, 'd') + "/";
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
  }
  deep += std::string(c.deepLength - deep.size() - 1, 'e') + "/";
  ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
  ASSERT_EQ(deep.size(), c.deepLength);
  const int dir = ::open(deep.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  const int file = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, kCp1250Sample.data(), kCp1250Sample.size()),
            static_cast<ssize_t>(kCp1250Sample.size()));
  ::close(file);

  ASSERT_TRUE(run(JobMode::Tree, path(source), path(output)));
  EXPECT_EQ(soleError(), c.expected);
  EXPECT_EQ(recorder.closing()[0].osError, ENAMETOOLONG);
  EXPECT_TRUE(converts(output + "/top.txt"));

  // Its full path is too long for the clean-up that follows.
  ::unlinkat(dir, name.c_str(), 0);
  ::close(dir);
}

// With a 200-byte name below a 3916-byte directory only the source file's path is too long;
// below 3880 bytes the source fits and the mirrored output is 25 or 250 bytes longer.
INSTANTIATE_TEST_SUITE_P(Cases, DeepPath,
                         ::testing::Values(DeepCase{150, 0, 3916, JobError::OpenInputFailed},
                                           DeepCase{0, 25, 3880, JobError::OpenOutputFailed},
                                           DeepCase{0, 250, 3880, JobError::WalkFailed}));

#endif  // _WIN32

}  // namespace
}  // namespace halvic::testing
