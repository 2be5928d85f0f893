#include <cstdio>
#include <cstring>

#include "app/entry.h"
#include "resources/resources.h"

// The window takes no arguments. --help and --version alone are answered on standard output,
// without a display and without the settings; any other command line is not looked at.
int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("halvic %s\n", halvic::res::kVersion);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs("Usage: halvic [--help | --version]\n"
               "Opens the window of Halvic, which converts Czech and Slovak text files between\n"
               "their single-byte encodings and UTF-8. For scripts and terminals there is\n"
               "halvic-cli (halvic-cli --help).\n",
               stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  return halvic::app::runProgram(halvic::app::kShutdownWaitMs);
}
