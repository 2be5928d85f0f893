#pragma once
// The program's entry: settings loaded, the browse dialogs' filter list and shared record made,
// the Converter created, the main window run modally, settings saved, a wait, and the release.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace halvic::app {

inline constexpr std::size_t kFilterListSize = 100;
inline constexpr int kShutdownWaitMs = 8000;

// Fills `list` with the pairs (text 17, "*.*"), (text 18, "*.txt"), (text 19, "*.htm*"), each
// piece zero-terminated and cut to the room left, closed by one more zero. Returns the bytes
// used, the closing zero included.
std::size_t fillFilterList(char (&list)[kFilterListSize]);

// The (description, pattern) pairs of a filled list, read up to its closing zero.
std::vector<std::pair<std::string, std::string>> readFilterList(
    const char (&list)[kFilterListSize]);

// The whole entry. `waitMs` is the pause after the window closed and before the release (the
// program passes kShutdownWaitMs); the release then still waits for a worker that runs on.
// `startPath`, when not empty, is opened in the window as a dropped path is. Returns the exit
// code.
int runProgram(int waitMs, std::string startPath = {});

}  // namespace halvic::app
