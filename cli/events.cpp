#include "cli/events.h"

#include <utility>

#include "cli/describe.h"

namespace halvic::cli {

JobReceiver EventQueue::window() {
  JobReceiver w;
  w.context = this;
  w.receive = [](void* context, JobEvent&& event) {
    auto* queue = static_cast<EventQueue*>(context);
    if (event.kind == JobEvent::CurrentFile) {
      queue->filesStarted_.fetch_add(1, std::memory_order_relaxed);
      if (!queue->showsProgress_) return;
    }
    // Without a progress line only the notes of mixed files and binary data are wanted, and
    // what a repair made of a file.
    if (event.kind == JobEvent::Detected && !queue->showsProgress_ &&
        !hasDetectionNote(*event.detection) && !event.repair)
      return;
    queue->push(std::move(event));
  };
  // The current file in any case, so that a job can tell that it converted nothing.
  w.kinds = eventBit(JobEvent::Done) | eventBit(JobEvent::Error) |
            eventBit(JobEvent::FileFailed) | eventBit(JobEvent::CurrentFile);
  if (showsNotes_ || showsProgress_) w.kinds |= eventBit(JobEvent::Detected);
  if (showsNotes_) w.kinds |= eventBit(JobEvent::Contradicted);
  if (showsProgress_)
    w.kinds |= eventBit(JobEvent::Progress) | eventBit(JobEvent::ResetProgress);
  return w;
}

void EventQueue::push(JobEvent&& event) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  arrived_.notify_one();
}

void EventQueue::takeAll(std::deque<JobEvent>& out, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate catches events pushed before the wait and ignores spurious wake-ups; on a
  // timeout `out` stays unchanged.
  arrived_.wait_for(lock, timeout, [this] { return !events_.empty(); });
  while (!events_.empty()) {
    out.push_back(std::move(events_.front()));
    events_.pop_front();
  }
}

}  // namespace halvic::cli
