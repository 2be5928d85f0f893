#include "engine/autodetect.h"

#include <gtest/gtest.h>

#include <string>

namespace halvic {
namespace {

Detection found(TextKind kind, Encoding encoding = -1, std::uint8_t sameText = 0) {
  Detection d;
  d.kind = kind;
  d.encoding = encoding;
  d.sameText = sameText;
  return d;
}

constexpr std::uint8_t bit(Encoding e) { return static_cast<std::uint8_t>(1u << e); }

TEST(AutoReading, EachAnswerIntoEachKindOfOutput) {
  struct Case {
    const char* what;
    Detection detection;
    Encoding to;
    AutoReading reading;
  };
  const AutoReading copy{kAutoDetect, Route::Copy, true};
  const Detection cp1250 =
      found(TextKind::SingleByte, kWindows1250, bit(kWindows1250) | bit(kIsoLatin2));
  const Case cases[] = {
      {"empty", found(TextKind::Empty), kUtf8, copy},
      {"binary", found(TextKind::Binary), kPcLatin2, {kAutoDetect, Route::Copy, false}},
      {"ascii into utf-8", found(TextKind::Ascii), kUtf8, copy},
      {"ascii into ascii", found(TextKind::Ascii), kAscii, copy},
      {"utf-8 into utf-8", found(TextKind::Utf8), kUtf8, copy},
      {"utf-8 into cp852", found(TextKind::Utf8), kPcLatin2, {kUtf8, Route::FromUtf8, true}},
      {"cp1250 into itself", cp1250, kWindows1250, copy},
      {"cp1250 into iso-8859-2, the same text", cp1250, kIsoLatin2, copy},
      {"cp1250 into cp852", cp1250, kPcLatin2, {kWindows1250, Route::Bytes, true}},
      {"cp1250 into ascii", cp1250, kAscii, {kWindows1250, Route::Bytes, true}},
      {"cp1250 into utf-8", cp1250, kUtf8, {kWindows1250, Route::ToUtf8, true}},
      {"kamenicky into iso-8859-2", found(TextKind::SingleByte, kKamenicky, bit(kKamenicky)),
       kIsoLatin2, {kKamenicky, Route::Bytes, true}},
      {"mixed into utf-8", found(TextKind::Mixed, kPcLatin2, bit(kPcLatin2)), kUtf8,
       {kPcLatin2, Route::Mixed, true}},
      {"mixed into its own encoding", found(TextKind::Mixed, kPcLatin2, bit(kPcLatin2)), kPcLatin2,
       {kPcLatin2, Route::Mixed, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AutoReading r = readingFor(c.detection, c.to);
    EXPECT_EQ(r.route, c.reading.route);
    EXPECT_EQ(r.text, c.reading.text);
    if (r.route != Route::Copy) {
      EXPECT_EQ(r.from, c.reading.from);
    }
  }
}

// The tables follow the encoding read, built again only when it changes; a copy keeps them.
TEST(AutoReading, TheConversionTakesEachFilesReading) {
  CodeTables tables;
  buildCodeTables(tables);
  Conversion conversion;
  conversion.to = kUtf8;
  Encoding built = kAutoDetect;
  useReading(tables, {kPcLatin2, Route::ToUtf8, true}, true, conversion, built);
  EXPECT_EQ(built, kPcLatin2);
  EXPECT_EQ(conversion.from, kPcLatin2);
  EXPECT_EQ(conversion.route, Route::ToUtf8);
  EXPECT_TRUE(conversion.bom);
  const ToUtf8Table cp852 = conversion.toUtf8;
  useReading(tables, {kAutoDetect, Route::Copy, false}, true, conversion, built);
  EXPECT_EQ(conversion.route, Route::Copy);
  EXPECT_FALSE(conversion.bom);  // binary data gets no mark
  EXPECT_EQ(built, kPcLatin2);
  useReading(tables, {kKamenicky, Route::Mixed, true}, false, conversion, built);
  EXPECT_EQ(built, kKamenicky);
  EXPECT_EQ(conversion.route, Route::Mixed);
  EXPECT_FALSE(conversion.bom);
  EXPECT_NE(conversion.toUtf8.forms, cp852.forms);
  ToUtf8Table kamenicky;
  buildToUtf8Table(kKamenicky, kamenicky);
  EXPECT_EQ(conversion.toUtf8.forms, kamenicky.forms);
}

TEST(AutoReading, NamesAsTheCurrentFileLineShowsThem) {
  EXPECT_EQ(readingName(found(TextKind::SingleByte, kPcLatin2)), "PC - Latin 2");
  EXPECT_EQ(readingName(found(TextKind::SingleByte, kKamenicky)), "Bratři Kameničtí");
  EXPECT_EQ(readingName(found(TextKind::Mixed, kWindows1250)), "UTF-8 a Windows 1250");
  EXPECT_EQ(readingName(found(TextKind::Utf8)), "UTF-8");
  EXPECT_EQ(readingName(found(TextKind::Ascii)), "ASCII");
  EXPECT_EQ(readingName(found(TextKind::Empty)), "prázdný");
  EXPECT_EQ(readingName(found(TextKind::Binary)), "binární data");
}

}  // namespace
}  // namespace halvic
