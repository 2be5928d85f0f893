/*
 * Turns the results of detection and repair into the words halvic-cli prints. The detection line
 * and the short name are fixed English, while the notes pass their text through _() for
 * translation. An empty note means there is nothing to tell. The contradiction note is built from
 * the other two wordings: the short name for the first reading, the full line for the whole input.
 */
#include "cli/describe.h"

#include "cli/l10n.h"

namespace halvic::cli {

// Only SingleByte and Mixed get past the switch, so r.encoding indexes kDetectNames for these two
// kinds alone.
std::string describeDetection(const Detection& r) {
  switch (r.kind) {
    case TextKind::Empty: return "empty";
    case TextKind::Binary: return "binary";
    case TextKind::Ascii: return "ascii";
    case TextKind::Utf8: return "utf-8";
    case TextKind::SingleByte:
    case TextKind::Mixed: break;
  }
  std::string text;
  if (r.kind == TextKind::Mixed) {
    text.append("utf-8, mixed: ").append(kDetectNames[r.encoding]);
    text.append(" from offset ").append(std::to_string(r.mixedFrom));
    if (r.firstInvalid != kNoInvalidByte)
      text.append(" (first byte not UTF-8 at ").append(std::to_string(r.firstInvalid)).append(")");
  } else {
    text.append(kDetectNames[r.encoding]);
  }
  // The first name found takes the long separator and later ones a comma; with no name found,
  // neither is written.
  const char* separator = ", same text as ";
  for (Encoding e : kDetectPreference) {
    // Bit e of sameText stands for encoding e; the reading's own encoding is skipped, being named
    // already.
    if (e == r.encoding || !(r.sameText >> e & 1)) continue;
    text.append(separator).append(kDetectNames[e]);
    separator = ", ";
  }
  text.append(", confidence ").append(std::to_string(r.confidence)).append("%");
  return text;
}

std::string shortReadingName(const Detection& detection) {
  if (detection.kind == TextKind::Mixed)
    return std::string("utf-8 + ") + kDetectNames[detection.encoding];
  if (detection.kind == TextKind::SingleByte) return kDetectNames[detection.encoding];
  // The kinds left return from the switch there, so no confidence gets into the short name.
  return describeDetection(detection);
}

// The conditions must match hasDetectionNote in the header, which answers without building the
// text.
std::string detectionNote(const Detection& detection) {
  if (detection.kind == TextKind::Mixed)
    return formatted(_("mixed file: UTF-8 and %s from byte %llu"), kDetectNames[detection.encoding],
                     static_cast<unsigned long long>(detection.mixedFrom));
  if (detection.kind == TextKind::Binary) return _("binary data, copied unchanged");
  // The bound is strict: 89 gets the note, 90 does not.
  if (detection.kind == TextKind::SingleByte && detection.confidence < kSureConfidence)
    return formatted(_("read as %s at a confidence of only %d%%: check the output"),
                     kDetectNames[detection.encoding], static_cast<int>(detection.confidence));
  return "";
}

std::string repairNote(const RepairVerdict& verdict) {
  const Breakage& b = verdict.breakage;
  if (!verdict.judged)
    return formatted(_("longer than %s bytes, not judged for repair"),
                     std::to_string(kJudgedText).c_str());
  // Tested before partly, so a breakage with both flags set is told as repaired.
  if (b.broken)
    return formatted(_("repaired: %s read as %s"), breakageOriginalName(b),
                     kRepairTableNames[b.readAs]);
  if (b.partly)
    return formatted(_("partly broken from offset %s, not repaired"),
                     std::to_string(b.partlyFrom).c_str());
  return "";
}

std::string contradictionNote(const Contradiction& c) {
  return formatted(_("converted as %s by its first %llu bytes, but the whole input is %s"),
                   shortReadingName(c.readAs).c_str(), static_cast<unsigned long long>(c.bytes),
                   describeDetection(c.whole).c_str());
}

}  // namespace halvic::cli
