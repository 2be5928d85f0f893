#pragma once
// halvic-cli's standard streams: the messages on standard error, and standard input and output
// as files of the engine.

#include <string>

#include "cli/l10n.h"
#include "platform/files.h"

namespace halvic::cli {

// Standard input and output as the messages name them, through _().
inline constexpr const char* kStdin = N_("(standard input)");
inline constexpr const char* kStdout = N_("(standard output)");

// One line: the program, what failed, the path it concerns (if any) and the OS's reason (if
// any).
void printFailure(const std::string& what, const std::string& path, int osError);

files::File standardInput();
files::File standardOutput();

}  // namespace halvic::cli
