#pragma once
// What an error box says about a job's failure: the error's own text, then the file or
// directory it concerns, which side that is, and the system's reason, in the program's Czech.

#include <string>

#include "jobs/channel.h"

namespace halvic::window {

// The box text for a job's Error event; empty for a code that has no text (no box is shown).
// `inputText` and `outputText` are the job's input and output as the window started it.
std::string jobErrorText(const JobEvent& error, const std::string& inputText,
                         const std::string& outputText);

// The reason for a system error number, as the boxes give it; empty for 0. `output` tells which
// side failed, for the errors that read differently there.
std::string reasonText(int osError, bool output, bool directory);

}  // namespace halvic::window
