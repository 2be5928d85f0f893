// --detect, and -f auto converting each file from what it was found to be.

#include "engine/unicode.h"
#include "tests/cli/cli_support.h"
#include "tests/cli/terminal.h"
#include "tests/engine/czech_sample.h"

namespace halvic {
namespace {

using namespace cli_test;

// Sentences of a letter's length, Czech and Slovak, with the letters the encodings place apart.
constexpr std::string_view kLetterText =
    "Včera večer jsme šli s dědečkem na procházku podél řeky a pozorovali labutě.\n"
    "Ľudia v dedine sa tešili, že konečne príde jar a sneh sa roztopí.\n";

// The line --detect prints for `file` starts with the name, then ends or goes on after a comma.
void expectDetected(const std::string& out, const std::string& file, const std::string& name) {
  const std::string start = file + ": " + name;
  const std::size_t at = out.find(start);
  ASSERT_NE(at, std::string::npos) << out;
  ASSERT_LT(at + start.size(), out.size()) << out;
  EXPECT_TRUE(out[at + start.size()] == '\n' || out[at + start.size()] == ',') << out;
  EXPECT_TRUE(at == 0 || out[at - 1] == '\n') << out;
}

// One run over files in every encoding, the byte-identical readings, empty and binary files and
// one that is missing: a line for each file that can be read, in order, and the missing one told
// on standard error with its reason.
TEST_F(CliTest, DetectNamesEachFileAndGoesOnPastOneThatCannotBeRead) {
  struct Case {
    std::string file;
    std::string bytes;
    std::string line;  // the start of the line after "FILE: "
  };
  std::vector<Case> cases;
  const char* const names[] = {"cp1250", "iso-8859-2", "cp852", "mac-ce", "kamenicky"};
  for (Encoding e = 0; e < kSingleByteInputCount; ++e)
    cases.push_back({names[e], sample::encoded(kLetterText, e), names[e]});
  cases.push_back({"utf8", std::string(kLetterText), "utf-8"});
  cases.push_back({"plain", "Dobry den, jak se mate?\r\n", "ascii"});
  // Without one of the letters the two place apart, either name gives the same text.
  const std::string_view same1250 = "Přijdu zítra večer, počkejte na mě před divadlem.\n";
  cases.push_back({"same1250", sample::encoded(same1250, kIsoLatin2),
                   "cp1250, same text as iso-8859-2"});
  const std::string_view same852 = "Vítám vás, milá paní Nováková, dobré ráno.\n";
  cases.push_back({"same852", sample::encoded(same852, kKamenicky), "cp852, same text as kamenicky"});
  cases.push_back({"empty", "", "empty"});
  cases.push_back({"binary", std::string("\x7F" "ELF\x02\x01\x01\0\0\0", 10) + allBytes(), "binary"});

  std::vector<std::string> args{"--detect"};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    writeFile(path(cases[i].file), cases[i].bytes);
    args.push_back(path(cases[i].file));
    if (i == 3) args.push_back(path("missing.txt"));
  }
  const Result r = runCli(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "halvic-cli: " + path("missing.txt") + ": nelze otevřít vstupní soubor: " +
                       reason(ENOENT) + "\n");
  std::size_t lines = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    expectDetected(r.out, path(c.file), c.line);
    lines += 1;
  }
  EXPECT_EQ(static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n')), lines);
  // In the order given.
  EXPECT_LT(r.out.find(path("cp1250") + ":"), r.out.find(path("kamenicky") + ":"));
  EXPECT_LT(r.out.find(path("kamenicky") + ":"), r.out.find(path("binary") + ":"));
}

// A file that is UTF-8 up to a stretch in another encoding is mixed, from where that stretch's
// line begins; far into a file too, so the whole of it is read, block after block.
TEST_F(CliTest, DetectFindsTheForeignStretchOfAMixedFile) {
  const std::string head(kLetterText);
  std::string big;
  while (big.size() < 3'000'000) big += head;
  for (const std::string& utf8 : {head, big}) {
    SCOPED_TRACE(utf8.size());
    writeFile(path("mixed.txt"), utf8 + sample::encoded(kLetterText, kPcLatin2) + head);
    const Result r = runCli({"--detect", path("mixed.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string line =
        path("mixed.txt") + ": utf-8, mixed: cp852 from offset " + std::to_string(utf8.size()) + " (";
    EXPECT_EQ(r.out.rfind(line, 0), 0u) << r.out;
  }
}

TEST_F(CliTest, DetectReadsStandardInputWithoutAFileOrForADash) {
  const std::string bytes = sample::encoded(kLetterText, kKamenicky);
  for (const std::vector<std::string>& files : {std::vector<std::string>{}, {"-"}}) {
    std::vector<std::string> args{"--detect"};
    args.insert(args.end(), files.begin(), files.end());
    const Result r = runCli(args, bytes);
    EXPECT_EQ(r.status, 0) << r.err;
    expectDetected(r.out, "-", "kamenicky");
  }
  writeFile(path("a.txt"), sample::encoded(kLetterText, kMacintosh));
  const Result both = runCli({"--detect", path("a.txt"), "-"}, std::string(kLetterText));
  expectDetected(both.out, path("a.txt"), "mac-ce");
  expectDetected(both.out, "-", "utf-8");
}

// --brief: the encoding's standard name alone, a line a file, for another program to take.
TEST_F(CliTest, DetectBriefPrintsOnlyTheStandardName) {
  struct Case {
    std::string bytes;
    const char* name;
  };
  const Case cases[] = {
      {sample::encoded(kLetterText, kWindows1250), "CP1250"},
      {sample::encoded(kLetterText, kIsoLatin2), "ISO-8859-2"},
      {sample::encoded(kLetterText, kPcLatin2), "CP852"},
      {sample::encoded(kLetterText, kMacintosh), "MAC-CENTRALEUROPE"},
      {sample::encoded(kLetterText, kKamenicky), "KEYBCS2"},
      {std::string(kLetterText), "UTF-8"},
      {"plain\n", "ASCII"},
      {"", "ASCII"},
      {std::string(kLetterText) + sample::encoded(kLetterText, kPcLatin2), "mixed"},
      {std::string("\x7F" "ELF\0\0", 6) + allBytes(), "binary"},
  };
  std::vector<std::string> args{"--detect", "--brief"};
  std::string expected;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string file = path("f" + std::to_string(i));
    writeFile(file, cases[i].bytes);
    args.push_back(file);
    expected += std::string(cases[i].name) + "\n";
  }
  const Result r = runCli(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected);
}

// A FIFO whose writer has not come yet is waited for, not taken for an empty file.
TEST_F(CliTest, DetectWaitsForTheWriterOfAFifo) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  Program program({"--detect", path("fifo")});
  program.start();
  // Open without a writer, and waiting: one that took the FIFO for empty would have gone on.
  ASSERT_TRUE(program.sleepsHolding(path("fifo")));
  const int writer = open(path("fifo").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::string text = sample::encoded(kLetterText, kPcLatin2);
  ASSERT_EQ(write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(writer);
  const Result r = program.finish();
  EXPECT_EQ(r.status, 0) << r.err;
  expectDetected(r.out, path("fifo"), "cp852");
}

// ---- -f auto --------------------------------------------------------------------------------

// A tree of files in every encoding, UTF-8, a mixed one and binary data, into UTF-8: each output
// right, and the mixed and binary files told on standard error, unless --quiet.
TEST_F(CliTest, AutoConvertsATreeFileByFileFromWhatEachIs) {
  fs::create_directories(path("src/sub"));
  const char* const names[] = {"cp1250", "iso-8859-2", "cp852", "mac-ce", "kamenicky"};
  for (Encoding e = 0; e < kSingleByteInputCount; ++e)
    writeFile(path(std::string("src/") + names[e] + ".txt"), sample::encoded(kLetterText, e));
  writeFile(path("src/sub/utf8.txt"), "Cena 5 € – 😀\n" + std::string(kLetterText));
  const std::string mixed = std::string(kLetterText) + sample::encoded(kLetterText, kKamenicky);
  writeFile(path("src/sub/mixed.txt"), mixed);
  const std::string binary = std::string("GIF89a\0\x01", 8) + allBytes();
  writeFile(path("src/sub/picture.gif"), binary);
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "with notes");
    std::vector<std::string> args{"-f", "auto", "-t", "utf-8", "--tree", path("src"), path("out")};
    if (quiet) args.insert(args.begin(), "-q");
    const Result r = runCli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* name : names)
      EXPECT_EQ(readFile(path(std::string("out/") + name + ".txt")), kLetterText) << name;
    EXPECT_EQ(readFile(path("out/sub/utf8.txt")), "Cena 5 € – 😀\n" + std::string(kLetterText));
    EXPECT_EQ(readFile(path("out/sub/mixed.txt")), std::string(kLetterText) + std::string(kLetterText));
    EXPECT_EQ(readFile(path("out/sub/picture.gif")), binary);
    if (quiet) {
      EXPECT_EQ(r.err, "");
      continue;
    }
    EXPECT_NE(r.err.find("halvic-cli: " + path("src/sub/mixed.txt") +
                         ": smíšený soubor: UTF-8 a kamenicky od bajtu " +
                         std::to_string(kLetterText.size()) + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("halvic-cli: " + path("src/sub/picture.gif") +
                         ": binární data, zkopírováno beze změny\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  }
  // Into a single-byte encoding the file already in it is copied; the others converted.
  const Result r = runCli({"-f", "auto", "-t", "cp852", "--dir", path("src"), path("dos")});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* name : names)
    EXPECT_EQ(readFile(path(std::string("dos/") + name + ".txt")),
              sample::encoded(kLetterText, kPcLatin2))
        << name;
}

// Standard input that is a regular file is read twice, as a job's file is; through a pipe the
// first block decides, and the end says so when the whole disagrees.
TEST_F(CliTest, AutoAsAFilterFromAFileAndFromAPipe) {
  const std::string mixed = std::string(kLetterText) + sample::encoded(kLetterText, kMacintosh);
  writeFile(path("mixed.txt"), mixed);
  const int in = open(path("mixed.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(in, 0);
  const Result fromFile = Program({"-f", "auto", "-t", "utf-8"}).stdinFd(in).run();
  close(in);
  EXPECT_EQ(fromFile.status, 0) << fromFile.err;
  EXPECT_EQ(fromFile.out, std::string(kLetterText) + std::string(kLetterText));
  EXPECT_EQ(fromFile.err, "halvic-cli: (standardní vstup): smíšený soubor: UTF-8 a mac-ce od bajtu " +
                              std::to_string(kLetterText.size()) + "\n");

  // ASCII for the first million bytes, then Kamenický: taken as such from its first block on.
  const std::string text = sample::encoded(kLetterText, kKamenicky);
  std::string late(1'500'000, 'a');
  late += '\n';
  for (int i = 0; i < 10'000; ++i) late += text;
  const Result lateForeign = runCli({"-f", "auto", "-t", "cp1250"}, late);
  EXPECT_EQ(lateForeign.status, 0) << lateForeign.err;
  EXPECT_TRUE(lateForeign.out == translated(late, kKamenicky, kWindows1250));
  EXPECT_EQ(lateForeign.err, "");
  // The same with UTF-8 after it: the whole is mixed, which is how it was read from the first
  // stretch on, so the output is the same either way and nothing is told.
  std::string lateThenUtf8 = late;
  for (int i = 0; i < 100; ++i) lateThenUtf8 += kLetterText;
  const Result lateMixed = runCli({"-f", "auto", "-t", "utf-8"}, lateThenUtf8);
  EXPECT_EQ(lateMixed.status, 0) << lateMixed.err;
  EXPECT_EQ(lateMixed.err, "halvic-cli: (standardní vstup): smíšený soubor: UTF-8 a kamenicky od "
                           "bajtu 1500001\n");

  // A first block of one encoding and far more of another after it: converted as the first
  // block says, and told.
  constexpr std::size_t kFirstBlock = 1'000'000;
  const std::string dos = sample::encoded(kLetterText, kPcLatin2);
  const std::string windows = sample::encoded(kLetterText, kWindows1250);
  std::string changing;
  while (changing.size() < kFirstBlock) changing += dos;
  changing.resize(kFirstBlock);
  changing += '\n';
  for (int i = 0; i < 25'000; ++i) changing += windows;
  const Result r = runCli({"-f", "auto", "-t", "utf-8"}, changing);
  EXPECT_EQ(r.status, 0) << r.err;
  ToUtf8Table asDos;
  buildToUtf8Table(kPcLatin2, asDos);
  std::string expected(kUtf8PerByte * changing.size(), '\0');
  expected.resize(toUtf8(asDos, reinterpret_cast<const std::uint8_t*>(changing.data()),
                         changing.size(), reinterpret_cast<std::uint8_t*>(expected.data())));
  EXPECT_TRUE(r.out == expected);
  EXPECT_EQ(r.err, "halvic-cli: (standardní vstup): převedeno jako cp852 podle prvních 1000000 "
                   "bajtů, celý vstup je však cp1250, confidence 100%\n");
}

// The progress line names what each file was found to be.
TEST_F(CliTest, AutoShowsTheEncodingFoundOnTheProgressLine) {
  writeFile(path("in.txt"), sample::encoded(kLetterText, kKamenicky));
  Terminal terminal(200);
  ASSERT_TRUE(terminal.ok());
  Program program({"-f", "auto", "-t", "utf-8", "-o", path("out.txt"), path("in.txt")});
  program.stderrFd(terminal.slave()).start();
  terminal.programStarted();
  const std::string screen = terminal.readToEnd();
  EXPECT_EQ(program.finish().status, 0);
  EXPECT_NE(screen.find("in.txt (kamenicky)"), std::string::npos) << screen;
  EXPECT_EQ(readFile(path("out.txt")), kLetterText);
}

}  // namespace
}  // namespace halvic
