// Walks whose output is inside their source, whose trees overlap or meet through links, and
// the links the user names.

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

// The source directory as output, spelled another way: the first file fails with code 6 and
// every input stays as it was.
class OutputDirectoryIsSource : public WalkTest,
                                public ::testing::WithParamInterface<std::tuple<JobMode, const char*>> {};

TEST_P(OutputDirectoryIsSource, FailsWithSixAndLeavesTheInputs) {
  const auto [mode, output] = GetParam();
  makeDir("src/sub");
  makeFile("src/a.txt");
  makeFile("src/b.txt");
  makeFile("src/sub/c.txt");
#ifndef _WIN32
  ASSERT_EQ(::symlink(path("src").c_str(), path("alias").c_str()), 0);
#endif
  ASSERT_TRUE(run(mode, path("src/*.txt"), path(output)));
  EXPECT_EQ(soleError(), JobError::OpenOutputFailed);
  for (const char* f : {"src/a.txt", "src/b.txt", "src/sub/c.txt"})
    EXPECT_EQ(readBytes(path(f)), kCp1250Sample) << f;
}

#ifdef _WIN32
// The system's share modes refuse it under any spelling, letter case too.
INSTANTIATE_TEST_SUITE_P(Spellings, OutputDirectoryIsSource,
                         ::testing::Combine(::testing::Values(JobMode::Directory, JobMode::Tree),
                                            ::testing::Values("src", "src/./", "src/../src",
                                                              "SRC")));
#else
INSTANTIATE_TEST_SUITE_P(Spellings, OutputDirectoryIsSource,
                         ::testing::Combine(::testing::Values(JobMode::Directory, JobMode::Tree),
                                            ::testing::Values("src", "src/./", "src/../src",
                                                              "alias/")));
#endif

TEST_F(WalkTest, TreeJobNeverWalksIntoItsOwnOutput) {
  makeDir("src/sub");
  makeFile("src/a.txt");
  makeFile("src/sub/b.txt");
  ASSERT_TRUE(run(JobMode::Tree, path("src"), path("src/out")));
  EXPECT_TRUE(soleDone());
  EXPECT_TRUE(converts("src/out/a.txt"));
  EXPECT_TRUE(converts("src/out/sub/b.txt"));
  EXPECT_FALSE(exists(path("src/out/out")));
  EXPECT_EQ(recorder.shown().size(), 2u);

#ifndef _WIN32
  // Deeper inside the tree, already there, and named through a link.
  recorder.clear();
  makeDir("t/sub/out");
  makeFile("t/a.txt");
  makeFile("t/sub/b.txt");
  ASSERT_EQ(::symlink(path("t/sub/out").c_str(), path("link").c_str()), 0);
  ASSERT_TRUE(run(JobMode::Tree, path("t/*.txt"), path("link")));
  EXPECT_TRUE(soleDone());
  EXPECT_TRUE(converts("t/sub/out/a.txt"));
  EXPECT_TRUE(converts("t/sub/out/sub/b.txt"));
  EXPECT_FALSE(exists(path("t/sub/out/sub/out")));
  EXPECT_EQ(recorder.shown().size(), 2u);
#endif
}

#ifndef _WIN32
// Symbolic links and hard links of this system.
// Jobs whose source and output trees overlap, or meet through links, laid out under the test's
// directory: files, each with bytes of its own, then links (name, where it leads).
struct Overlap {
  const char* name;
  JobMode mode;
  const char* source;
  const char* output;
  std::vector<const char*> files = {};
  std::vector<std::pair<const char*, const char*>> symlinks = {};
  std::vector<std::pair<const char*, const char*>> hardLinks = {};
  // Outputs and the inputs they come from: every one where the job converts, those written
  // before the failure where it fails.
  std::vector<std::pair<const char*, const char*>> outputs = {};
  // The code a job that is refused fails with.
  JobError refusal = JobError::WalkFailed;
};

std::ostream& operator<<(std::ostream& out, const Overlap& c) { return out << c.name; }

class OverlappingTrees : public WalkTest, public ::testing::WithParamInterface<Overlap> {
 protected:
  static std::string bytesOf(const std::string& file) { return kCp1250Sample + file; }

  void layOut(const Overlap& c) {
    namespace fs = std::filesystem;
    for (const char* f : c.files) {
      fs::create_directories(fs::path(path(f)).parent_path());
      makeFile(f, bytesOf(f));
    }
    for (const auto& [name, to] : c.symlinks) {
      fs::create_directories(fs::path(path(name)).parent_path());
      ASSERT_EQ(::symlink(to, path(name).c_str()), 0) << name;
    }
    for (const auto& [name, to] : c.hardLinks) {
      fs::create_directories(fs::path(path(name)).parent_path());
      ASSERT_EQ(::link(path(to).c_str(), path(name).c_str()), 0) << name;
    }
  }

  void expectOutputs(const Overlap& c) {
    for (const auto& [out, in] : c.outputs)
      EXPECT_EQ(readBytes(path(out)), converted(bytesOf(in), kWindows1250, kIsoLatin2)) << out;
    EXPECT_EQ(recorder.shown().size(), c.outputs.size());
  }

  bool isInput(const Overlap& c, const std::string& file) {
    return file.starts_with(std::string(c.source) + "/");
  }

  // Every entry below `directory`, links not followed, with the bytes of each file.
  std::map<std::string, std::string> snapshot(const std::string& directory) {
    std::map<std::string, std::string> entries;
    namespace fs = std::filesystem;
    for (const auto& e : fs::recursive_directory_iterator(path(directory))) {
      const std::string name = e.path().lexically_relative(path(directory)).string();
      if (e.is_symlink()) entries[name] = "link to " + fs::read_symlink(e.path()).string();
      else if (e.is_directory()) entries[name] = "directory";
      else entries[name] = readBytes(e.path().string());
    }
    return entries;
  }
};

// Writing an output would reach a file or directory that the job reads: the first such file
// fails with code 6 once its input is open, and the source tree, and every file that is read
// through a link in it, stay exactly as they were.
class WouldOverwriteAnInput : public OverlappingTrees {};

TEST_P(WouldOverwriteAnInput, FailsWithSixAndLeavesEveryInput) {
  const Overlap& c = GetParam();
  layOut(c);
  const auto before = snapshot(c.source);
  ASSERT_TRUE(run(c.mode, path(c.source), path(c.output)));
  EXPECT_EQ(soleError(), JobError::OpenOutputFailed);
  EXPECT_EQ(recorder.closing()[0].osError, EBUSY);
  EXPECT_EQ(snapshot(c.source), before);
  for (const char* f : c.files) EXPECT_EQ(readBytes(path(f)), bytesOf(f)) << f;
  expectOutputs(c);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WouldOverwriteAnInput,
    ::testing::Values(
        // The mirror of d/a/a/ is d/a/, the source root.
        Overlap{.name = "SourceRootInsideItsOutput", .mode = JobMode::Tree, .source = "d/a", .output = "d",
                .files = {"d/a/x.txt", "d/a/a/x.txt"},
                .outputs = {{"d/x.txt", "d/a/x.txt"}}},
        // d/s/s/c/ mirrors to d/s/c/, which the walk creates in the source and removes again.
        Overlap{.name = "MirrorCreatedInsideTheSource", .mode = JobMode::Tree, .source = "d/s",
                .output = "d", .files = {"d/s/y.txt", "d/s/s/c/x.txt"},
                .outputs = {{"d/y.txt", "d/s/y.txt"}}},
        // An earlier output that is another input, reached through a link either way round.
        Overlap{.name = "OutputSymlinkToAnotherInput", .mode = JobMode::Tree, .source = "src",
                .output = "out", .files = {"src/a.txt", "src/sub/b.txt"},
                .symlinks = {{"out/a.txt", "../src/sub/b.txt"}}},
        Overlap{.name = "OutputHardLinkToAnotherInput", .mode = JobMode::Tree, .source = "src",
                .output = "out", .files = {"src/a.txt", "src/sub/b.txt"},
                .hardLinks = {{"out/a.txt", "src/sub/b.txt"}}},
        Overlap{.name = "InputSymlinkToAnOutput", .mode = JobMode::Tree, .source = "src", .output = "out",
                .files = {"src/a.txt", "out/a.txt"},
                .symlinks = {{"src/sub/b.txt", "../../out/a.txt"}}},
        Overlap{.name = "DirectoryOutputHardLinkToAnotherInput", .mode = JobMode::Directory,
                .source = "src", .output = "src/out", .files = {"src/a.txt", "src/b.txt"},
                .hardLinks = {{"src/out/a.txt", "src/b.txt"}, {"src/out/b.txt", "src/a.txt"}}}),
    [](const auto& info) { return std::string(info.param.name); });

class OverlapWithoutConflict : public OverlappingTrees {};

TEST_P(OverlapWithoutConflict, ConvertsEveryFile) {
  const Overlap& c = GetParam();
  layOut(c);
  ASSERT_TRUE(run(c.mode, path(c.source), path(c.output)));
  EXPECT_TRUE(soleDone());
  for (const char* f : c.files) {
    if (!isInput(c, f)) continue;
    EXPECT_EQ(readBytes(path(f)), bytesOf(f)) << f;
  }
  expectOutputs(c);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OverlapWithoutConflict,
    ::testing::Values(
        // A Directory job reads only d/a/ itself.
        Overlap{.name = "DirectorySourceInsideItsOutput", .mode = JobMode::Directory, .source = "d/a",
                .output = "d", .files = {"d/a/x.txt", "d/a/a/x.txt"},
                .outputs = {{"d/x.txt", "d/a/x.txt"}}},
        Overlap{.name = "TreeSourceInsideItsOutput", .mode = JobMode::Tree, .source = "d/in",
                .output = "d", .files = {"d/in/x.txt", "d/in/b/y.txt"},
                .outputs = {{"d/x.txt", "d/in/x.txt"}, {"d/b/y.txt", "d/in/b/y.txt"}}},
        Overlap{.name = "DirectoryOutputInsideItsSource", .mode = JobMode::Directory, .source = "src",
                .output = "src/out", .files = {"src/x.txt", "src/sub/y.txt"},
                .outputs = {{"src/out/x.txt", "src/x.txt"}}},
        // Earlier outputs are written over; so is a link to a file that the job does not read.
        Overlap{.name = "OutputsAlreadyThere", .mode = JobMode::Tree, .source = "src", .output = "out",
                .files = {"src/a.txt", "src/sub/b.txt", "out/a.txt", "out/sub/b.txt",
                          "elsewhere/c.txt", "src/c.txt"},
                .hardLinks = {{"out/c.txt", "elsewhere/c.txt"}},
                .outputs = {{"out/a.txt", "src/a.txt"},
                            {"out/sub/b.txt", "src/sub/b.txt"},
                            {"out/c.txt", "src/c.txt"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A link that the walk meets inside the output, to a file or a directory, wherever it leads:
// the job fails there, code 6 for a file and 7 for a directory, with ELOOP, before anything is
// truncated, and nothing outside the output changes.
class LinkInsideTheOutput : public OverlappingTrees {
 protected:
  std::map<std::string, std::string> outsideOutput(const Overlap& c) {
    std::map<std::string, std::string> entries = snapshot(".");
    std::erase_if(entries, [&c](const auto& entry) {
      return entry.first == c.output || entry.first.starts_with(std::string(c.output) + "/");
    });
    return entries;
  }
};

TEST_P(LinkInsideTheOutput, IsRefusedAndNothingIsWrittenThroughIt) {
  const Overlap& c = GetParam();
  layOut(c);
  const auto before = outsideOutput(c);
  ASSERT_TRUE(run(c.mode, path(c.source), path(c.output)));
  EXPECT_EQ(soleError(), c.refusal);
  EXPECT_EQ(recorder.closing()[0].osError, ELOOP);
  EXPECT_EQ(outsideOutput(c), before);
  for (const auto& [name, to] : c.symlinks)
    EXPECT_TRUE(std::filesystem::is_symlink(path(name))) << name;
  expectOutputs(c);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkInsideTheOutput,
    ::testing::Values(
        Overlap{.name = "FileLinkLeadingOutOfTheOutput", .mode = JobMode::Directory, .source = "src",
                .output = "out", .files = {"src/a.txt", "elsewhere/keep.txt"},
                .symlinks = {{"out/a.txt", "../elsewhere/keep.txt"}},
                .refusal = JobError::OpenOutputFailed},
        // Not an input of the job: the pattern leaves it out.
        Overlap{.name = "FileLinkToAnUnmatchedSourceFile", .mode = JobMode::Directory,
                .source = "src/*.txt", .output = "out", .files = {"src/a.txt", "src/a.dat"},
                .symlinks = {{"out/a.txt", "../src/a.dat"}}, .refusal = JobError::OpenOutputFailed},
        // Following it would create the file it leads to.
        Overlap{.name = "FileLinkLeadingNowhere", .mode = JobMode::Tree, .source = "src",
                .output = "out", .files = {"src/a.txt", "elsewhere/keep.txt"},
                .symlinks = {{"out/a.txt", "../elsewhere/new.txt"}},
                .refusal = JobError::OpenOutputFailed},
        Overlap{.name = "SubdirectoryLinkLeadingOutOfBothTrees", .mode = JobMode::Tree, .source = "src",
                .output = "out", .files = {"src/x.txt", "src/sub/y.txt", "elsewhere/keep.dat"},
                .symlinks = {{"out/sub", "../elsewhere"}},
                .outputs = {{"out/x.txt", "src/x.txt"}}, .refusal = JobError::WalkFailed},
        // Below it the walk would also create directories of its own.
        Overlap{.name = "DeeperSubdirectoryLinkWithNothingToConvert", .mode = JobMode::Tree,
                .source = "src/*.txt", .output = "out",
                .files = {"src/a/b.dat", "src/a/c/d.dat", "src/a/c/e.txt", "elsewhere/keep.dat"},
                .symlinks = {{"out/a", "../elsewhere"}}, .refusal = JobError::WalkFailed},
        Overlap{.name = "SubdirectoryLinkToTheSourceRoot", .mode = JobMode::Tree, .source = "src",
                .output = "out", .files = {"src/a.txt", "src/sub/a.txt"},
                .symlinks = {{"out/sub", "../src"}}, .outputs = {{"out/a.txt", "src/a.txt"}},
                .refusal = JobError::WalkFailed},
        Overlap{.name = "SubdirectoryLinkToASourceSubdirectory", .mode = JobMode::Tree, .source = "src",
                .output = "out", .files = {"src/a.txt", "src/sub/b.txt", "src/sub/deep/b.txt"},
                .symlinks = {{"out/sub", "../src/sub/deep"}},
                .outputs = {{"out/a.txt", "src/a.txt"}}, .refusal = JobError::WalkFailed}),
    [](const auto& info) { return std::string(info.param.name); });

// What the user names is the user's own choice and is followed: the output file of a
// single-file job, and the output directory of a walk, each given as a link.
TEST_F(WalkTest, LinksTheUserNamesAreFollowed) {
  makeDir("src");
  makeDir("elsewhere/real");
  makeFile("src/a.txt");
  makeFile("elsewhere/old.txt", "old");
  ASSERT_EQ(::symlink("elsewhere/old.txt", path("file-link").c_str()), 0);
  ASSERT_EQ(::symlink("elsewhere/new.txt", path("new-link").c_str()), 0);
  ASSERT_EQ(::symlink("elsewhere/real", path("dir-link").c_str()), 0);
  for (const char* output : {"file-link", "new-link"}) {
    recorder.clear();
    ASSERT_TRUE(run(JobMode::SingleFile, path("src/a.txt"), path(output)));
    EXPECT_TRUE(soleDone()) << output;
  }
  EXPECT_TRUE(converts("elsewhere/old.txt"));
  EXPECT_TRUE(converts("elsewhere/new.txt"));
  for (JobMode mode : {JobMode::Directory, JobMode::Tree}) {
    recorder.clear();
    std::filesystem::remove(path("elsewhere/real/a.txt"));
    ASSERT_TRUE(run(mode, path("src"), path("dir-link")));
    EXPECT_TRUE(soleDone());
    EXPECT_TRUE(converts("elsewhere/real/a.txt"));
  }
}

#endif  // _WIN32

}  // namespace
}  // namespace halvic::testing
