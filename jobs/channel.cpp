/*
 * Carries a job's events to a receiver and the pause and stop requests back to the job. The
 * constructor ties the stream's hooks to this object, so a conversion reports and asks through the
 * same methods the job calls directly. Posting methods build an event only if the receiver wants
 * its kind, then hand it to send, which passes the gate first. The pause and stop flags change
 * under gateMutex_; the problem tally and the incomplete output's path are guarded by pathsMutex_,
 * and the two locks are never held together here.
 */
#include "jobs/channel.h"

#include <utility>

namespace halvic {

namespace {

JobChannel& channelOf(void* context) { return *static_cast<JobChannel*>(context); }

}  // namespace

JobChannel::JobChannel() : wake_(files::openWake()) {
  // The hooks keep this object's address, so it must stay in place for as long as a stream uses
  // them.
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

// The flag changes under the mutex so that a waiter cannot test it, miss the change and then sleep
// through the notification.
void JobChannel::resume() {
  {
    std::lock_guard lock(gateMutex_);
    paused_.store(false, std::memory_order_release);
  }
  gateOpened_.notify_all();
}

void JobChannel::requestStop() {
  {
    std::lock_guard lock(gateMutex_);
    stopRequested_.store(true, std::memory_order_release);
  }
  // Sets the flag before raising the wake, so whoever the wake rouses already finds the stop
  // requested. The notification also frees a paused job, which would otherwise never see the stop.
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
  // These two are touched without a lock, here and where the job posts, so reset must not overlap
  // a running job.
  found_.reset();
  lastProblemPath_.clear();
  std::lock_guard lock(pathsMutex_);
  incompleteOutput_.clear();
  problems_ = ProblemTally{};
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

// A count of 0 leaves the last problem as it was: after file A with 3 problems and file B with
// none, lastProblemPath_ still names A, and postError for B attaches nothing.
void JobChannel::noteProblems(const Utf8Problem& first, std::uint64_t count, const char* path) {
  if (count > 0) {
    lastProblem_ = first;
    lastProblemPath_ = path;
  }
  std::lock_guard lock(pathsMutex_);
  problems_.add(first, count, path);
}

void JobChannel::waitWhilePaused() {
  std::unique_lock lock(gateMutex_);
  // Relaxed loads are enough, since both flags are stored under the mutex held here.
  gateOpened_.wait(lock, [this] {
    return !paused_.load(std::memory_order_relaxed) ||
           stopRequested_.load(std::memory_order_relaxed);
  });
}

void JobChannel::send(JobEvent&& event) {
  gate();
  // No lock is held at this point, so the receiver may call back into methods that lock, such as
  // problems().
  receiver_.receive(receiver_.context, std::move(event));
}

namespace {

JobEvent eventOf(JobEvent::Kind kind, const char* path = nullptr) {
  JobEvent event;
  event.kind = kind;
  if (path) event.path = path;
  return event;
}

}  // namespace

// Sent even after a stop, unlike progress, detection and measuring events.
void JobChannel::postDone() {
  if (wants(JobEvent::Done)) send(eventOf(JobEvent::Done));
}

void JobChannel::postProgress(std::uint32_t percent, std::uint64_t done) {
  // The gate comes before the stop check because a stop may arrive while the job is held there.
  gate();
  if (stopRequested() || !wants(JobEvent::Progress)) return;
  JobEvent event = eventOf(JobEvent::Progress);
  event.percent = percent;
  event.fileBytes = done;
  send(std::move(event));
}

void JobChannel::postError(JobError code, int osError, const char* path) {
  const JobEvent::Kind kind = goingOn_ ? JobEvent::FileFailed : JobEvent::Error;
  Utf8Problem problem{};
  if (goingOn_ && code == JobError::Unconvertible) {
    // Takes the failed file's problem and empties the tally under one lock. This happens even if
    // the receiver does not want FileFailed.
    std::lock_guard lock(pathsMutex_);
    problem = problems_.first;
    problems_ = ProblemTally{};
  } else if (code == JobError::Unconvertible && path && lastProblemPath_ == path) {
    problem = lastProblem_;  // noted as the file's conversion ended, just before
  }
  if (!wants(kind)) return;
  JobEvent event = eventOf(kind, path);
  event.problem = problem;
  event.error = code;
  event.osError = osError;
  send(std::move(event));
}

void JobChannel::postNameError(JobError code, const std::string& path,
                               const std::string& otherPath, const Utf8Problem& problem) {
  if (!wants(JobEvent::Error)) return;
  JobEvent event = eventOf(JobEvent::Error, path.c_str());
  event.error = code;
  event.problem = problem;
  event.otherPath = otherPath;
  send(std::move(event));
}

void JobChannel::showCurrentFile(const char* path, bool sized) {
  std::optional<Detection> found = std::move(found_);
  std::optional<RepairVerdict> repair = std::move(repair_);
  // A moved-from optional still holds a value, so both are emptied by hand, and before the early
  // return, lest this file's findings be shown with the next.
  found_.reset();
  repair_.reset();
  if (!wants(JobEvent::CurrentFile)) return;
  JobEvent event = eventOf(JobEvent::CurrentFile, path);
  event.detection = std::move(found);
  event.repair = std::move(repair);
  if (!sized) event.percent = kNoPercent;
  send(std::move(event));
}

void JobChannel::fileDetected(const char* path, const Detection& detection,
                              const RepairVerdict* repair) {
  gate();
  if (stopRequested()) return;
  // Kept before asking whether Detected is wanted, because showCurrentFile attaches it to the
  // CurrentFile event either way.
  found_ = detection;
  repair_.reset();
  if (repair) repair_ = *repair;
  if (!wants(JobEvent::Detected)) return;
  JobEvent event = eventOf(JobEvent::Detected, path);
  event.detection = detection;
  event.repair = repair_;
  send(std::move(event));
}

void JobChannel::readingContradicted(const char* path, const Contradiction& contradiction) {
  gate();
  if (stopRequested()) return;
  if (!wants(JobEvent::Contradicted)) return;
  JobEvent event = eventOf(JobEvent::Contradicted, path);
  event.contradiction = contradiction;
  send(std::move(event));
}

void JobChannel::postMeasuring() {
  gate();
  if (stopRequested() || !wants(JobEvent::Measuring)) return;
  send(eventOf(JobEvent::Measuring));
}

void JobChannel::postMeasured(std::uint64_t bytes, std::uint64_t files) {
  gate();
  if (stopRequested() || !wants(JobEvent::Measured)) return;
  JobEvent event = eventOf(JobEvent::Measured);
  event.jobBytes = bytes;
  event.jobFiles = files;
  send(std::move(event));
}

void JobChannel::resetProgress() {
  if (wants(JobEvent::ResetProgress)) send(eventOf(JobEvent::ResetProgress));
}

}  // namespace halvic
