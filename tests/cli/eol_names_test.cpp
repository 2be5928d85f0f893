// --eol in every mode and route, across block and read edges, the line ends --detect names, and
// --names: output names converted as the contents are.

#include <sys/ioctl.h>

#include "tests/cli/cli_support.h"

namespace halvic {
namespace {

using namespace cli_test;

const std::string kLineUtf8 = "Příliš žluťoučký kůň úpěl ďábelské ódy";

// Every line end of `text` (CR LF, a lone CR, a lone LF) as `end`: what the program must give.
std::string withLineEnds(const std::string& text, const std::string& end) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      out += end;
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Lines ending in each kind in turn, the last without an end: a CR LF, a CR, an LF, and a CR
// just before an LF-ended line's text, so that a lone CR is followed by a letter.
std::string mixedLines(const std::string& line) {
  return line + "\r\n" + line + "\r" + line + "\n" + line + "\r\r\n" + "\n" + line;
}

// Where two long outputs first differ (npos: nowhere), so that a failure says it briefly.
std::size_t firstDifference(const std::string& a, const std::string& b) {
  const auto [i, j] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return i == a.end() && j == b.end() ? std::string::npos : static_cast<std::size_t>(i - a.begin());
}

struct LineEndCase {
  const char* option;  // empty: none, every byte kept
  std::string end;
};
const LineEndCase kLineEnds[] = {{"--eol=lf", "\n"}, {"--eol=crlf", "\r\n"},
                                 {"--eol=cr", "\r"}, {"", ""}};

// Each pair's route with each line end, in the filter, a file job, a directory and a tree.
TEST_F(CliTest, EolMakesEveryLineEndOneKindInEveryModeAndRoute) {
  const std::string line852 = kSample852.substr(0, kSample852.size() - 1);
  const std::string line1250 = kSample1250.substr(0, kSample1250.size() - 1);
  struct Pair {
    const char* from;
    const char* to;
    std::string input;   // one line's text
    std::string output;  // as the output writes it
  };
  const Pair pairs[] = {
      {"cp852", "cp1250", line852, line1250},   // byte for byte
      {"cp852", "utf-8", line852, kLineUtf8},   // into UTF-8
      {"utf-8", "cp1250", kLineUtf8, line1250}, // from UTF-8
      {"auto", "utf-8", kLineUtf8, kLineUtf8},  // found in the output encoding: copied
      {"auto", "cp1250", kLineUtf8, line1250},  // found to be UTF-8
  };
  const char* const modes[] = {"filter", "-o", "--dir", "--tree"};
  int run = 0;
  for (const Pair& pair : pairs)
    for (const LineEndCase& eol : kLineEnds)
      for (const std::string mode : modes) {
        const std::string input = mixedLines(pair.input);
        const std::string converted = mixedLines(pair.output);
        const std::string expected =
            eol.end.empty() ? converted : withLineEnds(converted, eol.end);
        const std::string name = std::to_string(run++);
        std::vector<std::string> args = {"-q", "-f", pair.from, "-t", pair.to};
        if (*eol.option) args.emplace_back(eol.option);
        std::string got;
        if (mode == "filter") {
          const Result r = runCli(args, input);
          ASSERT_EQ(r.status, 0) << r.err;
          got = r.out;
        } else {
          const fs::path src = dir_ / ("src" + name), in = src / "sub" / "t.txt";
          fs::create_directories(in.parent_path());
          writeFile(in, input);
          const fs::path out = dir_ / ("out" + name);
          if (mode == "-o") {
            args.insert(args.end(), {"-o", out.string(), in.string()});
          } else {
            args.insert(args.end(), {mode, (mode == "--dir" ? in.parent_path() : src).string(),
                                     out.string()});
          }
          const Result r = runCli(args);
          ASSERT_EQ(r.status, 0) << r.err;
          got = readFile(mode == "-o" ? out : mode == "--dir" ? out / "t.txt" : out / "sub/t.txt");
        }
        EXPECT_EQ(got, expected) << pair.from << " " << pair.to << " " << eol.option << " "
                                 << mode;
      }
}

// A CR LF that the 1,000,000-byte block edge parts, a lone CR at the next edge, and LFs:
// one line end each, in a file job of each kind.
TEST_F(CliTest, EolJoinsALineEndThatTheBlockEdgeParts) {
  std::string input = bigSample852(999'999) + "\r\n";
  input.resize(1'999'999, 'x');
  input += "\rx" + bigSample852(300'000) + "\r";
  ASSERT_EQ(input.substr(999'999, 2), "\r\n");
  ASSERT_EQ(input.substr(1'999'999, 2), "\rx");
  writeFile(path("in.txt"), input);
  for (const LineEndCase& eol : kLineEnds) {
    if (!*eol.option) continue;
    const Result r = runCli({"-q", "-f", "cp852", "-t", "cp1250", eol.option, "-o",
                             path("out.txt"), path("in.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(firstDifference(readFile(path("out.txt")),
                              withLineEnds(translated(input, kPcLatin2, kWindows1250), eol.end)),
              std::string::npos)
        << eol.option;
  }
  // Into UTF-8 the output's blocks are longer than the input's; the edge is the input's still.
  std::string utf8 = input;
  for (char& c : utf8)
    if (static_cast<unsigned char>(c) >= 0x80) c = 'y';
  writeFile(path("in8.txt"), utf8);
  const Result r =
      runCli({"-q", "-f", "auto", "-t", "utf-8", "--eol=crlf", "-o", path("out8.txt"),
              path("in8.txt")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(firstDifference(readFile(path("out8.txt")), withLineEnds(utf8, "\r\n")),
            std::string::npos);
}

// The filter's input comes in reads that part a CR LF and follow a lone CR: each is still one
// line end.
TEST_F(CliTest, EolJoinsALineEndThatAPipeReadParts) {
  const std::vector<std::string> parts = {"ab\r", "\ncd\r", "\n", "ef\r", "gh\r", "\r\n"};
  for (const LineEndCase& eol : kLineEnds) {
    if (!*eol.option) continue;
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    Program program({"-q", "-f", "cp852", "-t", "cp1250", eol.option});
    program.stdinFd(pipeEnds[0]).start();
    std::string all;
    for (const std::string& part : parts) {
      ASSERT_EQ(write(pipeEnds[1], part.data(), part.size()), static_cast<ssize_t>(part.size()));
      all += part;
      // Each part read on its own before the next is written.
      for (int waited = 0, left = 1; left > 0 && waited < 5000; ++waited) {
        ASSERT_EQ(ioctl(pipeEnds[0], FIONREAD, &left), 0);
        if (left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    close(pipeEnds[1]);
    close(pipeEnds[0]);
    const Result r = program.finish();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, withLineEnds(all, eol.end)) << eol.option;
  }
}

// A problem's line and column count the input's line ends as they are, whatever --eol writes.
TEST_F(CliTest, EolLeavesTheProblemsPlaceAsItWas) {
  const std::string input = "a\r\nb\rc\n\r\ndd \xE6\x97\xA5\n";
  const Result kept = runCli({"-f", "utf-8", "-t", "cp1250"}, input);
  ASSERT_EQ(kept.status, 1) << kept.err;
  for (const char* option : {"--eol=lf", "--eol=crlf", "--eol=cr"}) {
    const Result r = runCli({"-f", "utf-8", "-t", "cp1250", option}, input);
    EXPECT_EQ(r.status, 1) << option;
    EXPECT_EQ(r.err, kept.err) << option;
  }
}

TEST_F(CliTest, EolTakesOnlyItsThreeKinds) {
  for (const char* option : {"--eol=LF", "--eol=", "--eol=crlf2"}) {
    const Result r = runCli({"-f", "cp852", "-t", "cp1250", option}, "a\n");
    EXPECT_EQ(r.status, 2) << option;
    EXPECT_NE(r.err.find("--eol"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// --detect adds the line ends unless they are all LF or there are none, also for a CR LF that
// the block edge parts.
TEST_F(CliTest, DetectNamesLineEndsOtherThanLf) {
  std::string parted(999'999, 'a');
  parted += "\r\nb\r\n";
  const struct {
    const char* file;
    std::string bytes;
    const char* added;
  } cases[] = {
      {"crlf", "one\r\ntwo\r\n", ", CRLF line ends"},
      {"cr", "one\rtwo\r", ", CR line ends"},
      {"mixed", "one\r\ntwo\nthree\r\n", ", mixed line ends"},
      {"mixed-cr", "one\rtwo\r\n", ", mixed line ends"},
      {"lf", "one\ntwo\n", ""},
      {"none", "one two", ""},
      {"parted", parted, ", CRLF line ends"},
      // A block of CR LF alone, then one of LF alone.
      {"later-lf", parted + std::string(1'000'000, 'c') + "d\n", ", mixed line ends"},
  };
  std::vector<std::string> args = {"--detect"};
  std::string expected;
  for (const auto& c : cases) {
    writeFile(path(c.file), c.bytes);
    args.push_back(path(c.file));
    expected += path(c.file) + ": ascii" + c.added + "\n";
  }
  const Result r = Program(args).locale({}).run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected);
  // --brief prints the name alone.
  const Result brief = runCli({"--detect", "--brief", path("crlf")});
  EXPECT_EQ(brief.out, "ASCII\n");
}

// Names of DOS 852 (none of them valid UTF-8 by chance), their UTF-8 text.
struct Name {
  std::string dos;
  std::string utf8;
};
const Name kTop = {"P\xFD\xA1li\xE7.txt", "Příliš.txt"};
const Name kDirectory = {"\xA7lu\x9Cou\x9Fk\xEC", "žluťoučký"};
const Name kBelow = {"k\x85\xE5 \xA3p\xD8l.txt", "kůň úpěl.txt"};
const Name kBelow2 = {"\xD4\xA0" "belsk\x82 \xA2" "dy.txt", "ďábelské ódy.txt"};

// A tree of DOS names under src/, each file holding the sample.
void makeDosTree(const fs::path& src) {
  fs::create_directories(src / kDirectory.dos);
  writeFile(src / kTop.dos, kSample852);
  writeFile(src / "plain.txt", kSample852);
  writeFile(src / kDirectory.dos / kBelow.dos, kSample852);
  writeFile(src / kDirectory.dos / kBelow2.dos, kSample852);
}

// Every path below `root`, relative, sorted.
std::vector<std::string> pathsBelow(const fs::path& root) {
  std::vector<std::string> paths;
  for (const auto& e : fs::recursive_directory_iterator(root))
    paths.push_back(fs::relative(e.path(), root).string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Into UTF-8 and into Windows 1250, the encoding given and found: each output name is its
// input's converted, with its contents; a pattern matches the input names.
TEST_F(CliTest, NamesConvertATreeOfDosNames) {
  makeDosTree(dir_ / "src");
  const struct {
    const char* from;
    const char* to;
    bool utf8;
  } cases[] = {{"cp852", "utf-8", true}, {"cp852", "cp1250", false},
               {"auto", "utf-8", true},  {"auto", "cp1250", false}};
  int run = 0;
  for (const auto& c : cases) {
    const fs::path out = dir_ / ("out" + std::to_string(run++));
    const Result r = runCli({"-q", "-f", c.from, "-t", c.to, "--names", "--eol=lf", "--tree",
                             path("src"), out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto named = [&](const Name& n) {
      return c.utf8 ? n.utf8 : translated(n.dos, kPcLatin2, kWindows1250);
    };
    const fs::path directory = out / named(kDirectory);
    std::vector<std::string> expected = {named(kTop), "plain.txt", named(kDirectory),
                                         (fs::path(named(kDirectory)) / named(kBelow)).string(),
                                         (fs::path(named(kDirectory)) / named(kBelow2)).string()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(pathsBelow(out), expected) << c.from << " " << c.to;
    const std::string contents =
        c.utf8 ? kLineUtf8 + "\n" : translated(kSample852, kPcLatin2, kWindows1250);
    EXPECT_EQ(readFile(out / named(kTop)), contents) << c.from << " " << c.to;
    EXPECT_EQ(readFile(directory / named(kBelow2)), contents) << c.from << " " << c.to;
  }
  // The pattern is the input's: "*ç.txt" in 852 bytes, which only Příliš.txt matches.
  const Result r = runCli({"-q", "-f", "cp852", "-t", "utf-8", "--names", "--tree",
                           path("src") + "/*\xE7.txt", path("matched")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(pathsBelow(dir_ / "matched"), std::vector<std::string>{kTop.utf8});
}

// With -f auto, names too few and short to tell the encoding (three names, one with two letters
// above ASCII) are read in the encoding the job's files are found in; and a name valid as
// UTF-8 among single-byte ones is read as whichever the model finds likelier: UTF-8
// "žluťoučký" as UTF-8, DOS 852 "ďábel" (D4 A0, valid UTF-8 by chance) as DOS 852.
TEST_F(CliTest, NamesWithAutoReadAsTheirJobAndEachUtf8NameByItself) {
  const std::string kun = "k\x85\xE5.txt";  // kůň.txt
  fs::create_directories(dir_ / "stary-disk");
  for (const std::string& name : {kun, std::string("dopis.txt"), std::string("readme.txt")})
    writeFile(dir_ / "stary-disk" / name, kSample852);
  const Result few = runCli({"-q", "-f", "auto", "-t", "utf-8", "--eol=lf", "--names", "--tree",
                             path("stary-disk"), path("novy")});
  ASSERT_EQ(few.status, 0) << few.err;
  EXPECT_EQ(pathsBelow(dir_ / "novy"), (std::vector<std::string>{"dopis.txt", "kůň.txt", "readme.txt"}));
  EXPECT_EQ(readFile(dir_ / "novy" / "kůň.txt"), kLineUtf8 + "\n");

  makeDosTree(dir_ / "src");
  writeFile(dir_ / "src" / "žluťoučký.txt", kSample852);
  writeFile(dir_ / "src" / "\xD4\xA0" "bel.txt", kSample852);
  const struct {
    std::string utf8;
    std::string windows;  // in Windows 1250
  } names[] = {{"žluťoučký.txt", "\x9Elu\x9Dou\xE8k\xFD.txt"},
               {"ďábel.txt", "\xEF\xE1" "bel.txt"},
               {kTop.utf8, translated(kTop.dos, kPcLatin2, kWindows1250)},
               {"plain.txt", "plain.txt"}};
  for (const char* to : {"utf-8", "cp1250"}) {
    const bool utf8 = std::string(to) == "utf-8";
    const fs::path out = dir_ / (std::string("out-") + to);
    const Result r = runCli({"-q", "-f", "auto", "-t", to, "--names", "--dir", path("src"), out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> expected;
    for (const auto& n : names) expected.push_back(utf8 ? n.utf8 : n.windows);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(pathsBelow(out), expected) << to;
  }
}

// Files in several encodings say nothing of their names: the names alone tell, and DOS 852
// "kůň" must not read as Mac CE "kÖŚ".
TEST_F(CliTest, NamesOfAJobInSeveralEncodingsReadByThemselves) {
  const fs::path disk = dir_ / "stary-disk";
  fs::create_directories(disk);
  writeFile(disk / "k\x85\xE5.txt", translated(kSample852, kPcLatin2, kWindows1250));
  writeFile(disk / "\xA3kol.txt", translated(kSample852, kPcLatin2, kIsoLatin2));
  const Result r = runCli({"-q", "-f", "auto", "-t", "utf-8", "--eol=lf", "--names", "--tree",
                           path("stary-disk"), path("novy")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(pathsBelow(dir_ / "novy"), (std::vector<std::string>{"kůň.txt", "úkol.txt"}));
  EXPECT_EQ(readFile(dir_ / "novy" / "kůň.txt"), kLineUtf8 + "\n");
  EXPECT_EQ(readFile(dir_ / "novy" / "úkol.txt"), kLineUtf8 + "\n");
}

// Two names that would be one, or one the output cannot hold, fail the job naming them before
// anything of their directory is written: an older output there stays as it was.
TEST_F(CliTest, NamesThatCannotBeMadeFailBeforeTheirDirectoryIsWritten) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> inputs;  // the names in src/a/
    std::vector<std::string> named;   // what stderr must hold
  } cases[] = {
      {"clash", {"-f", "cp852", "-t", "ascii"}, {kTop.dos, "Prilis.txt", "other.txt"},
       {"Prilis.txt", "P\\xFD\\xA1li\\xE7.txt"}},
      {"clash of a file and a directory", {"-f", "cp852", "-t", "ascii"},
       {"zlutoucky", kDirectory.dos + "/", "other.txt"}, {"zlutoucky", "\\xA7lu"}},
      {"unheld", {"-f", "utf-8", "-t", "cp1250"}, {"\xE6\x97\xA5.txt", "other.txt"},
       {"U+65E5"}},
  };
  for (const auto& c : cases) {
    const fs::path src = dir_ / c.what / "src", out = dir_ / c.what / "out";
    fs::create_directories(src / "a");
    fs::create_directories(out / "a");
    writeFile(src / "top.txt", "top\n");
    for (const std::string& name : c.inputs) {
      if (name.back() == '/') {
        fs::create_directories(src / "a" / name);
        writeFile(src / "a" / name / "x.txt", "x\n");
      } else {
        writeFile(src / "a" / name, "new\n");
      }
    }
    writeFile(out / "a" / "other.txt", "old\n");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-q", "--names", "--tree", src.string(), out.string()});
    const Result r = Program(args).locale({}).run();
    EXPECT_EQ(r.status, 1) << c.what << r.err;
    for (const std::string& name : c.named)
      EXPECT_NE(r.err.find(name), std::string::npos) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find("directory is written"), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(pathsBelow(out / "a"), std::vector<std::string>{"other.txt"}) << c.what;
    EXPECT_EQ(readFile(out / "a" / "other.txt"), "old\n") << c.what;
  }
  // With a replacement the character the output lacks is replaced in the name too.
  fs::create_directories(dir_ / "r");
  writeFile(dir_ / "r" / "\xE6\x97\xA5.txt", "x\n");
  const Result r = runCli({"-q", "-f", "utf-8", "-t", "cp1250", "--replace", "--names", "--dir",
                           path("r"), path("ro")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(pathsBelow(dir_ / "ro"), std::vector<std::string>{"?.txt"});
}

// A link in the output is refused by its converted name.
TEST_F(CliTest, NamesMeetTheLinksOfTheOutputByTheirConvertedNames) {
  makeDosTree(dir_ / "src");
  fs::create_directories(dir_ / "out");
  writeFile(path("elsewhere.txt"), "keep\n");
  fs::create_symlink(path("elsewhere.txt"), dir_ / "out" / kTop.utf8);
  const Result r = runCli({"-q", "-f", "cp852", "-t", "utf-8", "--names", "--dir", path("src"),
                           path("out")});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(readFile(path("elsewhere.txt")), "keep\n");
  EXPECT_TRUE(fs::is_symlink(dir_ / "out" / kTop.utf8));
}

TEST_F(CliTest, NamesGoOnlyWithADirectoryOrATree) {
  writeFile(path("a.txt"), "a\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-f", "cp852", "-t", "utf-8", "--names", path("a.txt")},
        std::vector<std::string>{"-f", "cp852", "-t", "utf-8", "--names", "-o", path("b.txt"),
                                 path("a.txt")},
        std::vector<std::string>{"--detect", "--names", path("a.txt")}}) {
    const Result r = runCli(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_FALSE(fs::exists(path("b.txt")));
  }
}

}  // namespace
}  // namespace halvic
