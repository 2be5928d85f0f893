#pragma once
// What passes between the window thread and the worker: the job's events, the stop flag and
// the pause gate. The worker never waits on its receiver.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "engine/conversion.h"
#include "engine/detect.h"
#include "engine/errors.h"
#include "engine/reading.h"
#include "engine/repair_file.h"
#include "engine/stream.h"
#include "platform/files.h"

namespace halvic {

// What a job tells its receiver, in the order it happens.
struct JobEvent {
  enum Kind : std::uint8_t {
    Progress,       // after each block of a file: percent, fileBytes
    CurrentFile,    // a file's conversion begins: path, detection where the job found it,
                    // percent kNoPercent for an input without a size
    ResetProgress,  // a file of a directory or tree job is done
    Detected,       // the moment a file's encoding is found: path, detection, and with
                    // --repair what was found of an earlier conversion's breakage
    Done,           // the whole job ended with Done; nothing follows
    Error,          // a failure ended the job: error, osError, path; nothing follows
    FileFailed,     // a failure the job goes on past (keep going): as Error, with `problem`
    // A file read as its first bytes said (a FIFO, or one that grew after it was detected),
    // converted, whose whole turned out otherwise: path, contradiction.
    Contradicted,
    Measuring,  // a directory or tree job's first walk, which finds its size, begins
    Measured,   // it ended: jobBytes and jobFiles, what the job's files hold
  };
  Kind kind = Done;
  std::uint32_t percent = 0;    // of the current file
  std::uint64_t fileBytes = 0;  // of the current file converted so far
  std::uint64_t jobBytes = 0;   // Measured
  std::uint64_t jobFiles = 0;   // Measured
  std::string path;             // the file, or for an error the file or directory concerned
  std::optional<Detection> detection;
  // Detected and CurrentFile of a job that repairs: a file repaired, one broken in part and
  // left, or one too long to be judged; nothing for the others.
  std::optional<RepairVerdict> repair;
  JobError error = JobError{0};
  int osError = 0;  // the system's error number at the failure
  // FileFailed and Error with Unconvertible: the file's problem that ended its conversion.
  Utf8Problem problem{};
  std::optional<Contradiction> contradiction;
  std::string otherPath;  // NameClash: the second of the two names that would be one
};

// One bit per kind, for JobReceiver::kinds.
constexpr std::uint32_t eventBit(JobEvent::Kind kind) { return 1u << kind; }
inline constexpr std::uint32_t kEveryEvent = 0x3FF;

// The receiver of a job's events: a plain function pointer and a context, so that the window,
// the command line and the tests each bring their own without any virtual call. `receive` runs
// on the worker thread and must return at once, keeping the order. Kinds outside `kinds` are
// never built, so a receiver that wants only the end costs the worker nothing per file.
struct JobReceiver {
  void* context = nullptr;
  void (*receive)(void* context, JobEvent&& event) = nullptr;
  std::uint32_t kinds = kEveryEvent;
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

  void setWindow(const JobReceiver& receiver) { receiver_ = receiver; }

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

  // Any thread, also while the worker runs; empty when there is none: the output a stop left
  // incomplete (a stop posts nothing).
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
  // The names of a directory that cannot be made: NameClash with both, NameUnconvertible with
  // the name's problem. Always ends the job.
  void postNameError(JobError code, const std::string& path, const std::string& otherPath,
                     const Utf8Problem& problem);
  // While set, postError tells of a failure that the job goes on past (FileFailed): a file
  // problem then goes with it and is no longer counted among the job's.
  void setGoingOn(bool on) { goingOn_ = on; }
  void noteIncompleteOutput(const char* path);
  void noteProblems(const Utf8Problem& first, std::uint64_t count, const char* path);
  // `sized` false for an input without a size to measure its progress by (CurrentFile's
  // percent kNoPercent).
  void showCurrentFile(const char* path, bool sized = true);
  void resetProgress();
  // Told at once (Detected), and again with the file when it is shown (CurrentFile); with the
  // repair's verdict where there is one worth telling.
  void fileDetected(const char* path, const Detection& detection,
                    const RepairVerdict* repair = nullptr);
  void readingContradicted(const char* path, const Contradiction& contradiction);
  // The first walk of a directory or tree job (measureJob): begun, and what it found.
  void postMeasuring();
  void postMeasured(std::uint64_t bytes, std::uint64_t files);

  // Whether the receiver takes events of this kind: what it does not take need not be found.
  bool wants(JobEvent::Kind kind) const {
    return receiver_.receive != nullptr && (receiver_.kinds & eventBit(kind)) != 0;
  }

 private:
  void waitWhilePaused();
  void send(JobEvent&& event);

  JobReceiver receiver_;
  bool goingOn_ = false;  // worker thread
  // Worker thread: what the file about to be shown was found to be.
  std::optional<Detection> found_;
  std::optional<RepairVerdict> repair_;
  const files::File wake_;
  StreamHooks streamHooks_;
  std::atomic<bool> paused_{false};
  std::atomic<bool> stopRequested_{false};
  std::mutex gateMutex_;
  std::condition_variable gateOpened_;
  // Worker thread: the last file's first problem, for an Unconvertible error that follows it.
  Utf8Problem lastProblem_{};
  std::string lastProblemPath_;
  mutable std::mutex pathsMutex_;
  std::string incompleteOutput_;
  ProblemTally problems_;
};

}  // namespace halvic
