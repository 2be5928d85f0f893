// halvic-cli's output that is its input under another name, and an output that another
// program holds locked.

#include <sys/file.h>

#include "tests/cli/cli_support.h"

namespace halvic::cli_test {
namespace {

// Found by device and inode before anything is locked or cut: the usage error of `a a`.
TEST_F(CliTest, TheInputUnderAnyOtherNameIsRefusedAsItsOwnOutput) {
  fs::create_directories(path("d"));
  writeFile(path("d/a.txt"), kSample852);
  ASSERT_EQ(symlink("a.txt", path("d/soft.txt").c_str()), 0);
  ASSERT_EQ(link(path("d/a.txt").c_str(), path("d/hard.txt").c_str()), 0);
  const std::string dirName = dir_.filename().string();
  for (const std::string& output :
       {path("d/a.txt"), path("d/./a.txt"), path("d//a.txt"), path("d/../d/a.txt"),
        path("../" + dirName + "/d/a.txt"), path("d/soft.txt"), path("d/hard.txt")}) {
    SCOPED_TRACE(output);
    const Result r = runCli({"-f", "cp852", "-t", "cp1250", "-o", output, path("d/a.txt")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("Vstupní a výstupní soubor se shoduje!"), std::string::npos) << r.err;
    EXPECT_TRUE(readFile(path("d/a.txt")) == kSample852);
  }
  EXPECT_TRUE(fs::is_symlink(path("d/soft.txt")));
}

// A lock that another program holds is told as such, and the file stays as it was.
TEST_F(CliTest, AnOutputThatAnotherProgramHoldsLockedHasItsOwnReason) {
  writeFile(path("in.txt"), kSample852);
  writeFile(path("held.txt"), "older");
  const int held = open(path("held.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_SH), 0);
  const Result r = runCli({"-f", "cp852", "-t", "cp1250", "-o", path("held.txt"), path("in.txt")});
  close(held);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("soubor používá tato nebo jiná konverze, nebo jiný program"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find(reason(EBUSY)), std::string::npos) << r.err;
  EXPECT_EQ(readFile(path("held.txt")), "older");
}

}  // namespace
}  // namespace halvic::cli_test
