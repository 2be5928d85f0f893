#pragma once
// How halvic-cli words what the detector found: the --detect line, the short name on the
// progress line, and the note on a file that -f auto read as it was found.

#include <string>

#include "engine/detect.h"
#include "engine/reading.h"
#include "engine/repair_file.h"

namespace halvic::cli {

// The answer as a line of the command line's report, without the file name: the encoding's
// name, then the encodings that give the same text, mixed stretches and the confidence.
std::string describeDetection(const Detection& detection);

// What a file was read as, by the names --detect gives: cp852, utf-8, ascii, "utf-8 + cp1250"
// for a mixed file, binary, empty.
std::string shortReadingName(const Detection& detection);

// Below this confidence a single-byte reading is worth a word: its answers are right less often
// than nine times in ten.
inline constexpr std::int32_t kSureConfidence = 90;

// What is worth telling of a file that -f auto read as it was found, or nothing: a mixed file,
// whose stretches are converted each from its own encoding, binary data, copied as it is, and a
// reading the detector is not sure of.
std::string detectionNote(const Detection& detection);
// Whether detectionNote has anything to tell, without making its text.
inline bool hasDetectionNote(const Detection& detection) {
  return detection.kind == TextKind::Mixed || detection.kind == TextKind::Binary ||
         (detection.kind == TextKind::SingleByte && detection.confidence < kSureConfidence);
}

// What --repair made of a file: "repaired: utf-8 read as cp1250" for one it repaired, and why
// it did not for one broken only in part or too long to be judged; nothing for the rest.
std::string repairNote(const RepairVerdict& verdict);

// An input read as its first bytes said that the whole turned out not to be.
std::string contradictionNote(const Contradiction& contradiction);

}  // namespace halvic::cli
