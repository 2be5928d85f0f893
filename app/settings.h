#pragma once
// The user's last choices, kept between runs in the per-user store.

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

// The program-wide record: read once at start-up, written once after the window closed.
extern Settings settings;

void loadSettings(Settings& into = settings);
void saveSettings(const Settings& from = settings);

}  // namespace halvic
