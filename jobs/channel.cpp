/*
 * Carries traffic both ways between the window thread and the worker. Pause, resume and stop set
 * flags under one mutex, and the worker meets them in the gate that precedes its calls into the
 * window. Error paths, the incomplete output and the problem tally sit under a second mutex, so
 * they can be read while a job is paused at the gate.
 */
#include "jobs/channel.h"

namespace halvic {

namespace {

JobChannel& channelOf(void* context) { return *static_cast<JobChannel*>(context); }

}  // namespace

JobChannel::JobChannel() : wake_(files::openWake()) {
  // The hooks keep this object's raw address, so it must stay in place while a stream uses them;
  // the deleted copy operations help keep it there.
  streamHooks_.context = this;
  streamHooks_.gate = [](void* c) { channelOf(c).gate(); };
  streamHooks_.stopRequested = [](void* c) { return channelOf(c).stopRequested(); };
  streamHooks_.progress = [](void* c, std::uint32_t percent, std::uint64_t done) {
    channelOf(c).postProgress(percent, done);
  };
  streamHooks_.error = [](void* c, JobError code, int osError, const char* path) {
    channelOf(c).postError(code, osError, path);
  };
  streamHooks_.problems = [](void* c, const Utf8Problem& first, std::uint64_t count,
                             const char* path) { channelOf(c).noteProblems(first, count, path); };
  streamHooks_.stopWake = wake_;
}

void JobChannel::pause() {
  std::lock_guard lock(gateMutex_);
  paused_.store(true, std::memory_order_release);
}

void JobChannel::resume() {
  {
    std::lock_guard lock(gateMutex_);
    paused_.store(false, std::memory_order_release);
  }
  gateOpened_.notify_all();
}

void JobChannel::requestStop() {
  {
    // Storing under the mutex keeps the change from falling between a waiter's test of the flags
    // and its sleep, where the notification would be lost.
    std::lock_guard lock(gateMutex_);
    stopRequested_.store(true, std::memory_order_release);
  }
  // The notification reaches only a worker at the gate; one waiting for an output to take bytes is
  // woken through this. The pause flag stays set, but the stop flag alone satisfies the gate's
  // wait.
  files::raiseWake(wake_);
  gateOpened_.notify_all();
}

void JobChannel::reset() {
  {
    std::lock_guard lock(gateMutex_);
    paused_.store(false, std::memory_order_release);
    stopRequested_.store(false, std::memory_order_release);
    files::lowerWake(wake_);
  }
  std::lock_guard lock(pathsMutex_);
  errorPath_.clear();
  incompleteOutput_.clear();
  problems_ = ProblemTally{};
}

std::string JobChannel::errorPath() const {
  std::lock_guard lock(pathsMutex_);
  return errorPath_;
}

std::string JobChannel::incompleteOutput() const {
  std::lock_guard lock(pathsMutex_);
  return incompleteOutput_;
}

void JobChannel::noteIncompleteOutput(const char* path) {
  std::lock_guard lock(pathsMutex_);
  incompleteOutput_ = path;
}

ProblemTally JobChannel::problems() const {
  std::lock_guard lock(pathsMutex_);
  return problems_;
}

void JobChannel::noteProblems(const Utf8Problem& first, std::uint64_t count, const char* path) {
  std::lock_guard lock(pathsMutex_);
  problems_.add(first, count, path);
}

void JobChannel::waitWhilePaused() {
  std::unique_lock lock(gateMutex_);
  gateOpened_.wait(lock, [this] {
    return !paused_.load(std::memory_order_relaxed) ||
           stopRequested_.load(std::memory_order_relaxed);
  });
}

void JobChannel::post(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
  gate();
  if (window_.post) window_.post(window_.context, message, wParam, lParam);
}

void JobChannel::postDone() { post(MSG_JOB_DONE, 0, 0); }

void JobChannel::postProgress(std::uint32_t percent, std::uint64_t done) {
  // Gate first, then test: a pause may end in a stop, and a test made before the wait would miss
  // it.
  gate();
  if (stopRequested()) return;
  post(MSG_JOB_PROGRESS, percent, static_cast<std::int64_t>(done));
}

void JobChannel::postError(JobError code, int osError, const char* path) {
  {
    // The lock ends before the post, which may wait at the gate; held longer, it would block a
    // window thread calling errorPath().
    std::lock_guard lock(pathsMutex_);
    errorPath_ = path;
  }
  post(MSG_JOB_ERROR, static_cast<std::uint64_t>(code), osError);
}

void JobChannel::showCurrentFile(const char* path) {
  gate();
  if (window_.showCurrentFile) window_.showCurrentFile(window_.context, path);
}

void JobChannel::fileDetected(const char* path, const Detection& detection) {
  gate();
  if (stopRequested()) return;
  if (window_.fileDetected) window_.fileDetected(window_.context, path, detection);
}

void JobChannel::resetProgress() {
  gate();
  if (window_.resetProgress) window_.resetProgress(window_.context);
}

}  // namespace halvic
