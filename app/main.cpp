#include <cstdio>
#include <string>
#include <vector>

#include "app/entry.h"
#include "platform/console.h"
#include "resources/resources.h"

// --help and --version alone are answered on standard output, without a display and without
// the settings. Any other first argument (after "--", one that starts with "-" too) is a path
// the window opens as if it were dropped on it: "Open with" and "Send to" give it so. Further
// arguments are not looked at.
int main(int argc, char** argv) {
  // On Windows from the system's UTF-16 command line, so that every name arrives whole.
  const std::vector<std::string> args = halvic::console::arguments(argc, argv);
  if (args.size() == 2 && args[1] == "--version") {
    std::printf("halvic %s\n", halvic::res::kVersion);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (args.size() == 2 && args[1] == "--help") {
    std::fputs("Usage: halvic [--help | --version | [--] PATH]\n"
               "Opens the window of Halvic, which converts Czech and Slovak text files between\n"
               "their single-byte encodings and UTF-8; with PATH, a file or folder, filled in\n"
               "as the input. For scripts and terminals there is halvic-cli (halvic-cli --help).\n",
               stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  std::size_t at = 1;
  if (args.size() > 1 && args[1] == "--") at = 2;
  return halvic::app::runProgram(halvic::app::kShutdownWaitMs,
                                 at < args.size() ? args[at] : std::string());
}
