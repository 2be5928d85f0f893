// The words halvic-cli gives to what the detector found.

#include "cli/describe.h"

#include <gtest/gtest.h>

#include <string_view>

namespace halvic::cli {
namespace {

// Pins the exact text describeDetection returns, first for results detected from real bytes, then
// for one Detection filled in by hand and altered step by step, so later expectations rely on
// earlier assignments.
Detection detect(std::string_view bytes) {
  return detectEncoding(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

constexpr std::string_view kSentence =
    "Včera večer jsme šli s dědečkem na procházku podél řeky a pozorovali labutě.";

TEST(DetectionWording, DescriptionsForTheCommandLine) {
  EXPECT_EQ(describeDetection(detect("")), "empty");
  EXPECT_EQ(describeDetection(detect("abc")), "ascii");
  EXPECT_EQ(describeDetection(detect(kSentence)), "utf-8");
  Detection r;
  r.kind = TextKind::SingleByte;
  r.encoding = kWindows1250;
  // One bit per encoding, at the position of its number; cp1250's own bit is set too, yet the
  // wording lists only iso-8859-2.
  r.sameText = (1 << kWindows1250) | (1 << kIsoLatin2);
  r.confidence = 97;
  EXPECT_EQ(describeDetection(r), "cp1250, same text as iso-8859-2, confidence 97%");
  // The encoding, sameText and confidence set above carry over; encoding now names the stretch
  // that starts at mixedFrom.
  r.kind = TextKind::Mixed;
  r.mixedFrom = 120;
  r.firstInvalid = 125;
  EXPECT_EQ(describeDetection(r),
            "utf-8, mixed: cp1250 from offset 120 (first byte not UTF-8 at 125), same text as "
            "iso-8859-2, confidence 97%");
  r.firstInvalid = kNoInvalidByte;  // a stretch of valid UTF-8 that reads as cp1250
  EXPECT_EQ(describeDetection(r),
            "utf-8, mixed: cp1250 from offset 120, same text as iso-8859-2, confidence 97%");
}

}  // namespace
}  // namespace halvic::cli
