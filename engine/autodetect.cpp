#include "engine/autodetect.h"

#include <cerrno>

namespace halvic {

StepResult detectStream(files::File in, Detector& detector, std::uint8_t* buffer,
                        const StreamHooks* hooks, const char* path) {
  detectReset(detector);
  for (;;) {
    if (hooks && hooks->gate) hooks->gate(hooks->context);
    const std::int64_t n = files::readFile(in, buffer, kDetectBlock);
    if (n < 0) {
      if (hooks && hooks->error) hooks->error(hooks->context, JobError::ReadFailed, errno, path);
      return StepResult::Failed;
    }
    if (hooks && hooks->stopRequested && hooks->stopRequested(hooks->context))
      return StepResult::Stopped;
    if (n == 0) break;
    detectFeed(detector, buffer, static_cast<std::size_t>(n));
  }
  detectFinish(detector);
  return StepResult::Done;
}

}  // namespace halvic
