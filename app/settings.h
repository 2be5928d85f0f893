#pragma once
// The user's last choices, kept between runs in the per-user store.

#include "window/settings.h"

namespace halvic {

// The program-wide record: read once at start-up, handed to the window, written once after the
// window closed.
extern Settings settings;

// Fills the record from the current key, or, when that cannot be opened, from the older key,
// which is then deleted. Each value is read on its own; one that is missing or cannot be read
// keeps its default. Encodings are taken as stored minus 101, whatever their range; a stored
// mode other than 1, 2 or 3 is kept as the number itself; paths whatever their length. Never
// fails, never shows anything.
void loadSettings(Settings& into = settings);

// Writes the record to the current key, creating it and its folder, all five values at once.
// A save that fails, or whose file would be too large for the store to read back (a path of
// megabytes), leaves the old key file whole; a failure is silent. A mode that is none of the
// three buttons is written as 1, single file.
void saveSettings(const Settings& from = settings);

}  // namespace halvic
