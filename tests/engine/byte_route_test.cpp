// Between two single-byte encodings every byte goes as its character: the stream's byte route
// gives what Python's codecs and the plain forms give, and exactly what converting into UTF-8
// and from it again gives, in bytes, problems and result.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/conversion.h"
#include "engine/kernels.h"
#include "engine/stream.h"
#include "engine/translation.h"
#include "engine/unicode.h"
#include "jobs/channel.h"
#include "tests/engine/codecs_expected.h"
#include "tests/engine/czech_sample.h"
#include "tests/file_bytes.h"

namespace halvic {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  std::string bytes;
  StepResult result = StepResult::Done;
  std::uint64_t count = 0;
  Utf8Problem first;
};

// The place and kind of a problem; its offset is in the input that the conversion read, which
// through UTF-8 is the UTF-8 text, so it is not compared.
void expectSame(const Outcome& direct, const Outcome& viaUtf8) {
  EXPECT_TRUE(direct.bytes == viaUtf8.bytes);
  EXPECT_EQ(direct.result, viaUtf8.result);
  EXPECT_EQ(direct.count, viaUtf8.count);
  EXPECT_EQ(direct.first.fault, viaUtf8.first.fault);
  EXPECT_EQ(direct.first.character, viaUtf8.first.character);
  EXPECT_EQ(direct.first.line, viaUtf8.first.line);
  EXPECT_EQ(direct.first.column, viaUtf8.first.column);
}

class ByteRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    // A name of its own: the tests of this suite run at once in processes of their own.
    std::random_device random;
    do {
      root_ = fs::temp_directory_path() /
              ("halvic-bytes-" + std::to_string(random()) + "-" + std::to_string(random()));
    } while (!fs::create_directory(root_));
    buildCodeTables(tables_);
    buffer_ = std::make_unique<std::uint8_t[]>(kBlockSize);
    output_ = std::make_unique<std::uint8_t[]>(kOutputRoom);
  }
  void TearDown() override {
    forceKernel(Kernel::Best);
    fs::remove_all(root_);
  }

  // Through the stream, file to file, as a job converts; `mixed`, as a text of UTF-8 and `from`.
  Outcome direct(Encoding from, Encoding to, const std::string& text, bool replace,
                 bool lettersOnly = false, bool mixed = false) {
    Conversion conversion;
    conversion.lettersOnly = lettersOnly;
    buildConversion(tables_, from, to, conversion);
    if (mixed) conversion.route = Route::Mixed;
    if (replace) setReplacement(conversion, std::string("?"));
    JobChannel channel;
    const std::string in = (root_ / "in").string(), out = (root_ / "out").string();
    // Written afresh, not cut: on ext4 a file cut to nothing and written again is flushed to
    // the disk when it is closed, and these tests write thousands.
    fs::remove(in);
    fs::remove(out);
    std::ofstream(in, std::ios::binary) << text;
    StreamContext context{buffer_.get(), &conversion, &channel.streamHooks()};
    context.output = output_.get();
    const files::File input = files::openForReading(in.c_str());
    const files::File output = files::createForWriting(out.c_str());
    Outcome outcome;
    outcome.result = convertStream(input, output, context);
    files::closeFile(input);
    files::closeFile(output);
    outcome.bytes = halvic::testing::fileBytes(out);
    const ProblemTally problems = channel.problems();
    outcome.count = problems.count;
    outcome.first = problems.first;
    return outcome;
  }

  // Into UTF-8 and out of it again, with the same kernels.
  static Outcome throughUtf8(Encoding from, Encoding to, const std::string& text, bool replace,
                             Kernel kernel) {
    ToUtf8Table table;
    buildToUtf8Table(from, table);
    std::vector<std::uint8_t> utf8(kUtf8PerByte * text.size() + 64);
    const std::size_t n = toUtf8(table, reinterpret_cast<const std::uint8_t*>(text.data()),
                                 text.size(), utf8.data(), kernel);
    FromUtf8 decoder(to, kernel);
    if (replace) decoder.replaceWith("?");
    std::vector<std::uint8_t> out(decoder.room(n));
    std::size_t written = decoder.convert(utf8.data(), n, out.data());
    written += decoder.finish(out.data() + written);
    Outcome outcome;
    outcome.bytes.assign(reinterpret_cast<const char*>(out.data()), written);
    outcome.result = decoder.stopped() ? StepResult::Failed : StepResult::Done;
    outcome.count = decoder.problemCount();
    if (outcome.count > 0) outcome.first = decoder.firstProblem();
    return outcome;
  }

  fs::path root_;
  CodeTables tables_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::unique_ptr<std::uint8_t[]> output_;
};

std::string allBytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

TEST_F(ByteRoute, EveryByteOfEveryPairIsWhatPythonsCodecsAndThePlainFormsGive) {
  for (const Kernel kernel : kernelsHere()) {
    forceKernel(kernel);
    for (const auto& [in, out] : sample::offeredPairs()) {
      SCOPED_TRACE(std::string(kEncodingNamesUtf8[in]) + " -> " + kEncodingNamesUtf8[out] + ", " +
                   kernelName(kernel));
      std::string expected;
      std::uint64_t problems = 0;
      int firstProblem = -1;
      for (int b = 0; b < 256; ++b) {
        const expected::PairForm& form = expected::kPairForms[in][out][b];
        expected += form.problem ? std::string_view("?") : form.bytes;
        if (form.problem && problems++ == 0) firstProblem = b;
      }
      const Outcome got = direct(in, out, allBytes(), true);
      EXPECT_TRUE(got.bytes == expected);
      EXPECT_EQ(got.result, StepResult::Done);
      EXPECT_EQ(got.count, problems);
      if (firstProblem >= 0) {
        // LF (0A) ends the first line and a lone CR (0D) the second.
        const int lineStart = firstProblem > '\r' ? '\r' + 1 : firstProblem > '\n' ? '\n' + 1 : 0;
        EXPECT_EQ(got.first.line, firstProblem > '\r' ? 3u : firstProblem > '\n' ? 2u : 1u);
        EXPECT_EQ(got.first.column, static_cast<std::uint64_t>(firstProblem - lineStart + 1));
      }
      if (out == kAscii) {
        for (const char c : got.bytes) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
      }
    }
  }
}

// The same bytes, problems and result as into UTF-8 and back: replaced, and stopping at every
// byte that is a problem in the pair, after a line of the pair's text. A long text with every
// byte strewn through it crosses the block's edge and meets the wide loop at every offset.
TEST_F(ByteRoute, IsTheSameAsThroughUtf8ForEveryByteOfEveryPair) {
  for (const Kernel kernel : kernelsHere()) {
    forceKernel(kernel);
    for (const auto& [in, out] : sample::offeredPairs()) {
      SCOPED_TRACE(std::string(kEncodingNamesUtf8[in]) + " -> " + kEncodingNamesUtf8[out] + ", " +
                   kernelName(kernel));
      const std::string line = sample::encoded("Příliš žluťoučký kůň\n", in);
      std::string lines;
      for (int b = 0; b < 256; ++b) lines += line.substr(0, static_cast<std::size_t>(b % 23)) + static_cast<char>(b) + "\n";
      for (const bool replace : {true, false})
        expectSame(direct(in, out, lines, replace), throughUtf8(in, out, lines, replace, kernel));
      for (int b = 0; b < 256; ++b) {
        if (!expected::kPairForms[in][out][b].problem) continue;
        SCOPED_TRACE(b);
        const std::string text = line + "ab" + static_cast<char>(b) + "cd\n";
        const Outcome got = direct(in, out, text, false);
        EXPECT_EQ(got.result, StepResult::Failed);
        EXPECT_EQ(got.first.line, 2u);
        EXPECT_EQ(got.first.column, 3u);
        expectSame(got, throughUtf8(in, out, text, false, kernel));
      }
    }
  }
  forceKernel(Kernel::Best);
  std::string strewn = sample::repeated(kPcLatin2, kBlockSize + 70'000);
  for (std::size_t at = 5, b = 0; at < strewn.size(); at += 4099, ++b)
    strewn[at] = static_cast<char>(b & 0xFF);
  strewn[kBlockSize - 1] = '\x85';  // the block's last byte: the ellipsis of Windows 1250
  for (const auto& [in, out] : sample::offeredPairs()) {
    SCOPED_TRACE(std::string(kEncodingNamesUtf8[in]) + " -> " + kEncodingNamesUtf8[out]);
    expectSame(direct(in, out, strewn, true), throughUtf8(in, out, strewn, true, Kernel::Best));
  }
}

TEST_F(ByteRoute, TypographyTakesItsPlainFormAndWhatHasNoneIsAProblem) {
  // „Ahoj“ – § 5 … in Windows 1250.
  const std::string letter = "\x84" "Ahoj\x93 \x96 \xA7 5 \x85\n";
  const Outcome dos = direct(kWindows1250, kPcLatin2, letter, false);
  EXPECT_EQ(dos.result, StepResult::Done);
  EXPECT_EQ(dos.bytes, "\"Ahoj\" - \xF5 5 ...\n");
  EXPECT_EQ(dos.count, 0u);

  const Outcome ascii = direct(kWindows1250, kAscii, letter, true);
  EXPECT_EQ(ascii.bytes, "\"Ahoj\" - ? 5 ...\n");
  EXPECT_EQ(ascii.count, 1u);
  EXPECT_EQ(ascii.first.character, U'§');
  EXPECT_EQ(ascii.first.column, 10u);

  const Outcome stopped = direct(kWindows1250, kAscii, letter, false);
  EXPECT_EQ(stopped.result, StepResult::Failed);
  EXPECT_EQ(stopped.bytes, "\"Ahoj\" - ");
  EXPECT_EQ(stopped.first.fault, Utf8Fault::Unmappable);
  EXPECT_EQ(stopped.first.line, 1u);
  EXPECT_EQ(stopped.first.column, 10u);
}

// The letters alone, as the program always converted: the map of the code tables, every other
// byte as it was, ASCII output too, and never a problem.
TEST_F(ByteRoute, LettersOnlyLeavesEveryOtherByteAsItIs) {
  for (const auto& [in, out] : sample::offeredPairs()) {
    SCOPED_TRACE(std::string(kEncodingNamesUtf8[in]) + " -> " + kEncodingNamesUtf8[out]);
    TranslationMap map;
    ByteTable table;
    buildTranslationMap(tables_, in, out, map, table);
    std::string expected = allBytes();
    for (char& c : expected) c = static_cast<char>(table[static_cast<std::uint8_t>(c)]);
    const Outcome got = direct(in, out, allBytes(), false, true);
    EXPECT_EQ(got.result, StepResult::Done);
    EXPECT_TRUE(got.bytes == expected);
    EXPECT_EQ(got.count, 0u);
  }
  // A mixed text's lines in the other encoding go by the letters too, a NUL byte among them.
  const std::string mixed = "žluť\n" + std::string("\x8A\x00\x80\x9E\n", 5);
  const Outcome got = direct(kWindows1250, kIsoLatin2, mixed, false, true, true);
  EXPECT_EQ(got.result, StepResult::Done);
  EXPECT_EQ(got.bytes, "\xBElu\xBB\n" + std::string("\xA9\x00\x80\xBE\n", 5));
  EXPECT_EQ(got.count, 0u);
}

}  // namespace
}  // namespace halvic
