#pragma once
// The command line of halvic-cli, read into the choices of one run; nothing is run here.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/conversion.h"
#include "engine/encodings.h"
#include "jobs/mode.h"

namespace halvic::cli {

inline constexpr const char* kProgram = "halvic-cli";

enum ExitStatus { kExitDone = 0, kExitFailed = 1, kExitUsage = 2 };

// The status of a run that a signal stopped: 128 and its number, as a shell shows it.
constexpr int stoppedStatus(int signal) { return 128 + signal; }

struct Options {
  std::optional<Encoding> from;
  std::optional<Encoding> to;
  JobMode mode = JobMode::SingleFile;
  bool quiet = false;
  bool bom = false;  // each UTF-8 output begins with a byte-order mark
  // From UTF-8, what the output cannot hold is written as this character, and the job goes on.
  std::optional<std::string> replacement;
  // The filter's inputs and --detect's files, "-" standing for standard input.
  std::vector<std::string> paths;
  // A job's input (a file, or a directory with its pattern) and its output file (-o) or
  // directory.
  std::string jobInput;
  std::string jobOutput;
  bool filter = false;  // the paths converted to standard output
  bool detect = false;  // --detect: the paths examined
  bool brief = false;   // --detect --brief: only each encoding's standard name
  // Between two single-byte encodings the 45 letters alone, every other byte unchanged.
  bool lettersOnly = false;
  bool keepGoing = false;  // -k: a directory or tree job goes on past a file that fails
  bool preserve = false;   // --preserve: outputs keep their inputs' times too
  // --in-place[=SUFFIX]: each of `paths` is converted into itself, kept as itself + SUFFIX
  // where the suffix is not empty.
  std::optional<std::string> inPlace;
  // --eol: what every line end of the input becomes.
  LineEnd lineEnd = LineEnd::Keep;
  // --names: each output name converted from its input's as the contents are.
  bool names = false;
  // --repair: with -f auto or -f utf-8, a UTF-8 file that an earlier conversion broke whole is
  // converted as it was before.
  bool repair = false;
};

// Reads the command line into `options`; returns -1 to go on, or the status to exit with. The
// help and the list of encodings go to `out`, a usage error to `err`. Each call starts the
// reading afresh, so one process may read many command lines.
int parseCommandLine(int argc, char** argv, Options& options, std::FILE* out, std::FILE* err);

}  // namespace halvic::cli
