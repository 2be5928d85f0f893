// halvic-cli: the window's conversions for scripts and terminals. Each FILE is converted to
// standard output (filter.h); -o makes one file into another, a SingleFile job, and --dir and
// --tree are Directory and Tree jobs of the same Converter and walk (job.h).

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cli/detect.h"
#include "cli/filter.h"
#include "cli/job.h"
#include "cli/l10n.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "engine/stream.h"
#include "platform/console.h"
#include "platform/files.h"

namespace halvic::cli {
namespace {

int run(std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  Options options;
  const int status =
      parseCommandLine(static_cast<int>(arguments.size()), argv.data(), options, stdout, stderr);
  if (status >= 0) return status;
  // The tests of a stop whose output is never read wait out the grace: they shorten it so.
  if (const char* grace = std::getenv("HALVIC_STOP_GRACE_MS")) setStopGraceMs(std::atoi(grace));
  if (options.detect) return detectFiles(options.paths, options.brief);
  if (options.inPlace) return runInPlace(options);
  return options.filter ? runFilter(options) : runJob(options);
}

// What standard output still holds is written and the output closed: text that could not be
// written (--help into a full disk, --list with the output closed) fails the run as a job's
// output would.
int closeStandardOutput(int status) {
  errno = 0;
  int error = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) error = errno != 0 ? errno : EIO;
  if (std::fclose(stdout) != 0 && error == 0) error = errno;
  if (error == 0) return status;
  printFailure(Failure::WriteOutput, _(kStdout), error);
  return status == kExitDone ? kExitFailed : status;
}

// Into a file or a pipe, what is printed (the help, the list, --detect's lines) stays in one
// buffer to the end, so that a write that fails, into a full disk, fails at the close that
// takes its error, not halfway where the error would be lost. Before anything uses the stream;
// given, since a buffer the library makes itself keeps its own size.
void bufferStandardOutput() {
  static char buffer[1 << 16];
  if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

}  // namespace
}  // namespace halvic::cli

int main(int argc, char** argv) {
  using namespace halvic;
  // Under a limit on memory so low that the C++ library could not set aside the room it makes
  // exceptions in, the first allocation that fails, long before the run, would end the program
  // on the spot: it says that it cannot start instead, with nothing that allocates.
  if (void* room = std::malloc(256 * 1024)) {
    std::free(room);
  } else {
    std::fprintf(stderr, "%s: %s: %s\n", cli::kProgram, cli::failureText(cli::Failure::Start),
                 std::strerror(ENOMEM));
    return cli::kExitFailed;
  }
  cli::bufferStandardOutput();
  console::prepareStandardStreams();
  cli::startLocalization();
  // A reader that goes away, or the file-size limit, makes a write fail with EPIPE or EFBIG,
  // reported like any write error, in a job and in the filter alike.
  files::reportWriteSignalsAsErrors();
  // Whatever the memory a run would need past what it sets aside at its start.
  try {
    std::vector<std::string> arguments = console::arguments(argc, argv);
    // After the run, when nothing of the job holds a descriptor any more.
    return cli::closeStandardOutput(cli::run(arguments));
  } catch (const std::bad_alloc&) {
    cli::printFailure(cli::Failure::Start, "", ENOMEM);
    return cli::kExitFailed;
  }
}
