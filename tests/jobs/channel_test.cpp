/*
 * Drives a JobChannel against a receiver that records what arrives, then compares the records with
 * literal message numbers. Receiver hands out a JobWindow whose callbacks lead back to it, so a
 * test that expects posts sets that window first and keeps the receiver alive while posting. The
 * cases cover order and numbers, what a requested stop holds back, a channel with no window, and
 * the pause gate between two threads.
 */
#include "jobs/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace halvic {
namespace {

// The defaulted comparison covers all three fields, so comparing whole vectors also catches a
// missing, extra or reordered post.
struct Posted {
  std::uint32_t message;
  std::uint64_t wParam;
  std::int64_t lParam;
  bool operator==(const Posted&) const = default;
};

struct Receiver {
  std::vector<Posted> posted;
  std::vector<std::string> files;
  int resets = 0;

  // The lambdas capture nothing and find the receiver through the context pointer. Values are
  // given by position, so their order must follow JobWindow's members.
  JobWindow window() {
    return JobWindow{
        this,
        [](void* c, std::uint32_t m, std::uint64_t w, std::int64_t l) {
          static_cast<Receiver*>(c)->posted.push_back({m, w, l});
        },
        [](void* c, const char* path) { static_cast<Receiver*>(c)->files.emplace_back(path); },
        [](void* c) { ++static_cast<Receiver*>(c)->resets; },
    };
  }
};

TEST(JobChannel, PostsReachTheReceiverInOrderWithTheirNumbers) {
  Receiver receiver;
  JobChannel channel;
  channel.setWindow(receiver.window());
  channel.postProgress(42);
  channel.showCurrentFile("/data/dopis.txt");
  channel.resetProgress();
  channel.postError(JobError::WriteFailed, 28, "/data/out.txt");
  channel.postDone();
  // Progress carries its percent in wParam; an error carries its code there (WriteFailed is 4) and
  // the system's number, 28, in lParam. The path is not part of the post.
  const std::vector<Posted> expected = {{0x402, 42, 0}, {0x403, 4, 28}, {0x401, 0, 0}};
  EXPECT_EQ(receiver.posted, expected);
  EXPECT_EQ(receiver.files, std::vector<std::string>{"/data/dopis.txt"});
  EXPECT_EQ(receiver.resets, 1);
  // The codes the window turns into its texts.
  EXPECT_EQ((std::vector<JobError>{JobError::SizeUnavailable, JobError::ReadFailed,
                                   JobError::WriteFailed, JobError::OpenInputFailed,
                                   JobError::OpenOutputFailed, JobError::WalkFailed}),
            (std::vector<JobError>{JobError{1}, JobError{3}, JobError{4}, JobError{5}, JobError{6},
                                   JobError{7}}));
}

TEST(JobChannel, AStoppedJobPostsNoProgressButStillItsEnd) {
  Receiver receiver;
  JobChannel channel;
  channel.setWindow(receiver.window());
  channel.requestStop();
  EXPECT_TRUE(channel.stopRequested());
  channel.postProgress(50);
  channel.postError(JobError::ReadFailed, 5, "/data/in.txt");
  channel.postDone();
  EXPECT_EQ(receiver.posted, (std::vector<Posted>{{0x403, 3, 5}, {0x401, 0, 0}}));

  // The reset clears the stop but keeps the window, so 7 percent arrives without another
  // setWindow.
  channel.reset();
  EXPECT_FALSE(channel.stopRequested());
  channel.postProgress(7);
  EXPECT_EQ(receiver.posted.back(), (Posted{0x402, 7, 0}));
}

TEST(JobChannel, WithoutAReceiverPostingDoesNothing) {
  JobChannel channel;
  channel.postProgress(1);
  channel.postError(JobError::OpenInputFailed, 2, "/data/in.txt");
  channel.showCurrentFile("x");
  channel.resetProgress();
  channel.postDone();
}

// A worker held at the gate neither posts nor goes on until it is resumed or asked to stop.
TEST(JobChannel, PausedWorkerWaitsAtTheGateUntilResumeOrStop) {
  for (bool byStop : {false, true}) {
    SCOPED_TRACE(byStop ? "released by stop" : "released by resume");
    Receiver receiver;
    JobChannel channel;
    channel.setWindow(receiver.window());
    channel.pause();
    EXPECT_TRUE(channel.paused());
    std::atomic<bool> passed{false};
    std::thread worker([&] {
      channel.gate();
      passed = true;
      channel.postDone();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(passed.load());
    if (byStop)
      channel.requestStop();
    else
      channel.resume();
    // Receiver has no lock; the join makes the worker's post visible before it is read.
    worker.join();
    EXPECT_TRUE(passed.load());
    EXPECT_EQ(receiver.posted, (std::vector<Posted>{{0x401, 0, 0}}));
  }
}

}  // namespace
}  // namespace halvic
