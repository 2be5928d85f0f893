// -f auto on the texts whose readings were once silently wrong, and the note on a reading the
// detector is not sure of.

#include "engine/detect.h"
#include "tests/cli/cli_support.h"
#include "tests/engine/czech_sample.h"

namespace halvic {
namespace {

using namespace cli_test;

TEST_F(CliTest, AutoConvertsChanceAndRealUtf8EachAsWhatItIs) {
  struct Case {
    const char* file;
    std::string bytes;
    std::string text;  // what the UTF-8 output must be
  };
  const std::string line1250 = "CO MŮŽE BÝT TĚŽŠÍ NEŽ PROHLÍŽEČ?\n";
  const Case cases[] = {
      // A UTF-8 line, then a Windows 1250 line whose "ĚŽ" and "ÍŽ" are valid UTF-8 by chance.
      {"mixed", "Příliš žluťoučký kůň\n" + sample::encoded(line1250, kWindows1250),
       "Příliš žluťoučký kůň\n" + line1250},
      // One "ĹŽ" (C5 8E, UTF-8's "Ŏ") in a Windows 1250 file.
      {"dlzka", sample::encoded("Maximálna DĹŽKA súboru je prekročená.", kWindows1250),
       "Maximálna DĹŽKA súboru je prekročená."},
      // Short UTF-8 in other scripts, copied as it is.
      {"cyrillic", "Slovo: Приветик\n", "Slovo: Приветик\n"},
      {"greek", "Καλημέρα\n", "Καλημέρα\n"},
      // A chance UTF-8 line after an ASCII line in a mixed text: Mac CE "řá" is DE 87.
      {"after-ascii",
       "Vážená paní,\nahoj\n" + sample::encoded("hořák\n", kMacintosh) + "ahoj\n" +
           sample::encoded("Příliš žluťoučký kůň\n", kMacintosh),
       "Vážená paní,\nahoj\nhořák\nahoj\nPříliš žluťoučký kůň\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    writeFile(path(c.file), c.bytes);
    const Result r = runCli({"-f", "auto", "-t", "utf-8", "-o", path(std::string(c.file) + ".out"), path(c.file)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(path(std::string(c.file) + ".out")), c.text);
  }
}

TEST_F(CliTest, AutoSaysWhenItConvertedAFileItWasNotSureOf) {
  // A single Slovak word: "Tlač" in DOS 852 reads as "Tlať" in Kamenický, a likely word too.
  const std::string unsure = sample::encoded("Tlač", kPcLatin2);
  const Detection d = detectEncoding(reinterpret_cast<const std::uint8_t*>(unsure.data()), unsure.size());
  ASSERT_EQ(d.kind, TextKind::SingleByte);
  ASSERT_LT(d.confidence, 90);
  writeFile(path("unsure.txt"), unsure);
  const Result r = runCli({"-f", "auto", "-t", "utf-8", "-o", path("unsure.out"), path("unsure.txt")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "halvic-cli: " + path("unsure.txt") + ": přečteno jako " + kDetectNames[d.encoding] +
                       " s jistotou jen " + std::to_string(d.confidence) + " %: zkontrolujte výstup\n");
  // A sentence leaves no doubt, and nothing is said.
  writeFile(path("sure.txt"), sample::encoded("Nadpis kontingenčnej tabuľky a ďalšie voľby.", kWindows1250));
  const Result sure = runCli({"-f", "auto", "-t", "utf-8", "-o", path("sure.out"), path("sure.txt")});
  EXPECT_EQ(sure.status, 0);
  EXPECT_EQ(sure.err, "");
}

}  // namespace
}  // namespace halvic
