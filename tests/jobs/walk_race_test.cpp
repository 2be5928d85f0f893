// A walk that someone changes while it runs: a directory swapped for a link between the walk's
// look at it and its use is refused or never looked up again, on the source side and the output
// side alike. The recorder's hook runs on the worker as each file is shown, just before the file
// is converted, so each swap lands at a known point of the walk.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "jobs_fixture.h"

namespace halvic::testing {
namespace {

namespace fs = std::filesystem;

class WalkRace : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    makeDir("victim");
    makeFile("victim/x.txt", "victim x");
    makeFile("victim/y.txt", "victim y");
  }
  void expectVictimUntouched() {
    EXPECT_EQ(readBytes(path("victim/x.txt")), "victim x");
    EXPECT_EQ(readBytes(path("victim/y.txt")), "victim y");
    EXPECT_EQ(std::distance(fs::directory_iterator(path("victim")), {}), 2);
  }
  // Puts a link to the victim where `from` was, once `from` has been moved to `to`; false
  // when the move was refused (Windows: the walk holds the directory). `linked` tells whether
  // the link could be made (Windows may refuse that to a user without the right).
  bool swapForLink(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::rename(path(from), path(to), ec);
    if (ec) return false;
    fs::create_directory_symlink(path("victim"), path(from), ec);
    linked = !ec;
    return true;
  }
  bool linked = false;
};

// The entry of `directory` that is a temporary directory of a walk, or "".
std::string temporaryDirectoryIn(const std::string& directory) {
  for (const auto& e : fs::directory_iterator(directory))
    if (e.path().filename().string().starts_with(files::kTemporaryPrefix) && e.is_directory())
      return e.path().filename().string();
  return "";
}

// The output directory of the files being written is swapped for a link to another directory
// once its first file is shown: that file and the next still go into the directory the walk
// holds, wherever it has been moved, and nothing reaches the victim. An output directory that
// was there is written on; a new one, filled under a temporary name, does not take its name
// when that name has become a link (code 7).
TEST_F(WalkRace, AnOutputDirectorySwappedForALinkIsNotWrittenThrough) {
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "existing" : "new");
    recorder.clear();
    std::error_code ec;
    fs::remove_all(path("out"), ec);
    makeDir("src/c");
    makeFile("src/c/x.txt");
    makeFile("src/c/y.txt");
    if (existing) makeDir("out/c");
    bool swapped = false, moved = false;
    recorder.onShow = [&](const char* shown) {
      if (swapped || !std::string(shown).starts_with(path("src/c/"))) return;
      swapped = true;
      const std::string entry = existing ? "c" : temporaryDirectoryIn(path("out"));
      moved = !entry.empty() && swapForLink("out/" + entry, "out/c.moved");
    };
    ASSERT_TRUE(run(JobMode::Tree, path("src"), path("out")));
    ASSERT_TRUE(swapped);
    expectVictimUntouched();
    const std::string written = moved ? "out/c.moved/" : "out/c/";
    for (const char* name : {"x.txt", "y.txt"})
      EXPECT_EQ(readBytes(path(written + name)), kIsoSample) << name;
    if (existing || !moved) {
      EXPECT_TRUE(soleDone());
    } else {
      EXPECT_EQ(soleError(), JobError::WalkFailed);
      EXPECT_FALSE(exists(path("out/c")));
    }
  }
}

// A new output directory's name taken by someone else while the walk fills it under its
// temporary name: the walk does not put its directory over theirs, and ends with code 7 naming
// it; what was there stays as it was.
TEST_F(WalkRace, ANewDirectorysNameTakenMeanwhileIsLeftToItsMaker) {
  makeDir("src/c");
  makeFile("src/c/x.txt");
  bool taken = false;
  recorder.onShow = [&](const char*) {
    if (taken || temporaryDirectoryIn(path("out")).empty()) return;
    taken = true;
    makeDir("out/c");
    makeFile("out/c/theirs.txt", "theirs");
  };
  ASSERT_TRUE(run(JobMode::Tree, path("src"), path("out")));
  if (!taken) GTEST_SKIP() << "no directory is filled under a temporary name here";
  EXPECT_EQ(soleError(), JobError::WalkFailed);
  EXPECT_EQ(recorder.closing()[0].path, path("out/c/"));
  EXPECT_EQ(std::distance(fs::directory_iterator(path("out/c")), {}), 1);
  EXPECT_EQ(readBytes(path("out/c/theirs.txt")), "theirs");
}

// Moved out of the output tree altogether: on its way back up the walk finds itself elsewhere
// and ends there, code 7, rather than go on in whatever now stands in the tree.
TEST_F(WalkRace, AnOutputDirectoryMovedAwayEndsTheWalk) {
  makeDir("src/c");
  makeDir("src/d");
  makeFile("src/c/x.txt");
  makeFile("src/d/x.txt");
  makeDir("out/c");
  makeDir("out/d");
  makeDir("away");
  std::string first;
  recorder.onShow = [&](const char* shown) {
    if (!first.empty()) return;
    first = fs::path(shown).parent_path().filename().string();
    std::error_code ec;
    fs::rename(path("out/" + first), path("away/" + first), ec);
  };
  ASSERT_TRUE(run(JobMode::Tree, path("src"), path("out")));
  ASSERT_FALSE(first.empty());
  if (exists(path("out/" + first))) GTEST_SKIP() << "the system refused the move";
  EXPECT_EQ(soleError(), JobError::WalkFailed);
  EXPECT_EQ(recorder.shown().size(), 1u);
}

// A source subdirectory, listed before the walk enters it, is swapped for a link to another
// directory while the walk converts a file of its sibling: entering it is refused, code 7 with
// ELOOP, and nothing of what the link leads to is read.
TEST_F(WalkRace, ASourceDirectorySwappedForALinkIsNotFollowed) {
  makeDir("src/a");
  makeDir("src/b");
  makeFile("src/a/f.txt");
  makeFile("src/b/f.txt");
  std::string other;
  recorder.onShow = [&](const char* shown) {
    if (!other.empty()) return;
    other = fs::path(shown).parent_path().filename() == "a" ? "b" : "a";
    swapForLink("src/" + other, "src/" + other + ".moved");
  };
  ASSERT_TRUE(run(JobMode::Tree, path("src"), path("out")));
  ASSERT_FALSE(other.empty());
  if (!linked) GTEST_SKIP() << "no directory link could be made here";
  EXPECT_EQ(soleError(), JobError::WalkFailed);
  EXPECT_EQ(recorder.closing()[0].osError, ELOOP);
  EXPECT_EQ(recorder.closing()[0].path, path("src/" + other + "/"));
  EXPECT_EQ(recorder.shown().size(), 1u);
  for (const char* name : {"x.txt", "y.txt"})
    EXPECT_FALSE(exists(path("out/" + other + "/" + name))) << name;
  expectVictimUntouched();
}

}  // namespace
}  // namespace halvic::testing
