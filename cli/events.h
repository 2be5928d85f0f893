#pragma once
// The command line's receiver of job events: they go, in order, onto one queue that the main
// thread drains. Queuing only takes a short lock, so the worker never waits for the terminal.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "jobs/channel.h"

namespace halvic::cli {

class EventQueue {
 public:
  // Without a progress line to draw, the current file, the resets and the progress are not
  // queued at all: only the end of the job is, so the worker neither wakes the main thread nor
  // builds an event for each file and block.
  // What a job that detects encodings found in each file is queued with the progress, for its
  // line; with `showsNotes` that of a mixed file or binary data is queued in any case.
  explicit EventQueue(bool showsProgress, bool showsNotes = false)
      : showsProgress_(showsProgress), showsNotes_(showsNotes) {}

  JobReceiver window();

  // Main thread: moves every queued event into `out`, waiting up to `timeout` for the first.
  void takeAll(std::deque<JobEvent>& out, std::chrono::milliseconds timeout);

  // The files the job has begun so far.
  std::uint64_t filesStarted() const { return filesStarted_.load(std::memory_order_relaxed); }

 private:
  void push(JobEvent&& event);

  const bool showsProgress_;
  const bool showsNotes_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<JobEvent> events_;
  std::atomic<std::uint64_t> filesStarted_{0};
};

}  // namespace halvic::cli
