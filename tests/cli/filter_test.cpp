// halvic-cli as a filter: each FILE, standard input without one and for "-", to standard output.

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

// Several names are several inputs, as the shell makes them of `*.txt`: each goes to standard
// output in turn, "-" taking standard input in its place, and none is ever written. One that
// cannot be opened is told; the others are still converted, and the run fails.
TEST_F(CliTest, EachFileGoesToStandardOutputInTurn) {
  const std::string a = kSample852, b = bigSample852(1'500'000), piped = "\xA7\n";
  writeFile(path("a.txt"), a);
  writeFile(path("b.txt"), b);
  const auto converted = [](const std::string& text) {
    return translated(text, kPcLatin2, kWindows1250);
  };
  struct Case {
    std::vector<std::string> files;
    std::string out;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{path("a.txt"), path("b.txt")}, converted(a + b), 0, ""},
      {{path("b.txt"), "-", path("a.txt")}, converted(b + piped + a), 0, ""},
      {{path("a.txt"), path("none.txt"), path("b.txt")}, converted(a + b), 1,
       "halvic-cli: " + path("none.txt") + ": nelze otevřít vstupní soubor: " + reason(ENOENT) +
           "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files.size());
    std::vector<std::string> args{"-f", "cp852", "-t", "cp1250"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const Result r = runCli(args, piped);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.out == c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(readFile(path("a.txt")), a);
    EXPECT_TRUE(readFile(path("b.txt")) == b);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
  }
}

// -o without a FILE, or with "-", writes standard input into OUTPUT; standard input that is the
// output file under its own name is refused before that is cut.
TEST_F(CliTest, StandardInputIntoTheOutputFile) {
  for (const std::vector<std::string>& files : {std::vector<std::string>{}, {"-"}}) {
    std::vector<std::string> args{"-f", "cp852", "-t", "cp1250", "-o", path("out.txt")};
    args.insert(args.end(), files.begin(), files.end());
    const Result r = runCli(args, kSample852);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(path("out.txt")), kSample1250);
  }
  writeFile(path("in.txt"), kSample852);
  const int in = open(path("in.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(in, 0);
  const Result same = Program({"-f", "cp852", "-t", "cp1250", "-o", path("in.txt")}).stdinFd(in).run();
  close(in);
  EXPECT_EQ(same.status, 2);
  EXPECT_NE(same.err.find("Vstupní a výstupní soubor se shoduje!"), std::string::npos) << same.err;
  EXPECT_EQ(readFile(path("in.txt")), kSample852);
}

// A standard stream the program was started without is no file of its own: reading a closed
// input and writing a closed output fail at once, named, instead of reading or writing whatever
// the program opened in their place.
TEST(CliFilter, ClosedStandardStreamsAreErrors) {
  struct Case {
    bool closedInput;
    std::string err;
  };
  for (const Case& c :
       {Case{true, "halvic-cli: (standardní vstup): nelze číst vstup: " + reason(EBADF) + "\n"},
        Case{false,
             "halvic-cli: (standardní výstup): nelze zapisovat výstup: " + reason(EBADF) + "\n"}}) {
    SCOPED_TRACE(c.closedInput ? "<&-" : ">&-");
    Program program({"-f", "cp852", "-t", "cp1250"});
    if (c.closedInput) {
      program.closedStdin();
    } else {
      program.input(kSample852).closedStdout();
    }
    program.start();
    EXPECT_TRUE(program.endsWithin(std::chrono::seconds(10)));
    const Result r = program.finish();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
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
  EXPECT_EQ(r.err, "halvic-cli: (standardní vstup): vstup a výstup jsou tentýž soubor\n");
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
