#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

#include "jobs_fixture.h"

namespace halvic::testing {
namespace {

// Random pause, resume and stop calls from the window thread against multi-block jobs: every
// job must end as the rules allow, within bounds, and a job that was not stopped must write
// exactly what an undisturbed one writes.
TEST_F(JobTest, RandomPauseResumeAndStopSequences) {
  makeDir("src/sub");
  const std::string big = randomText(kBlockSize + 250'001, 11);
  const std::string other = randomText(kBlockSize + 99'999, 12);
  makeFile("src/big.bin", big);
  makeFile("src/sub/other.bin", other);
  const std::string bigOut = converted(big, kWindows1250, kIsoLatin2);
  const std::string otherOut = converted(other, kWindows1250, kIsoLatin2);

  std::mt19937 random(2024);
  constexpr int kSequences = 250;
  int stoppedJobs = 0;
  int pausedJobs = 0;
  for (int sequence = 0; sequence < kSequences; ++sequence) {
    SCOPED_TRACE("sequence " + std::to_string(sequence));
    recorder.clear();
    // Each job writes afresh, so an output left by an earlier round can never stand in for it.
    std::filesystem::remove_all(path("out"));
    std::filesystem::remove(path("big.out"));
    const bool tree = random() % 2 == 0;
    converter.setInputPath(tree ? path("src") : path("src/big.bin"));
    converter.setOutputPath(tree ? path("out") : path("big.out"));
    ASSERT_TRUE(converter.start(tree ? JobMode::Tree : JobMode::SingleFile));

    bool stopped = false;
    bool paused = false;
    const int steps = 1 + static_cast<int>(random() % 6);
    for (int step = 0; step < steps; ++step) {
      switch (random() % 4) {
        case 0:
          converter.pause();
          paused = true;
          break;
        case 1:
          converter.resume();
          break;
        case 2:
          if (random() % 3 == 0) {
            converter.requestStop();
            stopped = true;
          }
          break;
        default:
          std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
      }
    }
    if (!stopped) converter.resume();
    ASSERT_TRUE(converter.waitForWorker(20000)) << "the worker did not end";

    const StepResult result = converter.lastResult();
    const auto notes = recorder.notes();
    const auto closing = recorder.closing();
    if (result == StepResult::Stopped) {
      EXPECT_TRUE(stopped);
      EXPECT_TRUE(closing.empty());
      ++stoppedJobs;
    } else {
      ASSERT_EQ(result, StepResult::Done);
      ASSERT_EQ(closing.size(), 1u);
      EXPECT_EQ(closing[0].kind, JobEvent::Done);
      EXPECT_EQ(notes.back().kind, JobEvent::Done);  // nothing after the end
    }
    if (!stopped) {
      ASSERT_EQ(result, StepResult::Done);
      if (paused) ++pausedJobs;
      if (tree) {
        ASSERT_TRUE(readBytes(path("out/big.bin")) == bigOut);
        ASSERT_TRUE(readBytes(path("out/sub/other.bin")) == otherOut);
      } else {
        ASSERT_TRUE(readBytes(path("big.out")) == bigOut);
      }
    }
  }
  std::printf("stopped %d, paused and resumed %d of %d\n", stoppedJobs, pausedJobs, kSequences);
  // The sequences reach both kinds of ending.
  EXPECT_GT(stoppedJobs, 0);
  EXPECT_GT(pausedJobs, 0);
}

}  // namespace
}  // namespace halvic::testing
