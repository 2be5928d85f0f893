#pragma once
// The user's last choices as the window shows and changes them. The record alone: the program's
// entry keeps it, loads it before the window opens and saves it after (app/settings.h).

#include <cstdint>
#include <string>

#include "engine/encodings.h"
#include "jobs/mode.h"

namespace halvic {

// The window's three mode buttons.
inline constexpr std::int32_t kSingleFileButton = modeButton(JobMode::SingleFile);
inline constexpr std::int32_t kDirectoryButton = modeButton(JobMode::Directory);
inline constexpr std::int32_t kTreeButton = modeButton(JobMode::Tree);

struct Settings {
  Encoding inputEncoding = kPcLatin2;
  Encoding outputEncoding = kWindows1250;
  std::string inputPath;
  std::string outputPath;
  std::int32_t modeControl = kSingleFileButton;  // id of the checked mode button

  bool operator==(const Settings&) const = default;
};

}  // namespace halvic
