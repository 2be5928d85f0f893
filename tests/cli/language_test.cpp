// The language halvic-cli speaks, chosen by the locale, and the numbers as the locale writes them.

#include "tests/cli/cli_support.h"
#include "tests/cli/terminal.h"
#include "tests/engine/czech_sample.h"

#include <functional>
#include <memory>
#include <thread>

namespace halvic {
namespace {

using namespace cli_test;

// What each language says in the run below.
struct Language {
  const char* usageLine;
  const char* outputOnly;
  const char* usage;
  const char* cannotOpen;
  const char* summary;
};
const Language kEnglish{"Usage:", "(output only)",
                        "halvic-cli: the output encoding is missing (-t)\n"
                        "Try 'halvic-cli --help' for more information.\n",
                        "cannot open the input file", "3 files, 117 B in "};
const Language kCzech{"Použití:", "(jen výstupní)",
                      "halvic-cli: chybí výstupní kódování (-t)\nNápověda: halvic-cli --help\n",
                      "nelze otevřít vstupní soubor", "3 soubory, 117 B za "};
const Language kSlovak{"Použitie:", "(len výstupné)",
                       "halvic-cli: chýba výstupné kódovanie (-t)\nPomocník: halvic-cli --help\n",
                       "nemožno otvoriť vstupný súbor", "3 súbory, 117 B za "};

struct LocaleCase {
  std::vector<std::string> variables;
  const Language* language;
  const char* messages;  // the locale the OS's reasons come in
  Encoding charset = kUtf8;  // the locale's character set, the texts' own
};

void PrintTo(const LocaleCase& c, std::ostream* os) {
  for (const std::string& v : c.variables) *os << v << ' ';
  if (c.variables.empty()) *os << "(none)";
}

class LocaleTest : public CliWalkTest, public ::testing::WithParamInterface<LocaleCase> {};

// The messages' language follows LANGUAGE, LC_ALL, LC_MESSAGES, then LANG: Czech for Czech,
// Slovak for Slovak, English for C, POSIX, English and nothing set, in the locale's character
// set. The OS's reason follows the same locale, and the numbers of the job line follow
// LC_NUMERIC. The help fits a terminal of 80 columns in every language.
TEST_P(LocaleTest, MessagesAndTheJobLineSpeakTheLocalesLanguage) {
  const LocaleCase& c = GetParam();
  for (const std::string& v : c.variables) {
    const std::string name = v.substr(v.find('=') + 1);
    if (v.rfind("LANGUAGE=", 0) != 0 && !localeExists(name.c_str()))
      GTEST_SKIP() << "no locale " << name;
  }
  const Language& l = *c.language;
  const auto local = [&c](const std::string& text) {
    return c.charset == kUtf8 ? text : sample::encoded(text, c.charset);
  };
  const Result help = Program({"--help"}).locale(c.variables).run();
  EXPECT_EQ(help.out.substr(0, help.out.find('\n')), local(l.usageLine));
  for (std::size_t at = 0, end; (end = help.out.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = help.out.substr(at, end - at);
    EXPECT_LE(c.charset == kUtf8 ? columnsOf(line) : line.size(), 80u) << line;
  }
  const Result list = Program({"--list"}).locale(c.variables).run();
  EXPECT_NE(list.out.find(local(l.outputOnly) + "\n"), std::string::npos) << list.out;
  const Result usage =
      Program({"-f", "cp852", "-o", path("out.txt"), path("top.txt")}).locale(c.variables).run();
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.err, local(l.usage));
  const Result failed = Program({"-f", "cp852", "-t", "cp1250", path("none.txt")})
                            .locale(c.variables)
                            .run();
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "halvic-cli: " + path("none.txt") + ": " + local(l.cannotOpen) + ": " +
                            reason(ENOENT, c.messages) + "\n");

  // Three files of the tree: the Czech and Slovak form for two to four.
  Terminal terminal(80);
  ASSERT_TRUE(terminal.ok());
  Program job({"--tree", "-f", "cp852", "-t", "cp1250", path("src/*.txt"), path("out")});
  job.locale(c.variables).stderrFd(terminal.slave()).start();
  terminal.programStarted();
  const std::vector<std::string> lines = drawnLines(terminal.readToEnd());
  EXPECT_EQ(job.finish().status, 0);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind(local(l.summary), 0), 0u) << lines.back();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocaleTest,
    ::testing::Values(
        LocaleCase{{}, &kEnglish, "C"}, LocaleCase{{"LC_ALL=C"}, &kEnglish, "C"},
        LocaleCase{{"LC_ALL=POSIX"}, &kEnglish, "C"},
        LocaleCase{{"LC_ALL=en_US.UTF-8"}, &kEnglish, "en_US.UTF-8"},
        LocaleCase{{"LC_ALL=cs_CZ.UTF-8"}, &kCzech, "cs_CZ.UTF-8"},
        LocaleCase{{"LC_ALL=sk_SK.UTF-8"}, &kSlovak, "sk_SK.UTF-8"},
        LocaleCase{{"LANG=cs_CZ.UTF-8"}, &kCzech, "cs_CZ.UTF-8"},
        LocaleCase{{"LANG=sk_SK.UTF-8"}, &kSlovak, "sk_SK.UTF-8"},
        // A terminal in the single-byte set gets its texts in that set.
        LocaleCase{{"LC_ALL=cs_CZ.ISO-8859-2"}, &kCzech, "cs_CZ.ISO-8859-2", kIsoLatin2},
        // LC_MESSAGES over LANG, and LC_ALL over both.
        LocaleCase{{"LANG=cs_CZ.UTF-8", "LC_MESSAGES=C"}, &kEnglish, "C"},
        LocaleCase{{"LANG=en_US.UTF-8", "LC_MESSAGES=sk_SK.UTF-8"}, &kSlovak, "sk_SK.UTF-8"},
        LocaleCase{{"LC_ALL=en_US.UTF-8", "LC_MESSAGES=cs_CZ.UTF-8"}, &kEnglish, "en_US.UTF-8"},
        // LANGUAGE over the locale, as gettext reads it.
        LocaleCase{{"LANG=cs_CZ.UTF-8", "LANGUAGE=en"}, &kEnglish, "C"},
        LocaleCase{{"LANG=en_US.UTF-8", "LANGUAGE=sk"}, &kSlovak, "sk_SK.UTF-8"}));

// The version is the project's, the same in every language, and the run ends there.
TEST(CliInfo, VersionIsTheProjectsInEveryLanguage) {
  for (const char* locale : {"LC_ALL=C", "LC_ALL=cs_CZ.UTF-8", "LC_ALL=sk_SK.UTF-8"}) {
    SCOPED_TRACE(locale);
    const Result r = Program({"--version", "-f", "nothing"}).locale({locale}).run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "halvic-cli " HALVIC_PROJECT_VERSION "\n");
    EXPECT_EQ(r.err, "");
  }
}

// What halvic-cli says of UTF-8 it cannot convert, in English: the place, the character or the
// bytes and why, the count of the replaced ones, and a replacement it refuses.
TEST_F(CliTest, Utf8ProblemsAreToldInEnglish) {
  writeFile(path("two.txt"), "cena\nza 5 ‰ a\xFF\n");
  writeFile(path("one.txt"), "x‰\n");
  writeFile(path("cut.txt"), "ab\xC3(\n");
  const std::string euro = "character U+2030 “‰” cannot be written in the encoding ISO - Latin 2";
  struct Case {
    std::vector<std::string> options;
    const char* file;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{}, "two.txt", 1, "halvic-cli: " + path("two.txt") + ":2:6: " + euro + "\n"},
      {{}, "cut.txt", 1,
       "halvic-cli: " + path("cut.txt") +
           ":1:3: invalid UTF-8 bytes C3 (an incomplete character)\n"},
      {{"--replace"}, "two.txt", 0,
       "halvic-cli: replaced with “?”: 2 times, first at " + path("two.txt") + ":2:6: " + euro +
           "\n"},
      {{"--replace=*"}, "one.txt", 0,
       "halvic-cli: replaced with “*”: 1 time, at " + path("one.txt") + ":1:2: " + euro + "\n"},
      {{"--replace=ab"}, "one.txt", 2,
       "halvic-cli: --replace: the replacement can only be one character, not “ab”\n"
       "Try 'halvic-cli --help' for more information.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-f", "utf-8", "-t", "latin2", "-o", path("out.txt"), path(c.file)});
    const Result r = Program(args).locale({"LC_ALL=C"}).run();
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
  }
}

// The summary is the job's last line, after what it replaced.
TEST_F(CliTest, JobSummaryComesAfterTheReplacements) {
  fs::create_directories(path("src"));
  writeFile(path("src/one.txt"), "x‰\n");
  Terminal terminal(80);
  ASSERT_TRUE(terminal.ok());
  Program job({"--tree", "--replace", "-f", "utf-8", "-t", "latin2", path("src"), path("out")});
  job.locale({"LC_ALL=C"}).stderrFd(terminal.slave()).start();
  terminal.programStarted();
  const std::string screen = terminal.readToEnd();
  EXPECT_EQ(job.finish().status, 0);
  const std::size_t replaced = screen.find("halvic-cli: replaced with “?”: 1 time, at ");
  const std::size_t summary = screen.rfind("\r\n1 file, 5 B in ");
  ASSERT_NE(replaced, std::string::npos) << screen;
  ASSERT_NE(summary, std::string::npos) << screen;
  EXPECT_LT(replaced, summary);
  EXPECT_EQ(screen.substr(screen.size() - 2), "\r\n");
  EXPECT_EQ(screen.find("\r\n", summary + 2), screen.size() - 2) << screen;
}

// Slovak and the big numbers: the thousands as the locale writes them.
TEST_F(CliTest, JobLineWritesNumbersAsTheLocaleDoes) {
  fs::create_directories(path("src"));
  for (int i = 0; i < 1001; ++i) writeFile(path("src/f" + std::to_string(i) + ".txt"), "x");
  struct Case {
    const char* locale;
    const char* summary;
  };
  // The three at once, each job on a terminal and into an output of its own. The terminals are
  // made first: a terminal's descriptors are marked close-on-exec only after it is opened.
  auto runIn = [this](const Case& c, Terminal& terminal) {
    SCOPED_TRACE(c.locale);
    if (!localeExists(c.locale)) {
      ADD_FAILURE() << "no locale " << c.locale;
      return;
    }
    const std::string out = path(std::string("out-") + c.locale);
    ASSERT_TRUE(terminal.ok());
    Program job({"--dir", "-f", "cp852", "-t", "cp1250", path("src"), out});
    job.locale({std::string("LC_ALL=") + c.locale}).stderrFd(terminal.slave()).start();
    terminal.programStarted();
    const std::vector<std::string> lines = drawnLines(terminal.readToEnd());
    EXPECT_EQ(job.finish().status, 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind(c.summary, 0), 0u) << lines.back();
  };
  const Case cases[] = {Case{"sk_SK.UTF-8", "1\u202F001 súborov, 1,0 kB za "},
                        Case{"en_US.UTF-8", "1,001 files, 1.0 kB in "},
                        Case{"C", "1001 files, 1.0 kB in "}};
  std::vector<std::unique_ptr<Terminal>> terminals;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    terminals.push_back(std::make_unique<Terminal>(80));
  std::vector<std::thread> runs;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    runs.emplace_back(runIn, std::cref(cases[i]), std::ref(*terminals[i]));
  for (std::thread& run : runs) run.join();
}

}  // namespace
}  // namespace halvic
