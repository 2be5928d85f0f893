// The command line's receiver of job notifications, fed through the channel as the worker
// feeds it.

#include <cerrno>
#include <chrono>
#include <deque>
#include <vector>

#include <gtest/gtest.h>

#include "cli/events.h"

namespace halvic::cli {
namespace {

// What one file of a job sends, then its failure: with a progress line everything reaches the
// main thread in order; without one only the end does, so that a quiet job wakes the main
// thread, and builds an event, for nothing per file or block.
TEST(CliEvents, OnlyTheEndIsQueuedWhenNoProgressLineIsDrawn) {
  for (const bool showsProgress : {true, false}) {
    SCOPED_TRACE(showsProgress ? "progress line" : "no progress line");
    EventQueue queue(showsProgress);
    JobChannel channel;
    channel.setWindow(queue.window());
    channel.showCurrentFile("src/a.txt");
    channel.postProgress(100);
    channel.resetProgress();
    channel.postError(JobError::WriteFailed, EIO, "out/a.txt");

    std::deque<JobEvent> events;
    queue.takeAll(events, std::chrono::milliseconds(0));
    std::vector<JobEvent::Kind> kinds;
    for (const JobEvent& e : events) kinds.push_back(e.kind);
    if (showsProgress) {
      ASSERT_EQ(kinds, (std::vector{JobEvent::CurrentFile, JobEvent::Progress,
                                    JobEvent::ResetProgress, JobEvent::Error}));
      EXPECT_EQ(events[0].path, "src/a.txt");
      EXPECT_EQ(events[1].percent, 100u);
    } else {
      ASSERT_EQ(kinds, std::vector{JobEvent::Error});
    }
    EXPECT_EQ(events.back().error, JobError::WriteFailed);
    EXPECT_EQ(events.back().osError, EIO);
    EXPECT_EQ(events.back().path, "out/a.txt");
  }
}

}  // namespace
}  // namespace halvic::cli
