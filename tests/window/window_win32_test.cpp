// The Win32 main window under Wine: the buttons act at once whatever the job, and every text
// of the template shows whole in the dialog's font.

#include <random>

#include "tests/window/win32_driver.h"

namespace halvic::testing {
namespace {

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class BigJob : public Win32Window {
 protected:
  void SetUp() override {
    Win32Window::SetUp();
    std::filesystem::create_directories(scratch_ / "in");
    for (const char* name : {"in\\a.txt", "in\\b.txt", "in\\c.txt"}) sparseFile(name, 1 << 30);
    settings.inputEncoding = kWindows1250;
    settings.outputEncoding = kIsoLatin2;
    settings.inputPath = path("in");
    settings.outputPath = path("out");
    settings.modeControl = kDirectoryButton;
    const unsigned seed = std::random_device{}();
    random_.seed(seed);
    std::printf("moments from seed %u\n", seed);
  }
  // A moment of the job's first second.
  milliseconds someMoment() {
    return milliseconds(std::uniform_int_distribution<int>(20, 700)(random_));
  }
  // Starts the job by its button and waits until it shows it runs.
  void startJob() {
    ASSERT_TRUE(waitFor([&] { return !converter_.workerRunning(); }));
    ASSERT_TRUE(clickOnScreen(window::kStartButton));
    ASSERT_TRUE(waitFor([&] { return running(); })) << caption();
  }
  bool running() { return endsWith(caption(), "Probíhá konverze - Halvic"); }
  // Clicks `button` and returns how long it took from the click until the caption ended in
  // `wanted`; 5 s when it never did.
  milliseconds clickUntil(int button, const std::string& wanted) {
    if (!clickOnScreen(button)) return milliseconds(5000);
    const auto begin = Clock::now();
    if (!waitFor([&] { return endsWith(caption(), wanted); }, milliseconds(5000)))
      return milliseconds(5000);
    return std::chrono::duration_cast<milliseconds>(Clock::now() - begin);
  }
  void expectReady() {
    EXPECT_EQ(caption(), kReady);
    EXPECT_EQ(text(window::kCurrentFileField), "");
    EXPECT_EQ(text(window::kPercentField), "0");
    EXPECT_EQ(label(window::kStartButton), "Spustit");
    EXPECT_FALSE(IsWindowEnabled(item(window::kStopButton)));
  }

  std::mt19937 random_;
};

// A job of three files of 1 GB posts its progress as fast as the window takes it; a click of
// "Storno" at any moment still stops it at once, and the window is at rest after it.
TEST_F(BigJob, StornoActsWithin200msAtAnyMoment) {
  int clicked = 0;
  run([&] {
    for (int trial = 0; trial < 8; ++trial) {
      SCOPED_TRACE("trial " + std::to_string(trial));
      startJob();
      Sleep(static_cast<DWORD>(someMoment().count()));
      if (!running()) {  // the job was quicker
        ASSERT_TRUE(waitForCaption(kFinished));
        EXPECT_EQ(text(window::kCurrentFileField), "");
        continue;
      }
      ++clicked;
      EXPECT_LE(clickUntil(window::kStopButton, kReady).count(), 200);
      expectReady();
    }
  });
  EXPECT_GE(clicked, 4) << "the job ended before most clicks: make its files larger";
  EXPECT_TRUE(boxes().empty());
}

// "Pozastavit", "Pokračovat" and "Storno" in turn, each at a moment of its own.
TEST_F(BigJob, PauseContinueAndStornoEachActWithin200ms) {
  int clicked = 0;
  run([&] {
    for (int trial = 0; trial < 4; ++trial) {
      SCOPED_TRACE("trial " + std::to_string(trial));
      startJob();
      Sleep(static_cast<DWORD>(someMoment().count()));
      if (!running()) continue;
      ++clicked;
      EXPECT_LE(clickUntil(window::kStartButton, "Pozastaveno - Halvic").count(), 200);
      EXPECT_EQ(label(window::kStartButton), "Pokračovat");
      Sleep(static_cast<DWORD>(someMoment().count()));
      EXPECT_LE(clickUntil(window::kStartButton, "Probíhá konverze - Halvic").count(), 200);
      EXPECT_EQ(label(window::kStartButton), "Pozastavit");
      Sleep(static_cast<DWORD>(someMoment().count() / 4));
      if (!running()) continue;
      EXPECT_LE(clickUntil(window::kStopButton, kReady).count(), 200);
      expectReady();
    }
  });
  EXPECT_GE(clicked, 2);
  EXPECT_TRUE(boxes().empty());
}

}  // namespace
}  // namespace halvic::testing
