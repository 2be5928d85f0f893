#include "cli/events.h"

#include <utility>

#include "cli/describe.h"

namespace halvic::cli {

JobWindow EventQueue::window() {
  JobWindow w;
  w.context = this;
  w.post = [](void* context, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
    auto* queue = static_cast<EventQueue*>(context);
    if (message == MSG_JOB_PROGRESS && !queue->showsProgress_) return;
    JobEvent event;
    event.message = message;
    event.wParam = wParam;
    event.lParam = lParam;
    queue->push(std::move(event));
  };
  if (showsNotes_ || showsProgress_) {
    w.fileDetected = [](void* context, const char* path, const Detection& detection) {
      auto* queue = static_cast<EventQueue*>(context);
      if (!queue->showsProgress_ && !hasDetectionNote(detection)) return;
      JobEvent event;
      event.kind = JobEvent::Detected;
      event.path = path;
      event.detection = detection;
      queue->push(std::move(event));
    };
  }
  if (!showsProgress_) return w;
  w.showCurrentFile = [](void* context, const char* path) {
    JobEvent event;
    event.kind = JobEvent::CurrentFile;
    event.path = path ? path : "";
    static_cast<EventQueue*>(context)->push(std::move(event));
  };
  w.resetProgress = [](void* context) {
    JobEvent event;
    event.kind = JobEvent::ResetProgress;
    static_cast<EventQueue*>(context)->push(std::move(event));
  };
  return w;
}

void EventQueue::push(JobEvent event) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  arrived_.notify_one();
}

void EventQueue::takeAll(std::deque<JobEvent>& out, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, timeout, [this] { return !events_.empty(); });
  while (!events_.empty()) {
    out.push_back(std::move(events_.front()));
    events_.pop_front();
  }
}

}  // namespace halvic::cli
