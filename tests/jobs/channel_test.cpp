/*
 * Checks a JobChannel by attaching a receiver that turns each event into a string, driving the
 * channel directly and comparing the strings collected. Events are read straight after the posts
 * with no wait, so a post must have delivered its event before it returns. The cases cover order
 * and content, the filter by kind, what a stop request holds back, and a channel with no receiver.
 * The last one uses a second thread, because a paused gate blocks its caller.
 */
#include "jobs/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace halvic {
namespace {

// Each event as "kind:number:number:path", so that a whole sequence compares at once.
struct Receiver {
  std::vector<std::string> events;

  // The two numbers depend on the kind: an error gives its code and the system's error number,
  // anything else its percent and byte count. A detection adds ":found" after the path.
  static void receive(void* context, JobEvent&& e) {
    const bool error = e.kind == JobEvent::Error;
    static_cast<Receiver*>(context)->events.push_back(
        std::to_string(e.kind) + ":" +
        std::to_string(error ? static_cast<int>(e.error) : static_cast<int>(e.percent)) + ":" +
        std::to_string(error ? static_cast<std::uint64_t>(e.osError) : e.fileBytes) + ":" +
        e.path + (e.detection ? ":found" : ""));
  }
  // Hands out a pointer to this object as the context, so the Receiver must stay in place for as
  // long as the channel may send.
  JobReceiver receiver(std::uint32_t kinds = kEveryEvent) {
    return JobReceiver{this, receive, kinds};
  }
};

TEST(JobChannel, EventsReachTheReceiverInOrderWithWhatTheyCarry) {
  Receiver receiver;
  JobChannel channel;
  channel.setWindow(receiver.receiver());
  channel.postProgress(42, 420);
  channel.showCurrentFile("/data/dopis.txt");
  channel.resetProgress();
  channel.postError(JobError::WriteFailed, 28, "/data/out.txt");
  channel.postDone();
  // Progress is kind 0 with 42 percent and 420 bytes; the error is kind 5 with WriteFailed's code
  // 4 and system error 28.
  EXPECT_EQ(receiver.events,
            (std::vector<std::string>{"0:42:420:", "1:0:0:/data/dopis.txt", "2:0:0:",
                                      "5:4:28:/data/out.txt", "4:0:0:"}));
  // The codes the window turns into its texts.
  EXPECT_EQ((std::vector<JobError>{JobError::SizeUnavailable, JobError::ReadFailed,
                                   JobError::WriteFailed, JobError::OpenInputFailed,
                                   JobError::OpenOutputFailed, JobError::WalkFailed}),
            (std::vector<JobError>{JobError{1}, JobError{3}, JobError{4}, JobError{5}, JobError{6},
                                   JobError{7}}));
}

// What a file was found to be goes out at once, and with the file when it is shown; only with
// that file, whether or not the receiver takes the first.
TEST(JobChannel, TheDetectionTravelsWithItsFileOnly) {
  for (const std::uint32_t kinds : {kEveryEvent, kEveryEvent & ~eventBit(JobEvent::Detected)}) {
    Receiver receiver;
    JobChannel channel;
    channel.setWindow(receiver.receiver(kinds));
    channel.fileDetected("/data/a.txt", Detection{});
    channel.showCurrentFile("/data/a.txt");
    channel.showCurrentFile("/data/b.txt");
    std::vector<std::string> expected = {"1:0:0:/data/a.txt:found", "1:0:0:/data/b.txt"};
    // The separate event comes first, since the file is detected before it is shown; masking it
    // out must not cost the shown file its ":found".
    if (kinds == kEveryEvent) expected.insert(expected.begin(), "3:0:0:/data/a.txt:found");
    EXPECT_EQ(receiver.events, expected);
  }
}

// Kinds the receiver does not take are never sent.
TEST(JobChannel, OnlyTheKindsAskedForAreSent) {
  Receiver receiver;
  JobChannel channel;
  channel.setWindow(receiver.receiver(eventBit(JobEvent::Done) | eventBit(JobEvent::Error)));
  channel.postProgress(1);
  channel.showCurrentFile("x");
  channel.resetProgress();
  channel.postDone();
  EXPECT_EQ(receiver.events, std::vector<std::string>{"4:0:0:"});
}

TEST(JobChannel, AStoppedJobSendsNoProgressButStillItsEnd) {
  Receiver receiver;
  JobChannel channel;
  channel.setWindow(receiver.receiver());
  channel.requestStop();
  EXPECT_TRUE(channel.stopRequested());
  channel.postProgress(50);
  channel.fileDetected("/data/in.txt", Detection{});
  channel.postError(JobError::ReadFailed, 5, "/data/in.txt");
  channel.postDone();
  // The progress and the detection posted after the stop are missing, while the error and the end
  // still arrive.
  EXPECT_EQ(receiver.events, (std::vector<std::string>{"5:3:5:/data/in.txt", "4:0:0:"}));

  // Reset withdraws the stop request but keeps the receiver: the next progress arrives without
  // another setWindow.
  channel.reset();
  EXPECT_FALSE(channel.stopRequested());
  channel.postProgress(7);
  EXPECT_EQ(receiver.events.back(), "0:7:0:");
}

TEST(JobChannel, WithoutAReceiverSendingDoesNothing) {
  JobChannel channel;
  channel.postProgress(1);
  channel.postError(JobError::OpenInputFailed, 2, "/data/in.txt");
  channel.showCurrentFile("x");
  channel.resetProgress();
  channel.postDone();
}

// A worker held at the gate neither sends nor goes on until it is resumed or asked to stop.
TEST(JobChannel, PausedWorkerWaitsAtTheGateUntilResumeOrStop) {
  for (bool byStop : {false, true}) {
    SCOPED_TRACE(byStop ? "released by stop" : "released by resume");
    Receiver receiver;
    JobChannel channel;
    channel.setWindow(receiver.receiver());
    // Paused before the thread exists, so the worker cannot get through the gate first.
    channel.pause();
    EXPECT_TRUE(channel.paused());
    std::atomic<bool> passed{false};
    std::thread worker([&] {
      channel.gate();
      passed = true;
      channel.postDone();
    });
    // A slow thread start can only make this check miss a gate that leaks, not fail one that
    // holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(passed.load());
    if (byStop)
      channel.requestStop();
    else
      channel.resume();
    // The join comes before the events are read, as the worker writes that vector without a lock.
    worker.join();
    EXPECT_TRUE(passed.load());
    EXPECT_EQ(receiver.events, std::vector<std::string>{"4:0:0:"});
  }
}

}  // namespace
}  // namespace halvic
