#pragma once
// The encoding names the command line accepts: the six display names and the usual aliases,
// without regard to letter case.

#include <optional>
#include <string>

#include "engine/encodings.h"

namespace halvic::cli {

// The encoding a name stands for, or none for a name the program does not know.
std::optional<Encoding> encodingByName(const std::string& name);

// The same for the input side, which also takes "auto" (or the window's "rozpoznat
// automaticky"): kAutoDetect.
std::optional<Encoding> inputChoiceByName(const std::string& name);

// One line an encoding: display name, aliases, and which side it may stand on.
std::string encodingList();

}  // namespace halvic::cli
