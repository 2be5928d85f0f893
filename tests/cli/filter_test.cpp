// halvic-cli as a filter, from standard input to standard output.

#include "tests/cli/cli_support.h"

namespace halvic {
namespace {

using namespace cli_test;

TEST(CliFilter, ConvertsStandardInputAcrossBlockEdges) {
  // 2.5 blocks of the converter's size, through a pipe that hands them over in small pieces.
  const std::string input = bigSample852(2'500'001);
  const std::string expected = translated(input, kPcLatin2, kWindows1250);
  for (const std::vector<std::string>& paths :
       {std::vector<std::string>{}, {"-"}, {"-", "-"}}) {
    std::vector<std::string> args{"-f", "cp852", "-t", "cp1250"};
    args.insert(args.end(), paths.begin(), paths.end());
    const Result r = runCli(args, input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == expected) << "paths: " << paths.size();
    EXPECT_EQ(r.err, "");
  }
}

TEST(CliFilter, KnownTextToEachSide) {
  EXPECT_EQ(runCli({"-f", "cp852", "-t", "cp1250"}, kSample852).out, kSample1250);
  EXPECT_EQ(runCli({"-f", "cp1250", "-t", "cp852"}, kSample1250).out, kSample852);
  EXPECT_EQ(runCli({"-f", "cp852", "-t", "ascii"}, kSample852).out,
            "Prilis zlutoucky kun upel dabelske ody\n");
  EXPECT_EQ(runCli({"-f", "cp852", "-t", "cp1250"}, "").out, "");
}

// The filter with standard input and output one file holding kSample852, appended to, the
// input read from `from` on.
void filterOnItself(const std::string& file, off_t from, Result& r) {
  writeFile(file, kSample852);
  const int in = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  ASSERT_EQ(lseek(in, from, SEEK_SET), from);
  r = Program({"-f", "cp852", "-t", "cp1250"})
          .stdinFd(in)
          .stdoutFd(out)
          .fileSizeLimit(1 << 20)
          .run();
  close(in);
  close(out);
}

TEST_F(CliTest, FilterRefusesToAppendToTheFileItReads) {
  const std::string file = path("same.txt");
  Result r;
  ASSERT_NO_FATAL_FAILURE(filterOnItself(file, 0, r));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Vstupní a výstupní soubor se shoduje!"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(file), kSample852);
}

// Read to its end, the input has nothing left to read back: the filter goes on.
TEST_F(CliTest, FilterTakesTheFileItReadsOnceNothingOfItIsLeft) {
  const std::string file = path("same.txt");
  Result r;
  ASSERT_NO_FATAL_FAILURE(filterOnItself(file, static_cast<off_t>(kSample852.size()), r));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(file), kSample852);
}

}  // namespace
}  // namespace halvic
