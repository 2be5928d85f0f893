// halvic-cli to and from UTF-8: the problems it tells, replacements and the byte order mark.

#include "tests/cli/cli_support.h"
#include "tests/engine/czech_sample.h"

namespace halvic {
namespace {

using namespace cli_test;

// Czech and Slovak as people write them, in the 45 letters and ASCII.
const std::string kLetterUtf8 =
    "Vážená paní Nováková,\n"
    "děkuji Vám za dopis. Příliš žluťoučký kůň úpěl ďábelské ódy.\n"
    "Kŕdeľ šťastných ďatľov učí pri ústí Váhu mĺkveho koňa obhrýzať kôru a žrať čerstvé mäso.\n";
// U+FEFF in its three UTF-8 bytes. Tests put it before the expected text and compare whole
// outputs, so a mark that is missing, doubled or misplaced fails them.
const std::string kBom = "\xEF\xBB\xBF";

// The cp852 bytes are worked out once, and each spelling must both produce the text from them and
// turn it back into them. A name known only to -f or only to -t would fail here.
TEST(CliUtf8, NamedInAnyLetterCaseOnEitherSide) {
  const std::string letter852 = sample::encoded(kLetterUtf8, kPcLatin2);
  for (const char* name : {"UTF-8", "utf-8", "utf8", "Utf8"}) {
    SCOPED_TRACE(name);
    const Result to = runCli({"-f", "cp852", "-t", name}, letter852);
    EXPECT_EQ(to.status, 0) << to.err;
    EXPECT_EQ(to.out, kLetterUtf8);
    const Result from = runCli({"-f", name, "-t", "cp852"}, kLetterUtf8);
    EXPECT_EQ(from.status, 0) << from.err;
    EXPECT_EQ(from.out, letter852);
  }
  // The row is matched with its padding, so a change of the list's column width has to be made
  // here too.
  EXPECT_NE(runCli({"--list"}).out.find("\"UTF-8\"               utf-8, utf8\n"), std::string::npos);
  // UTF-8 on both sides is refused with status 2 although the two spellings differ, and the empty
  // input shows that the refusal needs no text.
  EXPECT_EQ(runCli({"-f", "utf8", "-t", "UTF-8"}, "").status, 2);
}

TEST_F(CliTest, CzechAndSlovakTextEachWayThroughFiles) {
  writeFile(path("letter.txt"), kLetterUtf8);
  // The loop number is both the Encoding and the index into the name table, and the table's name
  // itself goes to the program as an option value. From the second round on, the jobs also write
  // over the files of the round before.
  for (Encoding e = 0; e < kSingleByteCount; ++e) {
    SCOPED_TRACE(kEncodingNamesUtf8[e]);
    const Result there =
        runCli({"-f", "utf-8", "-t", kEncodingNamesUtf8[e], "-o", path("old.txt"), path("letter.txt")});
    EXPECT_EQ(there.status, 0) << there.err;
    EXPECT_EQ(there.err, "");
    EXPECT_EQ(readFile(path("old.txt")), sample::encoded(kLetterUtf8, e));
    // ASCII has no accented letters, so the original cannot come back from old.txt. The way there
    // still has to end with status 0 and no message.
    if (e == kAscii) continue;
    const Result back =
        runCli({"-f", kEncodingNamesUtf8[e], "-t", "utf-8", "-o", path("new.txt"), path("old.txt")});
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(readFile(path("new.txt")), kLetterUtf8);
  }
}

struct ProblemCase {
  const char* bad;  // after "ab" on the second line
  Encoding target;
  // Only the part after the place; the test adds the program's name, the path, ":2:3: " and the
  // line end.
  const char* message;
};

// Each kind of problem ends the job with status 1 and a line that names the file, the line and
// the column of the problem and says what is wrong; the output keeps what came before it. (A
// sequence cut by the end of the input is the filter's case below.)
TEST_F(CliTest, EachProblemEndsTheJobWithItsPlaceAndLeavesNoOutput) {
  const std::string firstLine = "Příliš žluťoučký kůň\n";
  // For malformed input the message lists the bytes up to the one that settles the fault, not the
  // whole bad sequence: ED A0 80 is told as ED A0, since A0 after ED already means a surrogate. A
  // character that cuts a sequence short is not listed: C3 before "(" is told as C3 alone, and E2
  // 82 before the "c" of "cd" as E2 82.
  const ProblemCase cases[] = {
      {"‰", kIsoLatin2, "znak U+2030 „‰“ nelze zapsat v kódování ISO - Latin 2"},
      {"😀", kWindows1250, "znak U+1F600 „😀“ nelze zapsat v kódování Windows 1250"},
      {"Ŋ", kPcLatin2, "znak U+014A „Ŋ“ nelze zapsat v kódování PC - Latin 2"},
      {"ˇ", kAscii, "znak U+02C7 „ˇ“ nelze zapsat v kódování ASCII"},
      // A control character that a terminal would act on is named by its code alone.
      {"\xC2\x9B", kWindows1250, "znak U+009B nelze zapsat v kódování Windows 1250"},
      {"\xC3(", kWindows1250, "neplatné bajty UTF-8 C3 (neúplný znak)"},
      {"\xE2\x82", kWindows1250, "neplatné bajty UTF-8 E2 82 (neúplný znak)"},
      {"\xC0\xAF", kWindows1250, "neplatné bajty UTF-8 C0 (zbytečně dlouhý zápis znaku)"},
      {"\xE0\x80\xAF", kWindows1250, "neplatné bajty UTF-8 E0 80 (zbytečně dlouhý zápis znaku)"},
      {"\xED\xA0\x80", kWindows1250,
       "neplatné bajty UTF-8 ED A0 (kód U+D800 až U+DFFF, který UTF-8 nepřipouští)"},
      {"\xF4\x90\x80\x80", kWindows1250, "neplatné bajty UTF-8 F4 90 (kód za U+10FFFF)"},
      {"\x80", kWindows1250, "neplatné bajty UTF-8 80 (pokračovací bajt bez začátku znaku)"},
      {"\xFF", kWindows1250, "neplatné bajty UTF-8 FF (bajt, který v UTF-8 nemůže stát)"},
  };
  for (const ProblemCase& c : cases) {
    SCOPED_TRACE(c.message);
    writeFile(path("dopis.txt"), firstLine + "ab" + c.bad + "cd\n");
    const Result r = runCli(
        {"-f", "utf-8", "-t", kEncodingNamesUtf8[c.target], "-o", path("out.txt"), path("dopis.txt")});
    EXPECT_EQ(r.status, 1);
    // Comparing the whole of standard error also proves that a single problem is told, even where
    // more bad bytes follow, as AF does after C0.
    EXPECT_EQ(r.err, "halvic-cli: " + path("dopis.txt") + ":2:3: " + c.message + "\n");
    EXPECT_FALSE(fs::exists(path("out.txt")));
  }
}

// The input has one problem of each kind: ‰, which the targets lack, and FF, which is not UTF-8.
// Both are replaced and both count, hence 2×, but only the first is described. It stands at 2:6,
// after the five characters of "za 5 ".
TEST_F(CliTest, ReplaceWritesTheCharacterGoesOnAndTellsHowManyAndTheFirstPlace) {
  writeFile(path("in.txt"), "cena\nza 5 ‰ a\xFF\n");
  struct Case {
    std::vector<std::string> options;
    const char* target;
    std::string output;
    const char* with;
  };
  // The replacement is itself written in the target encoding: ř comes out as F8 in Latin 2. A bare
  // --replace means "?".
  const Case cases[] = {
      {{"--replace"}, "latin2", "cena\nza 5 ? a?\n", "?"},
      {{"--replace=ř"}, "latin2", "cena\nza 5 \xF8 a\xF8\n", "ř"},
      {{"--replace=*"}, "ascii", "cena\nza 5 * a*\n", "*"},
      // Nothing after "=": what cannot be written is left out.
      {{"--replace="}, "latin2", "cena\nza 5  a\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[0]);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-f", "utf-8", "-t", c.target, "-o", path("out.txt"), path("in.txt")});
    const Result r = runCli(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(path("out.txt")), c.output);
    // The message uses the encoding's display name, not the spelling given to -t.
    const std::string target = std::string(c.target) == "ascii" ? "ASCII" : "ISO - Latin 2";
    // An empty replacement has the terminating zero as its first character, which picks the
    // wording for characters left out.
    const std::string what = *c.with ? std::string("nahrazeno znakem „") + c.with + "“"
                                     : std::string("vynecháno, co nelze zapsat");
    EXPECT_EQ(r.err, "halvic-cli: " + what + ": 2×, poprvé " + path("in.txt") +
                         ":2:6: znak U+2030 „‰“ nelze zapsat v kódování " + target + "\n");
  }
  // Nothing to replace, nothing said.
  writeFile(path("clean.txt"), kLetterUtf8);
  const Result clean =
      runCli({"--replace", "-f", "utf-8", "-t", "cp1250", "-o", path("out.txt"), path("clean.txt")});
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.err, "");
}

TEST_F(CliTest, TheFilterTellsItsProblemsAsStandardInputAndKeepsWhatCameBefore) {
  // Columns count characters, not bytes: € takes three bytes but one column, so the cut sequence
  // after "x€y" is at 2:4.
  const Result failed = runCli({"-f", "utf-8", "-t", "cp1250"}, "ř\nx€y\xE2\x80");
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "\xF8\nx\x80y");
  EXPECT_EQ(failed.err, "halvic-cli: (standardní vstup):2:4: neplatné bajty UTF-8 E2 80 "
                        "(vstup končí uprostřed znaku)\n");
  // The two bytes left at the end make one problem and one "?", which with ‰ gives 2×.
  const Result replaced = runCli({"-f", "utf-8", "-t", "latin2", "--replace"}, "ř\nx‰y\xE2\x80");
  EXPECT_EQ(replaced.status, 0);
  EXPECT_EQ(replaced.out, "\xF8\nx?y?");
  EXPECT_EQ(replaced.err, "halvic-cli: nahrazeno znakem „?“: 2×, poprvé (standardní vstup):2:2: "
                          "znak U+2030 „‰“ nelze zapsat v kódování ISO - Latin 2\n");
}

TEST_F(CliTest, ByteOrderMarkOutOnlyIntoUtf8AndDroppedFromTheInput) {
  const std::string old = sample::encoded(kLetterUtf8, kKamenicky);
  writeFile(path("old.txt"), old);
  EXPECT_EQ(runCli({"--bom", "-f", "kamenicky", "-t", "utf8", "-o", path("bom.txt"), path("old.txt")})
                .status,
            0);
  EXPECT_EQ(readFile(path("bom.txt")), kBom + kLetterUtf8);
  // The marked file just written is now the input. Its result equals the old bytes only if the
  // mark leaves no trace in the output.
  EXPECT_EQ(runCli({"-f", "utf8", "-t", "kamenicky", "-o", path("back.txt"), path("bom.txt")}).status, 0);
  EXPECT_EQ(readFile(path("back.txt")), old);
  // Into a single-byte encoding the option has nothing to mark.
  EXPECT_EQ(runCli({"--bom", "-f", "kamenicky", "-t", "cp852"}, old).out,
            sample::encoded(kLetterUtf8, kPcLatin2));
  // Empty input stays empty: no mark is written without text.
  EXPECT_EQ(runCli({"--bom", "-f", "cp852", "-t", "utf-8"}, "").out, "");
  // Several files to standard output make one text: one mark, at its start.
  EXPECT_EQ(runCli({"--bom", "-f", "kamenicky", "-t", "utf8", path("old.txt"), path("old.txt")}).out,
            kBom + kLetterUtf8 + kLetterUtf8);
}

TEST_F(CliTest, ACharacterAcrossTheMillionthByteOfAFileJob) {
  // The x's fill 999,999 bytes, so the first byte of ž is the millionth and its second the one
  // after. A reader that converts a million bytes at a time has to carry the first byte over.
  std::string text(999'999, 'x');
  text += "ž a dál\n";
  writeFile(path("in.txt"), text);
  const Result r = runCli({"-f", "utf-8", "-t", "cp852", "-o", path("out.txt"), path("in.txt")});
  EXPECT_EQ(r.status, 0) << r.err;
  // EXPECT_TRUE on the comparison, unlike EXPECT_EQ, does not print a million characters when it
  // fails.
  EXPECT_TRUE(readFile(path("out.txt")) == std::string(999'999, 'x') + "\xA7 a d\xA0l\n");
}

// A tree with a clean file, one with two problems and, in a subdirectory, one that is a lone lead
// byte, so its input ends inside a character.
class CliUtf8WalkTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    fs::create_directories(path("src/sub"));
    writeFile(path("src/a.txt"), kLetterUtf8);
    writeFile(path("src/b.txt"), "cena\nza 5 ‰ a\xFF\n");
    writeFile(path("src/sub/c.txt"), "\xC5");
  }
};

// Files before subdirectories: b.txt has the job's first problem.
TEST_F(CliUtf8WalkTest, ATreeJobCountsOverTheWholeJobFromTheFirstFile) {
  // The count runs across files: none in a.txt, two in b.txt and one in sub/c.txt make 3×, told in
  // one message at the end instead of one for each file.
  const Result r =
      runCli({"--tree", "--replace", "-f", "utf-8", "-t", "latin2", path("src"), path("out")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "halvic-cli: nahrazeno znakem „?“: 3×, poprvé " + path("src/b.txt") +
                       ":2:6: znak U+2030 „‰“ nelze zapsat v kódování ISO - Latin 2\n");
  EXPECT_EQ(readFile(path("out/a.txt")), sample::encoded(kLetterUtf8, kIsoLatin2));
  EXPECT_EQ(readFile(path("out/sub/c.txt")), "?");
}

TEST_F(CliUtf8WalkTest, WithoutReplaceTheFirstProblemEndsTheJob) {
  const Result r = runCli({"--tree", "-f", "utf-8", "-t", "latin2", path("src"), path("out")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "halvic-cli: " + path("src/b.txt") +
                       ":2:6: znak U+2030 „‰“ nelze zapsat v kódování ISO - Latin 2\n");
  EXPECT_FALSE(fs::exists(path("out/b.txt")));
  // The job ends at b.txt, before its turn comes to the subdirectory, so not even the directory is
  // made.
  EXPECT_FALSE(fs::exists(path("out/sub")));
}

// Separate outputs are separate texts, so each gets its own mark, unlike files joined on standard
// output. Two inputs are needed to catch a mark written once for the whole job.
TEST_F(CliUtf8WalkTest, ADirectoryJobGivesEachUtf8OutputItsMark) {
  fs::create_directories(path("old"));
  writeFile(path("old/x.txt"), sample::encoded(kLetterUtf8, kMacintosh));
  writeFile(path("old/y.txt"), sample::encoded(kLetterUtf8, kMacintosh));
  const Result r =
      runCli({"--dir", "--bom", "-f", "mac-ce", "-t", "utf-8", path("old"), path("new")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(path("new/x.txt")), kBom + kLetterUtf8);
  EXPECT_EQ(readFile(path("new/y.txt")), kBom + kLetterUtf8);
}

}  // namespace
}  // namespace halvic
