#pragma once
// What passes between the window thread and the worker: the three notifications, the two
// direct window operations, the stop flag and the pause gate. The worker never waits on the
// window here except in showCurrentFile, which the receiver must make safe once the window
// is gone.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "engine/conversion.h"
#include "engine/detect.h"
#include "engine/errors.h"
#include "engine/stream.h"
#include "platform/files.h"

namespace halvic {

inline constexpr std::uint32_t kWmUser = 0x400;
inline constexpr std::uint32_t MSG_JOB_DONE = kWmUser + 1;
// wParam the percentage of the current file, lParam the bytes of it converted so far.
inline constexpr std::uint32_t MSG_JOB_PROGRESS = kWmUser + 2;
inline constexpr std::uint32_t MSG_JOB_ERROR = kWmUser + 3;

// The receiver of a job's notifications: plain function pointers and a context, so that the
// window, the command line and the tests each bring their own without any virtual call.
// `post` must return at once and keep the order of posting.
struct JobWindow {
  void* context = nullptr;
  void (*post)(void* context, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) =
      nullptr;
  void (*showCurrentFile)(void* context, const char* path) = nullptr;
  void (*resetProgress)(void* context) = nullptr;
  // In a job that detects each file's encoding, what a file was found to be, before the file is
  // shown (showCurrentFile) and converted; must return at once. May be left null.
  void (*fileDetected)(void* context, const char* path, const Detection& detection) = nullptr;
};

// Held by the Converter; the worker passes `gate()` before every read, write, file or directory
// operation and every call into the window, so that a paused job does nothing until it is
// resumed or asked to stop.
class JobChannel {
 public:
  JobChannel();
  ~JobChannel() { files::closeFile(wake_); }
  JobChannel(const JobChannel&) = delete;
  JobChannel& operator=(const JobChannel&) = delete;

  void setWindow(const JobWindow& window) { window_ = window; }

  // Window thread. Each returns at once.
  void pause();
  void resume();
  void requestStop();
  // Window thread, only while no worker runs.
  void reset();

  bool stopRequested() const { return stopRequested_.load(std::memory_order_relaxed); }
  bool paused() const { return paused_.load(std::memory_order_relaxed); }
  // Readable from the stop request on, until the next reset: a worker waiting for an output
  // that takes nothing waits on it as well (files::waitUntilWritable).
  files::File stopWake() const { return wake_; }
  // The stream's side of the channel: its gate, stop flag, wake, progress and errors.
  const StreamHooks& streamHooks() const { return streamHooks_; }

  // Any thread, also while the worker runs; empty when there is none. The file or directory
  // the job's error concerns, kept before the error is posted, so a receiver that has the
  // post also finds the path here; and the output a stop left incomplete.
  std::string errorPath() const;
  std::string incompleteOutput() const;
  // The conversion problems of the job's files so far: replaced ones, or the one that failed
  // the job, kept before its error is posted. Read by the window when the job is done.
  ProblemTally problems() const;

  // Worker thread.
  void gate() {
    if (paused_.load(std::memory_order_acquire)) waitWhilePaused();
  }
  void postDone();
  // A stopped job's window is already back at rest; progress would only disturb it.
  void postProgress(std::uint32_t percent, std::uint64_t done = 0);
  void postError(JobError code, int osError, const char* path);
  void noteIncompleteOutput(const char* path);
  void noteProblems(const Utf8Problem& first, std::uint64_t count, const char* path);
  void showCurrentFile(const char* path);
  void resetProgress();
  void fileDetected(const char* path, const Detection& detection);

 private:
  void waitWhilePaused();
  void post(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam);

  JobWindow window_;
  const files::File wake_;
  StreamHooks streamHooks_;
  std::atomic<bool> paused_{false};
  std::atomic<bool> stopRequested_{false};
  std::mutex gateMutex_;
  std::condition_variable gateOpened_;
  mutable std::mutex pathsMutex_;
  std::string errorPath_;
  std::string incompleteOutput_;
  ProblemTally problems_;
};

}  // namespace halvic
