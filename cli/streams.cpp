/*
 * Writes the program's failure messages and hands out the process's standard input and output as
 * files::File, from a Windows handle or a POSIX descriptor. Nothing is opened here, so the two
 * belong to the process.
 */
#include "cli/streams.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/l10n.h"
#include "cli/options.h"

namespace halvic::cli {

void printFailure(const std::string& what, const std::string& path, int osError) {
  // The line is put together whole and written by one call. An osError of 0 means there is no
  // system reason to add.
  std::string line = std::string(kProgram) + ": " + what;
  if (!path.empty()) line += " " + path;
  // A file that another job or program holds locked is named so, not as a busy device.
  if (osError == EBUSY)
    line += std::string(": ") + _("the file is in use by this or another conversion, or by "
                                  "another program that holds it locked");
  else if (osError != 0)
    line += std::string(": ") + std::strerror(osError);
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

#ifdef _WIN32
files::File standardInput() { return reinterpret_cast<files::File>(GetStdHandle(STD_INPUT_HANDLE)); }
files::File standardOutput() {
  return reinterpret_cast<files::File>(GetStdHandle(STD_OUTPUT_HANDLE));
}
#else
files::File standardInput() { return STDIN_FILENO; }
files::File standardOutput() { return STDOUT_FILENO; }
#endif

}  // namespace halvic::cli
