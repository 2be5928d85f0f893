#pragma once
// The user's last choices as the window shows and changes them, and their keeping between runs
// in the per-user store: the record and the one loader and saver of it.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/encodings.h"
#include "jobs/mode.h"

namespace halvic {

// The window's three mode buttons, the modes in their order.
inline constexpr std::int32_t kSingleFileButton = 1011;
inline constexpr std::int32_t kDirectoryButton = 1012;
inline constexpr std::int32_t kTreeButton = 1013;

constexpr std::int32_t modeButton(JobMode mode) { return kSingleFileButton - 1 + numberOf(mode); }
// The mode a button stands for; none for an id that is no mode button.
constexpr std::optional<JobMode> modeOfButton(std::int32_t id) {
  return modeOfNumber(std::int64_t{id} - (kSingleFileButton - 1));
}

struct Settings {
  Encoding inputEncoding = kPcLatin2;
  Encoding outputEncoding = kWindows1250;
  std::string inputPath;
  std::string outputPath;
  std::int32_t modeControl = kSingleFileButton;  // id of the checked mode button

  bool operator==(const Settings&) const = default;
};

// The program-wide record: read once at start-up, handed to the window, written when a job
// starts and after the window closed.
extern Settings settings;

// Fills the record from the current key, or, when that cannot be opened, from the older key,
// which is then deleted. Each value is read on its own; one that is missing or cannot be read
// keeps its default. Encodings are taken as stored minus 101, whatever their range; a stored
// mode other than 1, 2 or 3 is kept as the number itself; paths whatever their length. Never
// fails, never shows anything.
void loadSettings(Settings& into = settings);

// How a save went. The refusals are the user's to know of; any other failure is silent.
enum class SaveResult {
  Saved,
  Failed,
  TooLarge,    // the key file is too large to have been read; it is kept as it is
  NotOwnFile,  // the key file, or what its link names, is not a regular file of the user's
};

// Writes the record to the current key, creating it and its folder, all five values at once.
// A save that fails, or whose file would be too large for the store to read back (a path of
// megabytes), leaves the old key file whole. A mode that is none of the three buttons is
// written as 1, single file.
SaveResult saveSettings(const Settings& from = settings);

// Where the current key is kept, as the boxes name it.
std::string settingsFile();

}  // namespace halvic
