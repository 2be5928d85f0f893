// halvic-cli between two single-byte encodings: every byte as its character, what the output
// lacks in its plain form or else a problem, as through UTF-8; and the letters alone on request.

#include "tests/cli/cli_support.h"

namespace halvic {
namespace {

using namespace cli_test;

// „Ahoj“ – § 5 … in Windows 1250: quotes, a dash and an ellipsis that DOS 852 and ASCII lack, and
// a section sign that DOS 852 has and ASCII has no plain form for.
const std::string kLetter1250 = "\x84" "Ahoj\x93 \x96 \xA7 5 \x85\n";

TEST_F(CliTest, EachByteGoesAsItsCharacterOrItsPlainFormOrIsAProblem) {
  writeFile(path("dopis.txt"), kLetter1250);
  struct Case {
    std::vector<std::string> options;
    const char* to;
    int status;
    std::string output;
    std::string err;  // after "halvic-cli: " and the input's path
  };
  const Case cases[] = {
      {{}, "cp852", 0, "\"Ahoj\" - \xF5 5 ...\n", ""},
      // A failed job leaves no output.
      {{}, "ascii", 1, "", ":1:10: znak U+00A7 „§“ nelze zapsat v kódování ASCII\n"},
      {{"--replace"}, "ascii", 0, "\"Ahoj\" - ? 5 ...\n",
       "nahrazeno znakem „?“: 1×, poprvé "},
      // The old rule: the bytes of the 45 letters alone are mapped, into ASCII too.
      {{"--letters-only"}, "cp852", 0, kLetter1250, ""},
      {{"--letters-only"}, "ascii", 0, kLetter1250, ""},
  };
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.to) + (c.options.empty() ? "" : " " + c.options[0]));
    const std::string out = path("out" + std::to_string(++made) + ".txt");
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-f", "cp1250", "-t", c.to, "-o", out, path("dopis.txt")});
    const Result r = runCli(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(fs::exists(out), c.status == 0);
    EXPECT_EQ(readFile(out), c.output);
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    } else if (c.options.empty()) {
      EXPECT_EQ(r.err, "halvic-cli: " + path("dopis.txt") + c.err);
    } else {
      EXPECT_EQ(r.err, "halvic-cli: " + c.err + path("dopis.txt") +
                           ":1:10: znak U+00A7 „§“ nelze zapsat v kódování ASCII\n");
    }
  }
}

// The same output, message and status as into UTF-8 and out of it again, for every pair, over
// every byte: with --replace, and without it stopping at the first problem.
TEST(CliByteRoute, IsTheSameAsThroughUtf8) {
  const char* const names[] = {"cp1250", "latin2", "cp852", "mac-ce", "kamenicky", "ascii"};
  std::string text;
  for (int b = 0; b < 256; ++b) text += std::string("x ") + static_cast<char>(b) + "\n";
  for (Encoding from = 0; from < kSingleByteInputCount; ++from) {
    const Result utf8 = runCli({"-f", names[from], "-t", "utf-8"}, text);
    ASSERT_EQ(utf8.status, 0);
    for (Encoding to = 0; to < kSingleByteCount; ++to) {
      if (to == from) continue;
      for (const bool replace : {false, true}) {
        SCOPED_TRACE(std::string(names[from]) + " -> " + names[to] + (replace ? " --replace" : ""));
        std::vector<std::string> direct = {"-f", names[from], "-t", names[to]};
        std::vector<std::string> back = {"-f", "utf-8", "-t", names[to]};
        if (replace) direct.push_back("--replace"), back.push_back("--replace");
        const Result one = runCli(direct, text);
        const Result two = runCli(back, utf8.out);
        EXPECT_EQ(one.status, two.status);
        EXPECT_TRUE(one.out == two.out);
        EXPECT_EQ(one.err, two.err);
      }
    }
  }
}

TEST(CliByteRoute, LettersOnlyGoesOnlyBetweenSingleByteEncodings) {
  for (const auto& pair : {std::pair{"utf-8", "cp852"}, std::pair{"cp852", "utf-8"}}) {
    const Result r = runCli({"--letters-only", "-f", pair.first, "-t", pair.second}, "x");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("--letters-only platí jen mezi dvěma jednobajtovými kódováními"),
              std::string::npos)
        << r.err;
  }
  EXPECT_EQ(runCli({"--letters-only", "--detect"}, "x").status, 2);
}

}  // namespace
}  // namespace halvic
