#pragma once
// halvic-cli --detect: what each file's bytes are, one line a file.

#include <string>
#include <vector>

#include "engine/detect.h"

namespace halvic::cli {

// What a file was read as, by the names --detect gives: cp852, utf-8, ascii, "utf-8 + cp1250"
// for a mixed file, binary, empty.
std::string shortReadingName(const Detection& detection);

// What is worth telling of a file that -f auto read as it was found, or nothing: a mixed file,
// whose stretches are converted each from its own encoding, and binary data, copied as it is.
std::string detectionNote(const Detection& detection);
// Whether detectionNote has anything to tell, without making its text.
inline bool hasDetectionNote(const Detection& detection) {
  return detection.kind == TextKind::Mixed || detection.kind == TextKind::Binary;
}

// Prints "FILE: ..." on standard output for each path, "-" standing for standard input, each
// file read whole in blocks. A file that cannot be opened or read is reported on standard error
// and the rest are still examined. 0 when every file was read, 1 otherwise.
int detectFiles(const std::vector<std::string>& paths);

}  // namespace halvic::cli
