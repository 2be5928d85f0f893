// Text that an earlier conversion broke: told by --detect, undone by --repair.

#include "engine/codepages.h"
#include "tests/cli/cli_support.h"
#include "tests/cli/terminal.h"
#include "tests/engine/czech_sample.h"
#include "text/utf8.h"

namespace halvic {
namespace {

using namespace cli_test;

constexpr std::string_view kText =
    "Včera večer jsme šli s dědečkem na procházku podél řeky a pozorovali labutě.\n"
    "Ľudia v dedine sa tešili, že konečne príde jar a sneh sa roztopí.\n";

// Bytes read through a code page and written out as UTF-8.
std::string readThrough(std::string_view bytes, Encoding page) {
  std::string out;
  for (unsigned char b : bytes) utf8::append(out, kCodePages[page][b]);
  return out;
}

TEST_F(CliTest, DetectTellsHowATextWasBroken) {
  const std::string clean = "Grüße aus Köln, © 2024, 25 €, 20 °C, ½ litru, Zażółć gęślą jaźń.\n";
  const std::string brokenUtf8 = readThrough(kText, kWindows1250);
  struct Case {
    const char* file;
    std::string bytes;
    std::string said;  // after "FILE: "
  };
  const std::vector<Case> cases = {
      {"utf8.txt", brokenUtf8, "utf-8, poškozeno: utf-8 čteno jako cp1250"},
      {"iso.txt", readThrough(kText, kIsoLatin2), "utf-8, poškozeno: utf-8 čteno jako iso-8859-2"},
      {"dos.txt", readThrough(sample::encoded(kText, kPcLatin2), kWindows1250),
       "utf-8, poškozeno: cp852 čteno jako cp1250"},
      {"short.txt", "pĹ™Ă­liĹˇ ĹľluĹĄouÄŤkĂ˝\r\n",
       "utf-8, poškozeno: utf-8 čteno jako cp1250, konce řádků CRLF"},
      {"clean.txt", clean + std::string(kText), "utf-8"},
      {"part.txt", std::string(kText) + brokenUtf8,
       "utf-8, částečně poškozeno od bajtu " + std::to_string(kText.size() + 1)},
  };
  std::vector<std::string> args{"--detect"};
  std::string expected;
  for (const Case& c : cases) {
    writeFile(path(c.file), c.bytes);
    args.push_back(path(c.file));
    expected += path(c.file) + ": " + c.said + "\n";
  }
  const Result r = runCli(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected);
  // From a pipe as from a file; --brief names only the encoding, as before.
  EXPECT_EQ(runCli({"--detect"}, brokenUtf8).out, "-: utf-8, poškozeno: utf-8 čteno jako cp1250\n");
  EXPECT_EQ(runCli({"--detect", "--brief"}, brokenUtf8).out, "UTF-8\n");
}

// Clean texts that hold what broken text is made of: they stay as they are.
const std::string kRisky =
    "Grüße aus Köln, Déjà vu à Montréal, Zażółć gęślą jaźń, Árvíztűrő tükörfúrógép.\n"
    "© 2024, 25 €, 20 °C, ½ litru, Â la carte, Ã in a name.\n";

TEST_F(CliTest, RepairInATreeJobUndoesTheBrokenFilesAndNamesThem) {
  const std::string dos = readThrough(sample::encoded(kText, kPcLatin2), kWindows1250);
  fs::create_directories(path("in/sub"));
  writeFile(path("in/utf8.txt"), readThrough(kText, kWindows1250));
  writeFile(path("in/sub/iso.txt"), readThrough(kText, kIsoLatin2));
  writeFile(path("in/dos.txt"), dos);
  writeFile(path("in/clean.txt"), std::string(kText));
  writeFile(path("in/risky.txt"), kRisky);
  writeFile(path("in/part.txt"), std::string(kText) + readThrough(kText, kWindows1250));
  writeFile(path("in/old.txt"), sample::encoded(kText, kPcLatin2));  // a single-byte file
  const Result r = runCli({"-f", "auto", "-t", "utf-8", "--repair", "--tree", path("in"),
                           path("out")});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* restored : {"utf8.txt", "sub/iso.txt", "dos.txt", "clean.txt", "old.txt"})
    EXPECT_EQ(readFile(path("out/") + restored), kText) << restored;
  EXPECT_EQ(readFile(path("out/risky.txt")), kRisky);
  EXPECT_EQ(readFile(path("out/part.txt")), readFile(path("in/part.txt")));
  // Each file the repair had a word for, then the count; the walk's order is the system's.
  for (const std::string& line :
       {path("in/utf8.txt") + ": opraveno: utf-8 čteno jako cp1250",
        path("in/sub/iso.txt") + ": opraveno: utf-8 čteno jako iso-8859-2",
        path("in/dos.txt") + ": opraveno: cp852 čteno jako cp1250",
        path("in/part.txt") + ": částečně poškozeno od bajtu " + std::to_string(kText.size() + 1) +
            ", neopraveno"})
    EXPECT_NE(r.err.find("halvic-cli: " + line + "\n"), std::string::npos) << line << "\n" << r.err;
  EXPECT_EQ(r.err.find("clean.txt"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("risky.txt"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("halvic-cli: 3 soubory opraveny\n")) << r.err;

  // Without --repair nothing changes: the broken text is converted as it stands.
  const Result plain = runCli({"-f", "auto", "-t", "utf-8", "--tree", path("in"), path("plain")});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(readFile(path("plain/dos.txt")), dos);
  EXPECT_EQ(plain.err, "");
}

// Into a single-byte output, from -f utf-8 too, in each of the other modes.
TEST_F(CliTest, RepairInEveryMode) {
  const std::string broken = readThrough(kText, kWindows1250);
  const std::string dos = readThrough(sample::encoded(kText, kPcLatin2), kWindows1250);
  const std::string in852 = sample::encoded(kText, kPcLatin2);
  writeFile(path("utf8.txt"), broken);
  writeFile(path("dos.txt"), dos);
  writeFile(path("risky.txt"), kRisky);
  // Each FILE to standard output, and standard input.
  Result r = runCli({"-f", "utf-8", "-t", "utf-8", "--repair", path("utf8.txt"), path("dos.txt"),
                     path("risky.txt")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kText) + std::string(kText) + kRisky);
  EXPECT_EQ(r.err, "halvic-cli: " + path("utf8.txt") + ": opraveno: utf-8 čteno jako cp1250\n" +
                       "halvic-cli: " + path("dos.txt") + ": opraveno: cp852 čteno jako cp1250\n");
  r = runCli({"-f", "auto", "-t", "cp852", "--repair"}, dos);
  EXPECT_EQ(r.out, in852);
  EXPECT_EQ(r.err, "halvic-cli: (standardní vstup): opraveno: cp852 čteno jako cp1250\n");
  // One file into another, and from a pipe by -o.
  r = runCli({"-f", "auto", "-t", "cp852", "--repair", "-o", path("o.txt"), path("utf8.txt")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(path("o.txt")), in852);
  r = runCli({"-f", "utf-8", "-t", "cp1250", "--repair", "-o", path("p.txt")}, dos);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(path("p.txt")), sample::encoded(kText, kWindows1250));
  // Into themselves, and a directory.
  fs::copy(path("utf8.txt"), path("a.txt"));
  fs::copy(path("risky.txt"), path("b.txt"));
  r = runCli({"-f", "auto", "-t", "utf-8", "--repair", "--in-place", path("a.txt"), path("b.txt")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(path("a.txt")), kText);
  EXPECT_EQ(readFile(path("b.txt")), kRisky);
  r = runCli(
      {"-f", "utf-8", "-t", "iso-8859-2", "--repair", "-k", "--dir", path("*.txt"), path("d")});
  EXPECT_EQ(r.status, 1);  // the risky texts hold what ISO 8859-2 lacks
  EXPECT_EQ(readFile(path("d/dos.txt")), sample::encoded(kText, kIsoLatin2));
}

TEST_F(CliTest, RepairGoesOnlyWithUtf8Input) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-f", "cp1250", "-t", "utf-8", "--repair", "x"},
        {"--detect", "--repair", "x"}}) {
    const Result r = runCli(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--repair"), std::string::npos) << r.err;
  }
  EXPECT_EQ(runCli({"-f", "utf-8", "-t", "utf-8", "x"}).status, 2);  // as before
}

// A file is judged whole up to a block: one of exactly that many bytes is repaired, one a byte
// longer is converted as it stands and said so, never repaired in part.
TEST_F(CliTest, RepairJudgesFilesUpToABlock) {
  const std::string line = readThrough(kText, kWindows1250);
  std::string broken, restored;
  for (; broken.size() + line.size() <= 1000000; restored += kText) broken += line;
  const std::string padding(1000000 - broken.size(), '\n');
  fs::create_directories(path("in"));
  writeFile(path("in/whole.txt"), broken + padding);
  writeFile(path("in/longer.txt"), broken + padding + "\n");
  writeFile(path("in/bom.txt"), "\xEF\xBB\xBF" + line);
  const Result r =
      runCli({"-f", "auto", "-t", "utf-8", "--repair", "--dir", path("in"), path("out")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(path("out/whole.txt")), restored + padding);
  EXPECT_EQ(readFile(path("out/longer.txt")), broken + padding + "\n");
  EXPECT_EQ(readFile(path("out/bom.txt")), "\xEF\xBB\xBF" + std::string(kText));
  EXPECT_NE(r.err.find("longer.txt: delší než 1000000 bajtů, o opravě se nerozhodovalo\n"),
            std::string::npos)
      << r.err;
  // A single-byte text had no byte-order mark: the one it came with goes.
  writeFile(path("dos.txt"),
            "\xEF\xBB\xBF" + readThrough(sample::encoded(kText, kPcLatin2), kWindows1250));
  EXPECT_EQ(runCli({"-f", "auto", "-t", "utf-8", "--repair", path("dos.txt")}).out, kText);
}

TEST_F(CliTest, ProgressLineNamesTheRepair) {
  writeFile(path("in.txt"), readThrough(kText, kWindows1250));
  Terminal terminal(200);
  ASSERT_TRUE(terminal.ok());
  Program program({"-f", "auto", "-t", "utf-8", "--repair", "-o", path("out.txt"), path("in.txt")});
  program.stderrFd(terminal.slave()).start();
  terminal.programStarted();
  const std::string screen = terminal.readToEnd();
  EXPECT_EQ(program.finish().status, 0);
  EXPECT_NE(screen.find("in.txt (opraveno: utf-8 čteno jako cp1250)"), std::string::npos) << screen;
  EXPECT_EQ(readFile(path("out.txt")), kText);
}

}  // namespace
}  // namespace halvic
