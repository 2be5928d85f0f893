// halvic-cli --in-place: each FILE converted into itself.

#include "tests/cli/cli_support.h"

namespace halvic::cli_test {
namespace {

mode_t modeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Each file converted and kept with its mode, the old one under the suffix; one that cannot be
// converted (a character the output lacks, a link in its place) is named and left as it was,
// the others still converted, and the status then 1.
TEST_F(CliTest, InPlaceConvertsEachFileIntoItselfAndLeavesAFailedOneAsItWas) {
  writeFile(path("a.txt"), kSample852);
  writeFile(path("b.txt"), kSample852 + kSample852);
  chmod(path("a.txt").c_str(), 0600);
  chmod(path("b.txt").c_str(), 0755);
  Result r = runCli({"-f", "cp852", "-t", "cp1250", "--in-place=.orig", path("a.txt"),
                     path("b.txt")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readFile(path("a.txt")), kSample1250);
  EXPECT_EQ(readFile(path("b.txt")), kSample1250 + kSample1250);
  EXPECT_EQ(readFile(path("a.txt.orig")), kSample852);
  EXPECT_EQ(modeOf(path("a.txt")), 0600u);
  EXPECT_EQ(modeOf(path("b.txt")), 0755u);

  writeFile(path("u1.txt"), "smajlík 😀 a dost\n");
  writeFile(path("u2.txt"), "Příliš žluťoučký kůň\n");
  writeFile(path("target.txt"), "Příliš\n");
  ASSERT_EQ(symlink("target.txt", path("link.txt").c_str()), 0);
  r = runCli({"-f", "utf-8", "-t", "iso-8859-2", "--in-place", path("u1.txt"), path("link.txt"),
              path("u2.txt")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(path("u1.txt")), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(path("link.txt")), std::string::npos) << r.err;
  EXPECT_EQ(readFile(path("u1.txt")), "smajlík 😀 a dost\n");
  EXPECT_EQ(readFile(path("u2.txt")), "P\xF8\xEDli\xB9 \xBElu\xBBou\xE8k\xFD k\xF9\xF2\n");
  EXPECT_TRUE(fs::is_symlink(path("link.txt")));
  EXPECT_EQ(readFile(path("target.txt")), "Příliš\n");
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_NE(entry.path().filename().string().rfind(".halvic-", 0), 0u) << entry.path();
}

TEST_F(CliTest, InPlaceTakesFilesOnly) {
  writeFile(path("a.txt"), kSample852);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--in-place"}, {"--in-place", "--dir", path("a.txt")},
        {"--in-place", "-o", path("b.txt"), path("a.txt")},
        {"--in-place", "-"}, {"--in-place=x/y", path("a.txt")}, {"--detect", "--in-place"}}) {
    std::vector<std::string> all = {"-f", "cp852", "-t", "cp1250"};
    if (args[0] == "--detect") all.clear();
    all.insert(all.end(), args.begin(), args.end());
    SCOPED_TRACE(args[0] + " " + args.back());
    const Result r = runCli(all);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(readFile(path("a.txt")), kSample852);
  }
}

}  // namespace
}  // namespace halvic::cli_test
