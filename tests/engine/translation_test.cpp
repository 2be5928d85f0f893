/*
 * Checks single-byte conversion from the tables up to whole blocks of text. The fixture fills the
 * code tables before each test, then a test picks a pair of encodings with build(), which derives
 * both the sparse map and the full 256-byte table. entries() reads the map and convert() runs text
 * through the byte table, so both describe the pair built last. The final test compares each
 * kernel with a plain lookup.
 */
#include "engine/translation.h"

#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/stream.h"
#include "tests/engine/czech_sample.h"

namespace halvic {
namespace {

class TranslationTest : public ::testing::Test {
 protected:
  void SetUp() override { buildCodeTables(tables_); }

  void build(Encoding in, Encoding out) { buildTranslationMap(tables_, in, out, map_, bytes_); }

  // The map's entries that replace a byte, by input byte.
  std::map<int, int> entries() const {
    std::map<int, int> result;
    // Zero in the map means the byte passes unchanged. The scan starts at 0x80, so an entry for a
    // 7-bit byte would not show up here.
    for (int b = 0x80; b < 0x100; ++b)
      if (map_[b] != 0) result[b] = map_[b];
    return result;
  }

  // Taken by value because translateBlock overwrites its buffer; the caller's text stays intact
  // for later comparison.
  std::string convert(std::string text) const {
    translateBlock(reinterpret_cast<std::uint8_t*>(text.data()), text.size(), bytes_);
    return text;
  }

  CodeTables tables_;
  TranslationMap map_;
  ByteTable bytes_;
};

TEST_F(TranslationTest, Windows1250AndIsoLatin2DifferInExactlyEightBytes) {
  const std::map<int, int> forward = {{0x8A, 0xA9}, {0x8D, 0xAB}, {0x8E, 0xAE}, {0x9A, 0xB9},
                                      {0x9D, 0xBB}, {0x9E, 0xBE}, {0xBC, 0xA5}, {0xBE, 0xB5}};
  build(kWindows1250, kIsoLatin2);
  EXPECT_EQ(entries(), forward);
  // 0xA5 is Ľ in ISO 8859-2 but no letter of Windows 1250 here: it passes unchanged.
  EXPECT_EQ(bytes_[0xA5], 0xA5);

  std::map<int, int> backward;
  // Inverting loses nothing because the eight outputs differ: 0x8A -> 0xA9 becomes 0xA9 -> 0x8A.
  for (const auto& [from, to] : forward) backward[to] = from;
  build(kIsoLatin2, kWindows1250);
  EXPECT_EQ(entries(), backward);
}

TEST_F(TranslationTest, PcLatin2ToKamenickyHas31Entries) {
  build(kPcLatin2, kKamenicky);
  EXPECT_EQ(entries().size(), 31u);
}

TEST_F(TranslationTest, FullTableFollowsTheMapAndKeeps7BitBytesForEveryPair) {
  const auto pairs = sample::offeredPairs();
  ASSERT_EQ(pairs.size(), 25u);
  std::string all(256, '\0');
  std::iota(all.begin(), all.end(), '\0');
  for (const auto& [in, out] : pairs) {
    SCOPED_TRACE(std::string(kEncodingNamesUtf8[in]) + " -> " + kEncodingNamesUtf8[out]);
    build(in, out);
    const std::string converted = convert(all);
    for (int b = 0; b < 256; ++b) {
      // The condition covers both tests before the "?": 0x41 stays 0x41, while 0x8A from Windows
      // 1250 to ISO 8859-2 becomes 0xA9.
      const int expected = b < 0x80 || map_[b] == 0 ? b : map_[b];
      EXPECT_EQ(static_cast<std::uint8_t>(converted[b]), expected) << "byte " << b;
    }
  }
}

TEST_F(TranslationTest, CzechTextSurvivesEveryRoundTrip) {
  for (const auto& [a, b] : sample::offeredPairs()) {
    SCOPED_TRACE(std::string(kEncodingNamesUtf8[a]) + " -> " + kEncodingNamesUtf8[b]);
    const std::string original = sample::encoded(sample::kCzechText, a);
    build(a, b);
    const std::string there = convert(original);
    EXPECT_EQ(there, sample::encoded(sample::kCzechText, b));
    // An output that is no input encoding has no way back, so only the forward direction is
    // checked.
    if (!isInputEncoding(b)) continue;
    build(b, a);
    EXPECT_EQ(convert(there), original);
  }
}

TEST_F(TranslationTest, AsciiOutputDropsTheAccents) {
  build(kKamenicky, kAscii);
  // One byte gives one byte, so ß becomes a single "s" and the line end is kept.
  EXPECT_EQ(convert(sample::encoded("Příliš žluťoučký kůň úpěl ďábelské ódy. Grüße\r\n", kKamenicky)),
            "Prilis zlutoucky kun upel dabelske ody. Gruse\r\n");
}

// The wide path handles whole runs of 64 bytes and leaves the rest to the byte loop; each
// kernel must give exactly the lookup, over whole blocks too, also for a table that changes
// 7-bit bytes (which only the byte loop takes).
TEST_F(TranslationTest, BlockTranslationIsTheLookupAtEveryLength) {
  build(kPcLatin2, kMacintosh);
  ByteTable reversed;
  for (int b = 0; b < 256; ++b) reversed[b] = static_cast<std::uint8_t>(255 - b);
  std::mt19937 random(12345);
  for (const Kernel kernel : kernelsHere()) {
    forceKernel(kernel);
    for (const ByteTable* table : {&bytes_, &reversed}) {
      // Lengths on both sides of 32 and 64, then 95 = 64 + 31 and 4099 = 64 * 64 + 3, which leave
      // a tail after whole runs.
      for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{31}, std::size_t{32},
                                 std::size_t{33}, std::size_t{63}, std::size_t{64}, std::size_t{65},
                                 std::size_t{95}, std::size_t{4099}, kBlockSize}) {
        SCOPED_TRACE(::testing::Message()
                     << kernelName(kernel) << ", " << length);
        std::vector<std::uint8_t> data(length);
        for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
        std::vector<std::uint8_t> expected(length);
        // Worked out before the call below, which overwrites data in place.
        for (std::size_t i = 0; i < length; ++i) expected[i] = (*table)[data[i]];
        translateBlock(data.data(), length, *table);
        EXPECT_EQ(data, expected);
      }
    }
  }
  // The forced kernel outlasts the loop, so it is reset here; a fatal ASSERT above would return
  // before this line.
  forceKernel(Kernel::Best);
}

}  // namespace
}  // namespace halvic
