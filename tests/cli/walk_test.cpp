// halvic-cli's directory and tree jobs: what they take, and the failures deep in them.

#include "tests/cli/cli_support.h"

namespace halvic {
namespace {

using namespace cli_test;

TEST_F(CliWalkTest, TreeMirrorsMatchingFiles) {
  const Result r =
      runCli({"--tree", "-f", "cp852", "-t", "cp1250", path("src/*.txt"), path("out")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readFile(path("out/top.txt")), kSample1250);
  EXPECT_EQ(readFile(path("out/a/one.TXT")), kSample1250 + kSample1250);
  EXPECT_TRUE(fs::exists(path("out/a/b/two.txt")));
  EXPECT_EQ(fs::file_size(path("out/a/b/two.txt")), 0u);
  EXPECT_FALSE(fs::exists(path("out/top.dat")));
  EXPECT_FALSE(fs::exists(path("out/a/b/skip.html")));
  EXPECT_EQ(readFile(path("src/a/one.TXT")), kSample852 + kSample852);
}

TEST_F(CliTest, TreeTakesNamesHoldingWildcardCharacters) {
  fs::create_directories(path("src/*old/deep"));
  const std::vector<std::string> files = {"*old/deep/f.txt", "*notes.txt", "what?.txt",
                                          "[x].txt", "plain.txt"};
  for (const std::string& name : files) writeFile(path("src/" + name), kSample852);
  const Result r = runCli({"--tree", "-f", "cp852", "-t", "cp1250", path("src"), path("out")});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const std::string& name : files) EXPECT_EQ(readFile(path("out/" + name)), kSample1250) << name;
}

TEST_F(CliWalkTest, DirectoryTakesOnlyTheTopLevel) {
  const Result r = runCli({"--dir", "-q", "-f", "cp852", "-t", "cp1250", path("src"), path("out/")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(path("out/top.txt")), kSample1250);
  EXPECT_EQ(readFile(path("out/top.dat")), kSample1250);
  EXPECT_FALSE(fs::exists(path("out/a")));
}

TEST_F(CliWalkTest, FinalDotPicksTheNamesWithoutExtension) {
  writeFile(path("src/README"), kSample852);
  const Result r = runCli({"--dir", "-f", "cp852", "-t", "cp1250", path("src/*."), path("out")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(path("out/README")), kSample1250);
  EXPECT_FALSE(fs::exists(path("out/top.txt")));
}

TEST_F(CliWalkTest, OutputDirectoryWithoutParentIsAWalkError) {
  const Result r =
      runCli({"--tree", "-f", "cp852", "-t", "cp1250", path("src"), path("no/such/out")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(": nelze vytvořit výstupní adresář: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(path("no/such/out/")), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(reason(ENOENT)), std::string::npos) << r.err;
}

// A failure deep in the tree names the file or directory that failed, with the system's reason.
struct DeepFailure {
  const char* name;
  const char* pattern;     // after src/
  const char* unreadable;  // a source file made unreadable, or none
  const char* blocker;     // a file put in the output where the walk wants a directory, or none
  const char* message;
  const char* path;        // the one the message names
  int reason;
};

void PrintTo(const DeepFailure& c, std::ostream* os) { *os << c.name; }

class CliDeepFailure : public CliWalkTest, public ::testing::WithParamInterface<DeepFailure> {
 protected:
  // Every entry below the test's directory handed to `user`.
  void handOver(uid_t user, gid_t group) {
    ASSERT_EQ(lchown(dir_.c_str(), user, group), 0);
    for (const auto& e : fs::recursive_directory_iterator(dir_))
      ASSERT_EQ(lchown(e.path().c_str(), user, group), 0) << e.path();
  }
};

TEST_P(CliDeepFailure, NamesThePathThatFailedAndTheReason) {
  const DeepFailure& c = GetParam();
  Program program({"--tree", "-f", "cp852", "-t", "cp1250", path("src/") + c.pattern, path("out")});
  if (c.blocker) {
    fs::create_directories(fs::path(path(c.blocker)).parent_path());
    writeFile(path(c.blocker), "not a directory");
  }
  if (c.unreadable) {
    // Root reads every file: the program then runs as nobody, who owns the tree.
    if (geteuid() == 0) {
      if (access(Program::kSetpriv, X_OK) != 0) GTEST_SKIP() << "no setpriv to run as nobody";
      if (reachableCopy().program.empty()) GTEST_SKIP() << reachableCopy().why;
      handOver(65534, 65534);
      program.asUser(65534, 65534);
    }
    ASSERT_EQ(chmod(path(c.unreadable).c_str(), 0), 0);
  }
  const Result r = program.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "halvic-cli: " + path(c.path) + ": " + c.message + ": " + reason(c.reason) +
                       "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliDeepFailure,
    ::testing::Values(
        DeepFailure{"UnreadableSourceFile", "*.txt", "src/a/b/two.txt", nullptr,
                    "nelze otevřít vstupní soubor", "src/a/b/two.txt", EACCES},
        // out/a is there as a file, which the walk cannot enter, whether a file is meant for it
        // or (nothing in src/a matches) only the directory out/a/b/ below it.
        DeepFailure{"OutputFileWhoseDirectoryIsAFile", "*.txt", nullptr, "out/a",
                    "nelze vytvořit výstupní adresář", "out/a/", ENOTDIR},
        DeepFailure{"OutputDirectoryBelowAFile", "*.html", nullptr, "out/a",
                    "nelze vytvořit výstupní adresář", "out/a/", ENOTDIR}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliWalkTest, DirectoryJobIntoItsOwnSourceKeepsEveryInput) {
  const Result r = runCli({"--dir", "-f", "cp852", "-t", "cp1250", path("src/*.txt"), path("src")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(": nelze vytvořit výstupní soubor: "), std::string::npos) << r.err;
  EXPECT_EQ(readFile(path("src/top.txt")), kSample852);
}

}  // namespace
}  // namespace halvic
