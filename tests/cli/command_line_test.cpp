// halvic-cli's command line: the encodings' names, --list and --help, and the lines it refuses.

#include "tests/cli/cli_support.h"

namespace halvic {
namespace {

using namespace cli_test;

// Pairs one spelling of an encoding's name with the encoding it must select. Several rows may
// share an encoding, since the names under test are aliases.
struct NameCase {
  const char* name;
  Encoding encoding;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the same
// namespace as NameCase. Without it a failing parameter would be shown as raw bytes instead of its
// name.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class EncodingNameTest : public ::testing::TestWithParam<NameCase> {};

// Each name is tried on the side it may stand on, against a partner that differs from it; the
// 256 bytes through the filter, by the letters alone, show which encoding the name chose.
TEST_P(EncodingNameTest, NamesTheEncoding) {
  const NameCase& c = GetParam();
  // The two sides must differ, because the program refuses equal encodings with status 2. Thus
  // "IBM852" is paired with Windows 1250, while "mac-ce" and "ascii" are both paired with PC Latin
  // 2.
  const Encoding partner = c.encoding == kPcLatin2 ? kWindows1250 : kPcLatin2;
  // This spelling must name the same encoding as partner: the program is given the string, while
  // the expected bytes are computed from the enum value.
  const std::string partnerName = partner == kPcLatin2 ? "cp852" : "cp1250";
  Result r;
  std::string expected;
  // An encoding that can be read is tested as the source. One that can only be written, as ASCII
  // is, goes after -t instead, because -f would refuse it.
  if (isInputEncoding(c.encoding)) {
    r = runCli({"--letters-only", "-f", c.name, "-t", partnerName}, allBytes());
    expected = translated(allBytes(), c.encoding, partner);
  } else {
    r = runCli({"--letters-only", "-f", partnerName, "-t", c.name}, allBytes());
    expected = translated(allBytes(), partner, c.encoding);
  }
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
}

// Rows vary letter case, spacing and punctuation. "BRATŘI KAMENIČTÍ" needs case folding beyond the
// ASCII letters, and dropping the accents is no alias: UsageTest expects "Bratri Kamenicti" to be
// refused.
INSTANTIATE_TEST_SUITE_P(
    DisplayNamesAndAliases, EncodingNameTest,
    ::testing::Values(NameCase{"Windows 1250", kWindows1250}, NameCase{"windows-1250", kWindows1250},
                      NameCase{"CP1250", kWindows1250}, NameCase{"ISO - Latin 2", kIsoLatin2},
                      NameCase{"iso-8859-2", kIsoLatin2}, NameCase{"Latin2", kIsoLatin2},
                      NameCase{"PC - Latin 2", kPcLatin2}, NameCase{"pc - latin 2", kPcLatin2},
                      NameCase{"cp852", kPcLatin2}, NameCase{"IBM852", kPcLatin2},
                      NameCase{"Macintosh", kMacintosh}, NameCase{"mac-ce", kMacintosh},
                      NameCase{"MacCentralEurope", kMacintosh},
                      NameCase{"Bratři Kameničtí", kKamenicky},
                      NameCase{"BRATŘI KAMENIČTÍ", kKamenicky}, NameCase{"kamenicky", kKamenicky},
                      NameCase{"KEYBCS2", kKamenicky}, NameCase{"ASCII", kAscii},
                      NameCase{"ascii", kAscii},
                      // As other programs and the standards spell them.
                      NameCase{"ISO8859-2", kIsoLatin2}, NameCase{"ISO_8859-2", kIsoLatin2},
                      NameCase{"l2", kIsoLatin2}, NameCase{"MAC-CENTRALEUROPE", kMacintosh},
                      NameCase{"x-mac-ce", kMacintosh}, NameCase{"852", kPcLatin2},
                      NameCase{"cp895", kKamenicky}, NameCase{"kamenický", kKamenicky},
                      NameCase{"US-ASCII", kAscii}, NameCase{"ANSI_X3.4-1968", kAscii}));

TEST(CliInfo, ListShowsEveryDisplayNameAndHelpHasExamples) {
  const Result list = runCli({"--list"});
  EXPECT_EQ(list.status, 0);
  // The loop runs over the shared table of names, so a name added there is checked here with no
  // change to the test.
  for (const char* name : kEncodingNamesUtf8) EXPECT_NE(list.out.find(name), std::string::npos) << name;
  // The match takes in the column gaps and the newline, so nothing may follow the input-only note
  // on that line.
  EXPECT_NE(list.out.find("\"rozpoznat automaticky\"  auto  (jen vstupní)\n"), std::string::npos)
      << list.out;
  const Result help = runCli({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Příklady"), std::string::npos);
  EXPECT_NE(help.out.find("halvic-cli -f cp852 -t cp1250"), std::string::npos);
  EXPECT_NE(help.out.find("--tree"), std::string::npos);
}

// Text that cannot reach standard output fails the run, with the reason on standard error;
// a closed output that nothing is written to does not.
TEST_F(CliTest, OutputThatCannotBeWrittenFailsListAndHelp) {
  writeFile(path("in.txt"), kSample852);
  // One run of the program with a standard output that cannot take text. A reason of 0 means that
  // no error is expected; otherwise it is the errno value whose text must be reported.
  struct Case {
    std::vector<std::string> args;
    bool full;  // standard output /dev/full, else closed
    int status;
    int reason;
  };
  // /dev/full opens normally but fails writes with ENOSPC, while writing to a closed descriptor
  // gives EBADF. The row with -o sends its result to out.txt, so it succeeds even though standard
  // output is closed.
  const Case cases[] = {
      {{"--help"}, true, 1, ENOSPC},
      {{"--list"}, true, 1, ENOSPC},
      {{"--help"}, false, 1, EBADF},
      {{"--list"}, false, 1, EBADF},
      {{"-f", "cp852", "-t", "cp1250", "-o", path("out.txt"), path("in.txt")}, false, 0, 0},
      // Converted text that cannot be written fails the same way.
      {{"-f", "cp852", "-t", "cp1250", path("in.txt")}, true, 1, ENOSPC},
  };
  for (const Case& c : cases) {
    // Both conversion rows begin with "-f", so the redirection suffix is what tells them apart in
    // a failure message.
    SCOPED_TRACE(c.args[0] + (c.full ? " > /dev/full" : " >&-"));
    Program program(c.args);
    const int full = c.full ? open("/dev/full", O_WRONLY | O_CLOEXEC) : -1;
    if (c.full) {
      // A fatal assertion leaves the test here, so a failed open never passes a negative
      // descriptor on to the program.
      ASSERT_GE(full, 0);
      program.stdoutFd(full);
    } else {
      program.closedStdout();
    }
    const Result r = program.run();
    // The test opened this descriptor and so closes it, but not before the run is over. In the
    // closed-output rows it is -1 and there is nothing to release.
    if (full >= 0) close(full);
    // A failed write must end in an ordinary exit with a status, not in death by a signal.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.reason) {
      EXPECT_NE(r.err.find("(standardní výstup): nelze zapisovat výstup: " + reason(c.reason)),
                std::string::npos)
          << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
  }
  // Only the row with -o writes this file, so its content proves that the status 0 came with a
  // complete conversion.
  EXPECT_EQ(readFile(path("out.txt")), kSample1250);
}

// ---- wrong command lines --------------------------------------------------------------------

struct UsageCase {
  std::vector<std::string> args;  // "IN" and "OUT" stand for the test's two files
  // Searched for as a fragment of standard error, so a row may give just the part that matters.
  const char* message;
};

// Prints the arguments with "IN" and "OUT" still in place, so the output matches the row in the
// table.
void PrintTo(const UsageCase& c, std::ostream* os) {
  for (const std::string& a : c.args) *os << a << ' ';
}

// CliTest already brings in the GoogleTest base class, so the parameter comes through
// WithParamInterface; TestWithParam would add that base a second time.
class UsageTest : public CliTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageTest, ExitsWithTwoAndTouchesNothing) {
  writeFile(path("in.txt"), kSample852);
  std::vector<std::string> args;
  // Only an argument equal to the whole word is replaced, so "--replace=ab" passes through as it
  // stands. A row therefore cannot pass a literal "IN" or "OUT" to the program.
  for (const std::string& a : GetParam().args)
    args.push_back(a == "IN" ? path("in.txt") : a == "OUT" ? path("out.txt") : a);
  // Standard input also holds convertible text, so a run that went on to convert it instead of
  // stopping would show up in r.out.
  const Result r = runCli(args, kSample852);
  // Status 2 marks a wrong command line, as distinct from the 1 that a failed write gives.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  // This matters most in the rows that name IN as both source and target, where starting the job
  // could overwrite the input.
  EXPECT_EQ(readFile(path("in.txt")), kSample852);
  // The check covers directories as well as files, so --dir and --tree must not create their
  // target before the arguments are accepted.
  EXPECT_FALSE(fs::exists(path("out.txt")));
}

// Equality is judged by encoding, not spelling: "cp852" with "IBM852" is refused. Bundled short
// options are taken apart, so "-qx" complains of -x alone. In the last row both sides are auto,
// yet the message expected is that auto is for input only, not that the encodings match. The byte
// \xFF is not valid UTF-8, so its row expects only the part of the message before the quoted text.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageTest,
    ::testing::Values(
        UsageCase{{"-t", "cp1250", "-o", "OUT", "IN"}, "chybí vstupní kódování"},
        UsageCase{{"-f", "cp852", "-o", "OUT", "IN"}, "chybí výstupní kódování"},
        UsageCase{{"-f", "cp999", "-t", "cp1250", "-o", "OUT", "IN"}, "neznámé kódování: cp999"},
        UsageCase{{"-f", "Bratri Kamenicti", "-t", "cp1250", "-o", "OUT", "IN"}, "neznámé kódování"},
        UsageCase{{"-f", "ascii", "-t", "cp1250", "-o", "OUT", "IN"}, "ASCII může být jen výstupní"},
        UsageCase{{"-f", "cp852", "-t", "IBM852", "-o", "OUT", "IN"},
                  "Kódování vstupního a výstupního souboru se shoduje!"},
        UsageCase{{"-f", "cp852", "-t", "cp1250", "-o", "IN", "IN"},
                  "Vstupní a výstupní soubor se shoduje!"},
        UsageCase{{"--dir", "-f", "cp852", "-t", "cp1250", "IN", "IN"},
                  "Vstupní a výstupní soubor se shoduje!"},
        UsageCase{{"--dir", "-f", "cp852", "-t", "cp1250", "IN"}, "chybí výstupní adresář"},
        UsageCase{{"--tree", "-f", "cp852", "-t", "cp1250"}, "chybí vstupní a výstupní adresář"},
        UsageCase{{"-f", "cp852", "-t", "cp1250", "-o", "OUT", "-", "extra"},
                  "„-“ (standardní vstup) nelze použít s -o"},
        UsageCase{{"-f", "cp852", "-t", "cp1250", "-o", "OUT", "IN", "extra"},
                  "-o VÝSTUP převádí jen jeden SOUBOR, ne i extra"},
        // A pattern the shell expanded gives the directory job names it never takes.
        UsageCase{{"--dir", "-f", "cp852", "-t", "cp1250", "IN", "OUT", "extra"},
                  "nadbytečný argument: extra (vzor jako 'adresář/*.txt' musí být v uvozovkách)"},
        UsageCase{{"--tree", "-f", "cp852", "-t", "cp1250", "-", "OUT"},
                  "„-“ (standardní vstup) nemůže být adresář"},
        UsageCase{{"--tree", "-f", "cp852", "-t", "cp1250", "-o", "OUT", "IN"},
                  "-o patří k jednomu SOUBORU, ne k --dir ani --tree"},
        UsageCase{{"--dir", "--tree", "-f", "cp852", "-t", "cp1250", "IN", "OUT"}, "nelze použít spolu"},
        UsageCase{{"--bogus", "-f", "cp852", "-t", "cp1250", "-o", "OUT", "IN"}, "neznámá volba: --bogus"},
        UsageCase{{"-x", "-f", "cp852", "-t", "cp1250", "-o", "OUT", "IN"}, "neznámá volba: -x"},
        UsageCase{{"-t", "cp1250", "-o", "OUT", "IN", "-f"}, "potřebuje hodnotu"},
        // A known switch given a value is named as written, not taken for an unknown one.
        UsageCase{{"--dir=yes", "-f", "cp852", "-t", "cp1250", "IN", "OUT"},
                  "volba --dir nepřijímá hodnotu"},
        UsageCase{{"--quiet=1", "-f", "cp852", "-t", "cp1250", "-o", "OUT", "IN"},
                  "volba --quiet nepřijímá hodnotu"},
        UsageCase{{"-qx", "-f", "cp852", "-t", "cp1250", "-o", "OUT", "IN"}, "neznámá volba: -x"},
        // A replacement must be one character that the output can hold.
        UsageCase{{"--replace=‰", "-f", "utf-8", "-t", "latin2", "-o", "OUT", "IN"},
                  "--replace: znak U+2030 „‰“ nelze zapsat v kódování ISO - Latin 2"},
        UsageCase{{"--replace=ab", "-f", "utf-8", "-t", "cp1250", "-o", "OUT", "IN"},
                  "--replace: náhradou může být jen jeden znak, ne „ab“"},
        UsageCase{{"--replace=\xFF", "-f", "utf-8", "-t", "cp1250", "-o", "OUT", "IN"},
                  "--replace: náhradou může být jen jeden znak"},
        UsageCase{{"--bom=yes", "-f", "cp852", "-t", "utf-8", "-o", "OUT", "IN"},
                  "volba --bom nepřijímá hodnotu"},
        UsageCase{{"-f", "utf-8", "-t", "UTF8", "-o", "OUT", "IN"},
                  "Kódování vstupního a výstupního souboru se shoduje!"},
        UsageCase{{"--detect", "-f", "cp852", "IN"}, "--detect nic nepřevádí"},
        UsageCase{{"--detect", "--tree", "IN"}, "--detect nic nepřevádí"},
        UsageCase{{"--detect", "-o", "OUT", "IN"}, "--detect nic nepřevádí"},
        UsageCase{{"--brief", "-f", "cp852", "-t", "cp1250", "IN"}, "--brief lze použít jen s --detect"},
        UsageCase{{"-f", "cp852", "-t", "auto", "-o", "OUT", "IN"},
                  "auto (rozpoznat automaticky) může být jen vstupní kódování"},
        UsageCase{{"-f", "auto", "-t", "Auto", "-o", "OUT", "IN"}, "může být jen vstupní"}));

}  // namespace
}  // namespace halvic
