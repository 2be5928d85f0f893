// The progress line halvic-cli draws on a terminal, and its summary.

#include "tests/cli/cli_support.h"
#include "tests/cli/terminal.h"

namespace halvic {
namespace {

using namespace cli_test;

TEST_F(CliTest, ProgressGoesToATerminalUnlessQuiet) {
  writeFile(path("in.txt"), bigSample852(1'500'000));
  for (const bool quiet : {false, true}) {
    Terminal terminal(80);
    ASSERT_TRUE(terminal.ok());
    std::vector<std::string> args{"-f", "cp852", "-t", "cp1250", "-o", path("out.txt"), path("in.txt")};
    if (quiet) args.insert(args.begin(), "--quiet");
    Program program(args);
    program.stderrFd(terminal.slave()).start();
    terminal.programStarted();
    const std::string screen = terminal.readToEnd();
    const Result r = program.finish();
    EXPECT_EQ(r.status, 0);
    if (quiet) {
      EXPECT_EQ(screen, "");
    } else {
      EXPECT_NE(screen.find("100 %"), std::string::npos) << screen;
      EXPECT_NE(screen.find("in.txt"), std::string::npos) << screen;
      // The line is wiped at the end, so the prompt starts clean.
      EXPECT_EQ(screen.substr(screen.size() - 4), "\r\033[K");
    }
  }
}

// A terminal in a single-byte set: the line fits it byte for byte, a long path cut at its start
// with "...", which the set can show where it cannot show "…".
TEST_F(CliTest, ProgressFitsATerminalInASingleByteSet) {
  if (!localeExists("cs_CZ.ISO-8859-2")) GTEST_SKIP() << "no cs_CZ.ISO-8859-2 locale";
  const std::string name = path(std::string(60, 'a') + ".txt");
  writeFile(name, bigSample852(1'500'000));
  constexpr unsigned short kColumns = 50;
  Terminal terminal(kColumns);
  ASSERT_TRUE(terminal.ok());
  Program program({"-f", "cp852", "-t", "cp1250", "-o", path("out.txt"), name});
  program.locale({"LC_ALL=cs_CZ.ISO-8859-2"}).stderrFd(terminal.slave()).start();
  terminal.programStarted();
  const std::vector<std::string> lines = drawnLines(terminal.readToEnd());
  EXPECT_EQ(program.finish().status, 0);
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    EXPECT_LT(line.size(), kColumns) << line;
    EXPECT_EQ(line.find("\xE2"), std::string::npos) << line;  // no UTF-8 "…"
  }
  EXPECT_NE(lines.front().find("...aaa"), std::string::npos) << lines.front();
}

// The filter has a percentage to show only when standard input is a file, which has a size.
TEST_F(CliTest, TheFilterShowsProgressForAFileOnStandardInputAlone) {
  writeFile(path("in.txt"), bigSample852(1'500'000));
  for (const bool fromFile : {true, false}) {
    SCOPED_TRACE(fromFile ? "a file" : "a pipe");
    Terminal terminal(80);
    ASSERT_TRUE(terminal.ok());
    const int in = fromFile ? open(path("in.txt").c_str(), O_RDONLY | O_CLOEXEC) : -1;
    const int out = open(path("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(out, 0);
    Program program({"-f", "cp852", "-t", "cp1250"});
    program.stdoutFd(out).stderrFd(terminal.slave());
    if (fromFile) {
      ASSERT_GE(in, 0);
      program.stdinFd(in);
    } else {
      program.input(readFile(path("in.txt")));
    }
    program.start();
    terminal.programStarted();
    const std::string screen = terminal.readToEnd();
    const Result r = program.finish();
    if (in >= 0) close(in);
    close(out);
    EXPECT_EQ(r.status, 0) << r.err;
    if (fromFile) {
      EXPECT_NE(screen.find("100 %"), std::string::npos) << screen;
      EXPECT_NE(screen.find("(standardní vstup)"), std::string::npos) << screen;
    } else {
      EXPECT_EQ(screen, "");
    }
  }
}

// A tree of many small files on a terminal: the line counts the whole job, the files and bytes
// done growing as it goes, and the job ends with a summary. The walk takes first.txt, then the
// small files of many/, then many/z/big.txt; the first and the last are written into FIFOs that
// the test reads only once the line has shown the job standing there, so that it is seen
// there for sure.
TEST_F(CliTest, TreeJobLineCountsTheWholeJobAndEndsWithASummary) {
  constexpr int kSmall = 400;
  fs::create_directories(path("src/many/z"));
  const std::string big = bigSample852(3'000'000);
  writeFile(path("src/first.txt"), big);
  for (int i = 0; i < kSmall; ++i)
    writeFile(path("src/many/f" + std::to_string(i) + ".txt"), bigSample852(1000));
  writeFile(path("src/many/z/big.txt"), big);
  fs::create_directories(path("out/many/z"));
  const int firstReader = fifoReader(path("out/first.txt"));
  const int lastReader = fifoReader(path("out/many/z/big.txt"));
  ASSERT_GE(firstReader, 0);
  ASSERT_GE(lastReader, 0);

  constexpr unsigned short kColumns = 60;
  Terminal terminal(kColumns);
  ASSERT_TRUE(terminal.ok());
  // In the C locale, whose numbers the test reads back.
  Program program({"--tree", "-f", "cp852", "-t", "cp1250", path("src"), path("out")});
  program.locale({"LC_ALL=C"}).stderrFd(terminal.slave()).start();
  terminal.programStarted();
  // Until the line shows the counts, then the file the job stands at; then reads that file.
  auto standsAt = [&](const std::string& counts, const std::string& file, int reader) {
    const bool seen = terminal.readUntil([&](const std::string& screen) {
      const std::size_t at = screen.rfind(counts);
      return at != std::string::npos && screen.find(file, at) != std::string::npos;
    });
    std::string got;
    readToEnd(reader, got);
    EXPECT_TRUE(got == translated(big, kPcLatin2, kWindows1250)) << file;
    return seen;
  };
  EXPECT_TRUE(standsAt("  0 files  0 B  ", "/first.txt", firstReader));
  EXPECT_TRUE(standsAt("  401 files  3.4 MB  ", "/z/big.txt", lastReader));
  const std::string screen = terminal.readToEnd();
  const Result r = program.finish();
  EXPECT_EQ(r.status, 0) << r.err;

  const std::vector<std::string> lines = drawnLines(screen);
  ASSERT_GE(lines.size(), 3u) << screen;
  long lastFiles = 0;
  double lastBytes = 0;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const auto [files, bytes] = countsOf(lines[i]);
    ASSERT_GE(files, 0) << lines[i];
    EXPECT_GE(files, lastFiles) << lines[i];
    EXPECT_GE(bytes, lastBytes) << lines[i];
    // Fitted to the terminal, a long path cut at its start.
    EXPECT_LT(columnsOf(lines[i]), kColumns) << lines[i];
    lastFiles = files;
    lastBytes = bytes;
  }
  const std::string stood = lines[lines.size() - 2];
  EXPECT_NE(stood.find("…"), std::string::npos) << stood;
  // The line is wiped, then one summary line stays.
  EXPECT_EQ(lines.back().rfind("402 files, 6.4 MB in ", 0), 0u) << lines.back();
  EXPECT_EQ(lines.back().substr(lines.back().size() - 2), "\r\n");
}

TEST_F(CliWalkTest, QuietTreeJobShowsNothingOnATerminal) {
  Terminal terminal(80);
  ASSERT_TRUE(terminal.ok());
  Program program({"--tree", "--quiet", "-f", "cp852", "-t", "cp1250", path("src"), path("out")});
  program.stderrFd(terminal.slave()).start();
  terminal.programStarted();
  const std::string screen = terminal.readToEnd();
  const Result r = program.finish();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(screen, "");
  EXPECT_EQ(readFile(path("out/a/one.TXT")), kSample1250 + kSample1250);
}

}  // namespace
}  // namespace halvic
