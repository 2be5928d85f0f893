// Text that an earlier conversion broke: told by --detect.

#include "engine/codepages.h"
#include "tests/cli/cli_support.h"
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

}  // namespace
}  // namespace halvic
