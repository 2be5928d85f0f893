#include "cli/detect.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "cli/describe.h"
#include "cli/l10n.h"
#include "cli/streams.h"
#include "engine/autodetect.h"
#include "engine/detect.h"
#include "engine/errors.h"
#include "resources/resources.h"

namespace halvic::cli {

namespace {

// Keeps the read failure of a detection pass, to be told with the file's name.
struct ReadFailure {
  int osError = 0;
};

StreamHooks failureHooks(ReadFailure& failure) {
  StreamHooks hooks;
  hooks.context = &failure;
  hooks.error = [](void* c, JobError, int osError, const char*) {
    static_cast<ReadFailure*>(c)->osError = osError;
  };
  return hooks;
}

}  // namespace

int detectFiles(const std::vector<std::string>& paths) {
  Detector detector;
  const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kBlockSize]);
  ReadFailure failure;
  const StreamHooks hooks = failureHooks(failure);
  int status = 0;
  for (const std::string& path : paths) {
    const bool standard = path == "-";
    const files::File in = standard ? standardInput() : files::openForReading(path.c_str());
    // What went before on standard output comes before the message, also through a pipe.
    if (in == files::kNoFile) {
      const int error = errno;
      std::fflush(stdout);
      printFailure(numberedText(res::Text::OpenInputFailed), path, error);
      status = 1;
      continue;
    }
    const StepResult result = detectStream(in, detector, buffer.get(), &hooks, path.c_str());
    if (!standard) files::closeFile(in);
    if (result != StepResult::Done) {
      std::fflush(stdout);
      printFailure(numberedText(res::Text::ReadError), standard ? _(kStdin) : path, failure.osError);
      status = 1;
      continue;
    }
    std::printf("%s: %s\n", path.c_str(), describeDetection(detectResult(detector)).c_str());
  }
  return status;
}

}  // namespace halvic::cli
