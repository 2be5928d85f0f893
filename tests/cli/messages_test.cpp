// What halvic-cli says of a file: the name shown safely, the side that failed, and a pattern
// that matched nothing or that the shell expanded.

#include "tests/cli/cli_support.h"

namespace halvic::cli_test {
namespace {

// A name can hold bytes a terminal acts on (here: set the window's title); every message and
// every --detect line shows them as \xNN instead.
TEST_F(CliTest, ControlCharactersInNamesAreShownEscaped) {
  const std::string name = path("a\x1B]0;owned\x07\xC2\x9B" "b.txt");
  const std::string shown = path("a\\x1B]0;owned\\x07\\xC2\\x9B" "b.txt");
  const Result missing = runCli({"-f", "cp852", "-t", "cp1250", name});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "halvic-cli: " + shown + ": nelze otevřít vstupní soubor: " + reason(ENOENT) + "\n");

  writeFile(name, std::string("\x7F" "ELF\0\0", 6) + allBytes());
  const Result detected = runCli({"--detect", name});
  EXPECT_EQ(detected.out, shown + ": binary\n");
  const Result noted = runCli({"-f", "auto", "-t", "utf-8", name});
  EXPECT_EQ(noted.err, "halvic-cli: " + shown + ": binární data, zkopírováno beze změny\n");
}

// A directory job names the side that failed; a pattern that matches nothing says so; a
// pattern that the shell expanded (`--dir src/*.txt out` unquoted) gets a hint.
TEST_F(CliWalkTest, PatternsAndDirectoriesAreToldWithTheSideThatFailed) {
  struct Case {
    std::string input;
    std::string err;
  };
  const Case cases[] = {
      {path("src/*.xyz"), "halvic-cli: " + path("src/*.xyz") + ": vzoru neodpovídá žádný soubor\n"},
      {path("none"), "halvic-cli: " + path("none/") + ": nelze číst vstupní adresář: " +
                         reason(ENOENT) + "\n"},
      {path("src/top.txt"),
       "halvic-cli: " + path("src/top.txt/") + ": nelze číst vstupní adresář: " +
           reason(ENOTDIR) +
           "\nhalvic-cli: vzor jako 'adresář/*.txt' musí být v uvozovkách, jinak ho shell "
           "rozvine\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Result r = runCli({"--dir", "-f", "cp852", "-t", "cp1250", c.input, path("out")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
}  // namespace halvic::cli_test
