// halvic-cli's inputs that have no size: a FIFO, standard input by name and a process
// substitution of the shell, each converted to its end as a file is.

#include "tests/cli/cli_support.h"
#include "tests/cli/terminal.h"

namespace halvic::cli_test {
namespace {

TEST_F(CliTest, InputsWithoutASizeAreConvertedToTheirEnd) {
  const std::string text = bigSample852(1'500'000);
  const std::string expected = translated(text, kPcLatin2, kWindows1250);

  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  Program fromFifo({"-f", "cp852", "-t", "cp1250", "-o", path("fifo.txt"), path("fifo")});
  fromFifo.start();
  const int writer = open(path("fifo").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(writer);
  Result r = fromFifo.finish();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(readFile(path("fifo.txt")) == expected);

  r = Program({"-f", "cp852", "-t", "cp1250", "-o", path("stdin.txt"), "/dev/stdin"}).input(text).run();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(readFile(path("stdin.txt")) == expected);

  writeFile(path("in.txt"), text);
  const std::string command = std::string("exec '") + HALVIC_CLI +
                              "' -f cp852 -t cp1250 -o '" + path("substituted.txt") + "' <(cat '" +
                              path("in.txt") + "')";
  EXPECT_EQ(std::system(("bash -c \"" + command + "\"").c_str()), 0);
  EXPECT_TRUE(readFile(path("substituted.txt")) == expected);
}

// Without a size there is no percentage: the line shows the bytes read so far.
TEST_F(CliTest, TheLineOfAnInputWithoutASizeShowsItsBytes) {
  const std::string text = bigSample852(1'500'000);
  Terminal terminal(80);
  ASSERT_TRUE(terminal.ok());
  Program program({"-f", "cp852", "-t", "cp1250", "-o", path("out.txt"), "/dev/stdin"});
  program.input(text).stderrFd(terminal.slave()).start();
  terminal.programStarted();
  const std::string screen = terminal.readToEnd();
  const Result r = program.finish();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(screen.find("1,5 MB /dev/stdin"), std::string::npos) << screen;
  EXPECT_EQ(screen.find('%'), std::string::npos) << screen;
}

}  // namespace
}  // namespace halvic::cli_test
