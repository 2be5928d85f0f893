#pragma once
// The user's last choices as the window shows and changes them. The record alone: the program's
// entry keeps it, loads it before the window opens and saves it after (app/settings.h).

#include <cstdint>
#include <string>

#include "engine/encodings.h"

namespace halvic {

inline constexpr std::int32_t kModeSingleFile = 1011;
inline constexpr std::int32_t kModeDirectory = 1012;
inline constexpr std::int32_t kModeTree = 1013;

struct Settings {
  Encoding inputEncoding = kPcLatin2;
  Encoding outputEncoding = kWindows1250;
  std::string inputPath;
  std::string outputPath;
  std::int32_t modeControl = kModeSingleFile;  // id of the checked mode button

  bool operator==(const Settings&) const = default;
};

}  // namespace halvic
