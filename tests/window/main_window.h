// The main window's test fixtures: the window driven offscreen, with a job the test holds.

#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "jobs/converter.h"
#include "resources/resources.h"
#include "tests/engine/czech_sample.h"
#include "tests/window/driver.h"
#include "window/procedure.h"
#include "window/settings.h"
// After the program's headers: Qt's "emit" would be a macro in them.
#include <QImage>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleOptionComboBox>


namespace halvic::testing {

using window::runState;

constexpr const char* kReady = "Připraven - Halvic";
constexpr const char* kRunning = "Probíhá konverze - Halvic";
constexpr const char* kPausedText = "Pozastaveno - Halvic";
constexpr const char* kFinished = "Hotovo - Halvic";

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureApplication();
    redirectDesk();
    settings = Settings{};
    browseRecord_.filters = {{"Všechny soubory", "*.*"},
                             {"Textové soubory", "*.txt"},
                             {"Webové stránky", "*.htm*"}};
    window::attach(&converter_, &browseRecord_, &settings);
  }
  void TearDown() override {
    converter_.requestStop();
    EXPECT_TRUE(converter_.waitForWorker(20000));
    if (writer_ >= 0) close(writer_);
    window::attach(nullptr, nullptr, nullptr);
  }

  int run(const std::function<void()>& script) {
    return withWindow(script, [] { return ui::runDialog(res::mainDialog(), window::mainWindowProc); });
  }

  // A file of many blocks in code page 852, for a directory job that is to find a file.
  std::string bigInput() {
    const std::string path = scratch_.path("big.txt");
    std::string line = sample::encoded(sample::kCzechText, kPcLatin2);
    std::string bytes;
    while (bytes.size() < 24'000'000) bytes += line;
    writeFile(path, bytes);
    return path;
  }

  // A job's input that the test holds: a FIFO with the start of a text in it and its writing
  // end kept open, so that a job on it cannot end before releaseInput, however fast the worker
  // runs or however late the window gets to its next line.
  std::string heldInput() {
    const std::string path = scratch_.path("held.fifo");
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Opened for reading too: the open waits for no reader, and the pipe stays open till closed.
    writer_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(writer_, 0);
    const std::string line = sample::encoded(sample::kCzechText, kPcLatin2);
    while (fed_.size() + line.size() <= 48'000) fed_ += line;
    EXPECT_EQ(write(writer_, fed_.data(), fed_.size()), static_cast<ssize_t>(fed_.size()));
    return path;
  }
  // The held input ends: the job can end. Only once the worker has taken what was fed, and so
  // has the FIFO open: a FIFO closed by its last writer before its reader came loses its bytes
  // and never ends for that reader.
  void releaseInput() {
    if (writer_ < 0) return;
    EXPECT_TRUE(waitUntil([&] {
      int queued = 0;
      return ioctl(writer_, FIONREAD, &queued) == 0 && queued == 0;
    }));
    close(writer_);
    writer_ = -1;
  }

  // Types a single-file job into the window and presses "Spustit".
  void startSingleFile(const std::string& input, const std::string& output) {
    typeInto(window::kInputEdit, input);
    typeInto(window::kOutputEdit, output);
    click(window::kStartButton);
  }

  // The window goes on handling its messages meanwhile, as it does while a job runs.
  bool workerEnded() {
    return waitUntil([&] { return !converter_.workerRunning(); }) && converter_.waitForWorker(0);
  }

  void expectReadyView() {
    EXPECT_EQ(runState(), window::RunState::Ready);
    EXPECT_EQ(caption(), kReady);
    EXPECT_EQ(text(window::kStartButton), "Spustit");
    EXPECT_FALSE(ui::isItemEnabled(win(), window::kStopButton));
    EXPECT_EQ(text(window::kPercentField), "0");
    EXPECT_EQ(text(window::kCurrentFileField), "");
  }

  Scratch scratch_;
  Converter converter_;
  ui::BrowseRecord browseRecord_;
  int writer_ = -1;
  std::string fed_;  // what the held input was given
};

// A job into a FIFO that nobody reads: its write waits for room that never comes. The test
// holds the reading end; once the window is closed, it takes whatever the worker still writes,
// so that the worker can end whatever came of the test.
class StalledOutput : public MainWindow {
 protected:
  void SetUp() override {
    MainWindow::SetUp();
    const std::string line = sample::encoded(sample::kCzechText, kPcLatin2);
    std::string bytes;
    while (bytes.size() < 3'000'000) bytes += line;
    writeFile(scratch_.path("big.txt"), bytes);
    writeFile(scratch_.path("small.txt"), line);
    ASSERT_EQ(mkfifo(fifo().c_str(), 0600), 0);
    reader_ = open(fifo().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader_, 0);
    // A stop's grace of a tenth of a second: the stopped worker ends that soon.
    setStopGraceMs(100);
  }
  void TearDown() override {
    char chunk[65536];
    while (!converter_.waitForWorker(1)) (void)!read(reader_, chunk, sizeof chunk);
    setStopGraceMs(kStopGraceMs);
    close(reader_);
    MainWindow::TearDown();
  }
  std::string fifo() const { return scratch_.path("out.fifo"); }

  // Starts the job and returns once the pipe is full and the window has handled what the worker
  // told before: the wait may see the pipe full before it handled the last events.
  void startStalled() {
    startSingleFile(scratch_.path("big.txt"), fifo());
    waitStalled();
  }
  // Returns once the pipe is full, the worker asleep in its write (every thread but this one
  // sleeps), and the window has handled what the worker told before.
  void waitStalled() {
    const int capacity = fcntl(reader_, F_GETPIPE_SZ);
    ASSERT_TRUE(waitUntil([&] {
      int queued = 0;
      return ioctl(reader_, FIONREAD, &queued) == 0 && queued == capacity && othersAsleep();
    }));
    handleQueued();
  }

  int reader_ = -1;
};

}  // namespace halvic::testing
