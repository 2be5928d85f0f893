// The main window, driven offscreen through its controls and keys.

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
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleOptionComboBox>

namespace halvic::testing {
namespace {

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

TEST_F(MainWindow, FirstStartWithoutSettingsShowsTheDefaults) {
  loadSettings();
  run([&] {
    EXPECT_EQ(entries(window::kInputList),
              (std::vector<std::string>{"Windows 1250", "ISO - Latin 2", "PC - Latin 2",
                                        "Macintosh", "Bratři Kameničtí", "UTF-8",
                                        "rozpoznat automaticky"}));
    EXPECT_EQ(entries(window::kOutputList),
              (std::vector<std::string>{"Windows 1250", "ISO - Latin 2", "PC - Latin 2",
                                        "Macintosh", "Bratři Kameničtí", "ASCII", "UTF-8"}));
    EXPECT_EQ(text(window::kInputList), "PC - Latin 2");
    EXPECT_EQ(text(window::kOutputList), "Windows 1250");
    EXPECT_EQ(text(window::kInputEdit), "");
    EXPECT_EQ(text(window::kOutputEdit), "");
    EXPECT_TRUE(ui::isButtonChecked(win(), window::kSingleFileButton));
    EXPECT_FALSE(ui::isButtonChecked(win(), window::kDirectoryButton));
    EXPECT_FALSE(ui::isButtonChecked(win(), window::kTreeButton));
    EXPECT_EQ(text(window::kInputLabel), "Vstupní soubor");
    EXPECT_EQ(text(window::kOutputLabel), "Výstupní soubor");
    expectReadyView();
    EXPECT_EQ(focusedId(), window::kStartButton);
  });
  EXPECT_TRUE(desk.boxes.empty());
}

TEST_F(MainWindow, SavedChoicesFillTheWindowAndADirectoryModeTakesItsLabels) {
  settings.inputEncoding = kKamenicky;
  settings.outputEncoding = kAscii;
  settings.inputPath = "/data/vstup/*.txt";
  settings.outputPath = "/data/výstup";
  settings.modeControl = kTreeButton;
  run([&] {
    EXPECT_EQ(text(window::kInputList), "Bratři Kameničtí");
    EXPECT_EQ(text(window::kOutputList), "ASCII");
    EXPECT_EQ(text(window::kInputEdit), "/data/vstup/*.txt");
    EXPECT_EQ(text(window::kOutputEdit), "/data/výstup");
    EXPECT_TRUE(ui::isButtonChecked(win(), window::kTreeButton));
    EXPECT_EQ(text(window::kInputLabel), "Vstupní adresář");
    EXPECT_EQ(text(window::kOutputLabel), "Výstupní adresář");
  });
}

struct RefusedStart {
  Encoding in, out;
  const char* inputPath;
  const char* outputPath;
  const char* box;
};

TEST_F(MainWindow, EqualEncodingsOrPathsAreRefusedWithOneBox) {
  const RefusedStart cases[] = {
      {kPcLatin2, kPcLatin2, "a.txt", "b.txt",
       "Kódování vstupního a výstupního souboru se shoduje!"},
      {kPcLatin2, kWindows1250, "a.txt", "a.txt", "Vstupní a výstupní soubor se shoduje!"},
      // A field left empty has a box of its own, the input's first.
      {kPcLatin2, kWindows1250, "", "", "Není zadán vstupní soubor (adresář)!"},
      {kPcLatin2, kWindows1250, "", "b.txt", "Není zadán vstupní soubor (adresář)!"},
      {kPcLatin2, kWindows1250, "a.txt", "", "Není zadán výstupní soubor (adresář)!"},
      {kPcLatin2, kPcLatin2, "", "", "Kódování vstupního a výstupního souboru se shoduje!"},
      {kIsoLatin2, kIsoLatin2, "same", "same",
       "Kódování vstupního a výstupního souboru se shoduje!"},
  };
  run([&] {
    for (const RefusedStart& c : cases) {
      SCOPED_TRACE(c.box);
      desk.boxes.clear();
      choose(window::kInputList, c.in);
      choose(window::kOutputList, c.out);
      startSingleFile(c.inputPath, c.outputPath);
      ASSERT_EQ(desk.boxes.size(), 1u);
      EXPECT_EQ(desk.boxes[0].text, c.box);
      EXPECT_EQ(desk.boxes[0].caption, "Chyba - Halvic");
      EXPECT_EQ(desk.boxes[0].icon, ui::BoxIcon::Error);
      EXPECT_FALSE(converter_.workerRunning());
      expectReadyView();
    }
  });
}

TEST_F(MainWindow, PathsDifferingInLetterCaseMakeAJobThatEndsFinished) {
  const std::string input = scratch_.path("dopis.txt");
  const std::string output = scratch_.path("DOPIS.txt");
  writeFile(input, sample::encoded(sample::kCzechText, kPcLatin2));
  run([&] {
    startSingleFile(input, output);
    EXPECT_EQ(runState(), window::RunState::Running);
    ASSERT_TRUE(waitUntil([] { return runState() == window::RunState::Finished; }));
    EXPECT_EQ(caption(), kFinished);
    EXPECT_EQ(text(window::kStartButton), "Spustit");
    EXPECT_FALSE(ui::isItemEnabled(win(), window::kStopButton));
    EXPECT_EQ(text(window::kPercentField), "0");
    EXPECT_EQ(text(window::kCurrentFileField), "");
  });
  EXPECT_TRUE(desk.boxes.empty());
  EXPECT_EQ(readFile(output), sample::encoded(sample::kCzechText, kWindows1250));
}

// The worker never waits on the window: a whole tree is converted while the window thread
// handles nothing, and the window then shows the job as done.
TEST_F(MainWindow, ATreeJobRunsToItsEndWhileTheWindowHandlesNothing) {
  const std::string bytes = sample::encoded(sample::kCzechText, kPcLatin2);
  for (int i = 0; i < 60; ++i)
    writeFile(scratch_.path("src/d" + std::to_string(i % 6) + "/" + std::to_string(i) + ".txt"),
              bytes);
  run([&] {
    click(window::kTreeButton);
    typeInto(window::kInputEdit, scratch_.path("src"));
    typeInto(window::kOutputEdit, scratch_.path("out"));
    click(window::kStartButton);
    ASSERT_EQ(runState(), window::RunState::Running);
    EXPECT_TRUE(converter_.waitForWorker(20000));
    EXPECT_EQ(runState(), window::RunState::Running);
    ASSERT_TRUE(waitUntil([] { return runState() == window::RunState::Finished; }));
    EXPECT_EQ(caption(), kFinished);
    EXPECT_EQ(text(window::kCurrentFileField), "");
  });
  EXPECT_TRUE(desk.boxes.empty());
  EXPECT_EQ(readFile(scratch_.path("out/d5/59.txt")),
            sample::encoded(sample::kCzechText, kWindows1250));
}

// A directory or tree job shows the whole job in the bar, the field and the caption, from
// the size its first walk found (the line says so meanwhile); a file's end moves nothing back.
// What the worker itself tells is kept from the window, so that the events sent here are the
// only ones it shows, however far the worker gets meanwhile.
TEST_F(MainWindow, ADirectoryJobShowsTheWholeJobsProgress) {
  const std::string input = bigInput();
  run([&] {
    JobReceiver unheard = window::jobWindow(win());
    unheard.receive = [](void*, JobEvent&&) {};
    converter_.setWindow(unheard);
    click(window::kTreeButton);
    typeInto(window::kInputEdit, input.substr(0, input.rfind('/')) + "/*.txt");
    typeInto(window::kOutputEdit, scratch_.path("tree-out"));
    click(window::kStartButton);
    click(window::kStartButton);  // pause
    settle();
    ASSERT_EQ(runState(), window::RunState::Paused);
    EXPECT_EQ(text(window::kPercentField), "0");
    EXPECT_EQ(text(window::kCurrentFileField), "");
    auto fileBytes = [](std::uint64_t bytes) {
      JobEvent event;
      event.kind = JobEvent::Progress;
      event.percent = 100;
      event.fileBytes = bytes;
      sendJobEvent(std::move(event));
      settle();
    };
    sendKind(JobEvent::Measuring);
    settle();
    EXPECT_EQ(text(window::kCurrentFileField), "Zjišťuje se, kolik souborů a dat se převede…");
    JobEvent measured;
    measured.kind = JobEvent::Measured;
    measured.jobBytes = 1000;
    sendJobEvent(std::move(measured));
    sendKind(JobEvent::CurrentFile, "/data/a.txt");
    fileBytes(250);
    EXPECT_EQ(text(window::kPercentField), "25");
    EXPECT_EQ(caption().substr(0, 6), " 25 % ");
    EXPECT_EQ(qobject_cast<QProgressBar*>(control(window::kProgressBar))->value(), 25);
    EXPECT_EQ(text(window::kCurrentFileField), "/data/a.txt");
    sendKind(JobEvent::ResetProgress);
    settle();
    EXPECT_EQ(text(window::kPercentField), "25");
    EXPECT_EQ(text(window::kCurrentFileField), "");
    sendKind(JobEvent::CurrentFile, "/data/b.txt");
    fileBytes(500);
    EXPECT_EQ(text(window::kPercentField), "75");
    fileBytes(900);  // a file that grew: the job at most at 100
    EXPECT_EQ(text(window::kPercentField), "100");
    EXPECT_EQ(caption().substr(0, 6), "100 % ");
    click(window::kStopButton);
  });
}

// Holds the worker after each file of a job, once the window has been told of its end, until
// the test lets it go on: the window then shows every file's step however fast the worker is.
struct FileByFile {
  JobReceiver window;
  std::mutex mutex;
  std::condition_variable changed;
  int ended = 0;    // files whose end the window has been sent
  int let = 0;      // files the worker may go past
  bool free = false;

  JobReceiver receiver() {
    JobReceiver r = window;
    r.context = this;
    r.receive = [](void* context, JobEvent&& event) {
      auto* self = static_cast<FileByFile*>(context);
      const bool fileEnd = event.kind == JobEvent::ResetProgress;
      self->window.receive(self->window.context, std::move(event));
      if (!fileEnd) return;
      std::unique_lock lock(self->mutex);
      ++self->ended;
      self->changed.notify_all();
      self->changed.wait(lock, [&] { return self->free || self->let >= self->ended; });
    };
    return r;
  }
  int filesEnded() {
    std::lock_guard lock(mutex);
    return ended;
  }
  void letGo(bool all = false) {
    std::lock_guard lock(mutex);
    ++let;
    free = free || all;
    changed.notify_all();
  }
};

// The same through a real tree: what the field shows only grows while the files go by.
TEST_F(MainWindow, ATreeJobsProgressOnlyGrows) {
  const std::string bytes = std::string(2'500'000, 'x');
  constexpr int kFiles = 12;
  for (int i = 0; i < kFiles; ++i)
    writeFile(scratch_.path("src/d" + std::to_string(i % 3) + "/" + std::to_string(i) + ".txt"),
              bytes);
  std::vector<int> seen;
  FileByFile held;
  run([&] {
    held.window = window::jobWindow(win());
    converter_.setWindow(held.receiver());
    click(window::kTreeButton);
    typeInto(window::kInputEdit, scratch_.path("src"));
    typeInto(window::kOutputEdit, scratch_.path("out"));
    click(window::kStartButton);
    // Looked at after every pass of the window over its events, until the job is done; each
    // file's end is waited for, and shown, before the worker goes on.
    for (int file = 0; file < kFiles; ++file) {
      const int expected = (file + 1) * 100 / kFiles;
      const bool shown = waitUntil([&] {
        QCoreApplication::processEvents();
        seen.push_back(std::stoi(text(window::kPercentField)));
        return held.filesEnded() > file && seen.back() == expected;
      });
      EXPECT_TRUE(shown) << "file " << file << " showed " << seen.back();
      if (!shown) break;
      held.letGo();
    }
    held.letGo(true);
    ASSERT_TRUE(waitUntil([] { return runState() == window::RunState::Finished; }));
  });
  EXPECT_TRUE(converter_.waitForWorker(20000));
  converter_.setWindow(JobReceiver{});  // `held` is gone after the test
  EXPECT_TRUE(desk.boxes.empty());
  // Until the end, which puts the field back at 0.
  while (!seen.empty() && seen.back() == 0) seen.pop_back();
  EXPECT_GE(std::set<int>(seen.begin(), seen.end()).size(), 3u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_LE(seen.back(), 100);
}

TEST_F(MainWindow, CaptionFollowsTheJobThroughPauseAndEnd) {
  const std::string input = heldInput();
  run([&] {
    startSingleFile(input, scratch_.path("out.txt"));
    EXPECT_EQ(caption(), std::string("  0 % ") + kRunning);
    EXPECT_EQ(text(window::kStartButton), "Pozastavit");
    EXPECT_TRUE(ui::isItemEnabled(win(), window::kStopButton));

    click(window::kStartButton);  // pause
    EXPECT_EQ(runState(), window::RunState::Paused);
    EXPECT_EQ(caption(), std::string("  0 % ") + kPausedText);
    EXPECT_EQ(text(window::kStartButton), "Pokračovat");
    settle();  // progress posted before the pause still arrives

    sendProgress(45);
    settle();
    EXPECT_EQ(caption(), std::string(" 45 % ") + kPausedText);
    EXPECT_EQ(text(window::kPercentField), "45");
    sendProgress(7);
    settle();
    EXPECT_EQ(caption(), std::string("  7 % ") + kPausedText);

    click(window::kStartButton);  // continue
    EXPECT_EQ(runState(), window::RunState::Running);
    EXPECT_EQ(caption(), std::string("  7 % ") + kRunning);
    EXPECT_EQ(text(window::kStartButton), "Pozastavit");
    releaseInput();
    ASSERT_TRUE(waitUntil([] { return runState() == window::RunState::Finished; }));
    EXPECT_EQ(caption(), kFinished);
  });
  EXPECT_TRUE(desk.boxes.empty());
  EXPECT_EQ(readFile(scratch_.path("out.txt")).size(), fed_.size());
}

// An input without a size (a FIFO, a device) tells its bytes with no percentage: the field,
// the bar and the caption stay as they were.
TEST_F(MainWindow, ProgressWithoutAPercentageLeavesThePercentageAsItWas) {
  const std::string input = heldInput();
  run([&] {
    startSingleFile(input, scratch_.path("out.txt"));
    click(window::kStartButton);  // pause
    ASSERT_EQ(runState(), window::RunState::Paused);
    settle();
    sendProgress(45);
    settle();
    JobEvent event;
    event.kind = JobEvent::Progress;
    event.percent = kNoPercent;
    event.fileBytes = 123'456;
    sendJobEvent(std::move(event));
    settle();
    EXPECT_EQ(text(window::kPercentField), "45");
    EXPECT_EQ(qobject_cast<QProgressBar*>(control(window::kProgressBar))->value(), 45);
    EXPECT_EQ(caption(), std::string(" 45 % ") + kPausedText);
    click(window::kStopButton);
  });
}

TEST_F(MainWindow, StornoWhilePausedIsReadyAtOnceAndLateProgressLeavesTheCaption) {
  const std::string input = heldInput();
  run([&] {
    startSingleFile(input, scratch_.path("out.txt"));
    click(window::kStartButton);  // pause
    // A progress still queued when "Storno" is pressed must not write over the caption.
    sendProgress(45);
    click(window::kStopButton);
    expectReadyView();
    EXPECT_TRUE(workerEnded());
    settle();
    expectReadyView();
    EXPECT_EQ(converter_.lastResult(), StepResult::Stopped);
  });
  EXPECT_TRUE(desk.boxes.empty());
  EXPECT_LT(readFile(scratch_.path("out.txt")).size(), fed_.size());
}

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
    const int capacity = fcntl(reader_, F_GETPIPE_SZ);
    ASSERT_TRUE(waitUntil([&] {
      int queued = 0;
      return ioctl(reader_, FIONREAD, &queued) == 0 && queued == capacity;
    }));
    settle();
  }

  int reader_ = -1;
};

// "Storno" puts the window at rest at once; a start right after it waits for the stopped worker
// to end with the window still handling its events, and then runs the new job alone.
TEST_F(StalledOutput, StornoIsReadyAtOnceAndANewStartWaitsForTheWorkerWithoutFreezing) {
  bool handledDuringStart = false;
  run([&] {
    startStalled();
    click(window::kStopButton);
    expectReadyView();

    bool starting = true;
    QTimer::singleShot(0, [&] { handledDuringStart = starting; });
    startSingleFile(scratch_.path("small.txt"), scratch_.path("small-out.txt"));
    starting = false;
    ASSERT_TRUE(waitUntil([] { return runState() == window::RunState::Finished; }, 10000));
  });
  EXPECT_TRUE(handledDuringStart);
  EXPECT_TRUE(desk.boxes.empty()) << desk.boxes[0].text;
  EXPECT_EQ(readFile(scratch_.path("small-out.txt")),
            sample::encoded(sample::kCzechText, kWindows1250));
}

// The window closed while a start waits for the stopped worker: the start gives up, and the
// window ends as it was asked to.
TEST_F(StalledOutput, ClosingWhileAStartWaitsStartsNothing) {
  run([&] {
    startStalled();
    click(window::kStopButton);
    QTimer::singleShot(0, [] { click(window::kCloseButton); });
    startSingleFile(scratch_.path("small.txt"), scratch_.path("small-out.txt"));
    EXPECT_EQ(win(), nullptr);
  });
  EXPECT_TRUE(converter_.waitForWorker(10000));
  EXPECT_EQ(converter_.lastResult(), StepResult::Stopped);
  EXPECT_TRUE(desk.boxes.empty());
  EXPECT_FALSE(std::filesystem::exists(scratch_.path("small-out.txt")));
}

// Each file's encoding found: the current-file line names it after the path while the job
// runs (here held by an output that takes no more).
TEST_F(StalledOutput, TheCurrentFileLineShowsTheEncodingFound) {
  settings.inputEncoding = kAutoDetect;
  run([&] {
    EXPECT_EQ(text(window::kInputList), "rozpoznat automaticky");
    startStalled();
    EXPECT_EQ(text(window::kCurrentFileField), scratch_.path("big.txt") + " (PC - Latin 2)");
    click(window::kStopButton);
    expectReadyView();
  });
  EXPECT_TRUE(desk.boxes.empty());
}

// A path too long for the line loses its middle; its start, its file name and the encoding
// found always show.
TEST_F(StalledOutput, ALongPathIsShortenedInItsMiddleAndTheEncodingShows) {
  settings.inputEncoding = kAutoDetect;
  const std::string deep = scratch_.path("archiv/1995/korespondence s úřady a institucemi/"
                                         "odeslané dopisy, první pololetí/dopis pánovi.txt");
  std::filesystem::create_directories(std::filesystem::path(deep).parent_path());
  std::filesystem::copy_file(scratch_.path("big.txt"), deep);
  run([&] {
    startSingleFile(deep, fifo());
    const int capacity = fcntl(reader_, F_GETPIPE_SZ);
    ASSERT_TRUE(waitUntil([&] {
      int queued = 0;
      return ioctl(reader_, FIONREAD, &queued) == 0 && queued == capacity;
    }));
    settle();
    const std::string line = text(window::kCurrentFileField);
    EXPECT_TRUE(line.starts_with(scratch_.path("")) &&
                line.ends_with("dopis pánovi.txt (PC - Latin 2)"))
        << line;
    EXPECT_NE(line.find("…"), std::string::npos) << line;
    EXPECT_LE(ui::textWidth(win(), window::kCurrentFileField, line),
              ui::textRoom(win(), window::kCurrentFileField));
    click(window::kStopButton);
  });
}

// The letter a text marks as its accelerator, lower-cased; 0 for none.
char acceleratorOf(const QString& text) {
  const std::string bytes = ui::fromQt(text);
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] != '&') continue;
    if (bytes[i + 1] == '&') {
      ++i;
      continue;
    }
    return static_cast<char>(std::tolower(static_cast<unsigned char>(bytes[i + 1])));
  }
  return 0;
}

// Every button and every label that names a control has a letter of its own, in every state
// the window shows; each takes the user where its control is, or presses it.
TEST_F(StalledOutput, EveryLabelAndButtonHasItsOwnAcceleratorThatActs) {
  auto letters = [] {
    std::map<char, std::string> seen;
    for (QWidget* w : ui::dialogWidget(win())->findChildren<QWidget*>()) {
      QString shown;
      if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        shown = button->text();
        if (shown == QStringLiteral("...")) continue;  // the browse buttons: no letter to mark
      } else if (auto* label = qobject_cast<QLabel*>(w); label && label->buddy()) {
        shown = label->text();
      } else {
        continue;
      }
      const char letter = acceleratorOf(shown);
      EXPECT_NE(letter, 0) << ui::fromQt(shown) << " has no accelerator";
      EXPECT_FALSE(seen.contains(letter)) << ui::fromQt(shown) << " and " << seen[letter];
      seen[letter] = ui::fromQt(shown);
    }
    return seen.size();
  };
  // A button's accelerator presses it as a click seen pressed for a moment: what it does is
  // waited for.
  auto alt = [](Qt::Key key, const std::function<bool()>& acted) {
    QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
    EXPECT_TRUE(waitUntil(acted)) << QTest::toString(key) << " did nothing";
  };
  auto state = [](window::RunState expected) {
    return [expected] { return runState() == expected; };
  };
  run([&] {
    EXPECT_EQ(letters(), 12u);  // four labels, five buttons with a text, three mode buttons
    const std::pair<Qt::Key, int> focusing[] = {{Qt::Key_V, window::kInputEdit},
                                                {Qt::Key_T, window::kOutputEdit},
                                                {Qt::Key_D, window::kInputList},
                                                {Qt::Key_U, window::kOutputList}};
    for (const auto& [key, id] : focusing) {
      alt(key, [id] { return focusedId() == id; });
      EXPECT_EQ(focusedId(), id) << QTest::toString(key);
    }
    // Also from a list, which takes letters of its own to choose an entry.
    alt(Qt::Key_R, [] { return ui::isButtonChecked(win(), window::kTreeButton); });
    EXPECT_TRUE(ui::isButtonChecked(win(), window::kTreeButton));
    EXPECT_EQ(text(window::kInputLabel), "Vstupní adresář");
    alt(Qt::Key_C, [] { return ui::isButtonChecked(win(), window::kDirectoryButton); });
    EXPECT_TRUE(ui::isButtonChecked(win(), window::kDirectoryButton));
    alt(Qt::Key_J, [] { return ui::isButtonChecked(win(), window::kSingleFileButton); });
    EXPECT_TRUE(ui::isButtonChecked(win(), window::kSingleFileButton));
    EXPECT_EQ(text(window::kInputLabel), "Vstupní soubor");
    alt(Qt::Key_N, [] { return !desk.boxes.empty(); });
    ASSERT_EQ(desk.boxes.size(), 1u);
    EXPECT_EQ(desk.boxes[0].caption, "Info - Halvic");
    alt(Qt::Key_W, [] { return !desk.addresses.empty(); });
    EXPECT_EQ(desk.addresses.size(), 1u);

    // Spustit, then in the job Pozastavit and Pokračovat, and Storno.
    // Into a pipe nobody reads, so that the job stays running.
    typeInto(window::kInputEdit, scratch_.path("big.txt"));
    typeInto(window::kOutputEdit, fifo());
    alt(Qt::Key_S, state(window::RunState::Running));
    ASSERT_EQ(runState(), window::RunState::Running);
    EXPECT_EQ(letters(), 12u);
    alt(Qt::Key_P, state(window::RunState::Paused));
    EXPECT_EQ(runState(), window::RunState::Paused);
    EXPECT_EQ(letters(), 12u);
    alt(Qt::Key_P, state(window::RunState::Running));
    EXPECT_EQ(runState(), window::RunState::Running);
    alt(Qt::Key_O, state(window::RunState::Ready));
    EXPECT_EQ(runState(), window::RunState::Ready);

    alt(Qt::Key_K, [] { return win() == nullptr; });
    EXPECT_EQ(win(), nullptr);
  });
}

TEST_F(MainWindow, TheEndOfAStoppedJobThatReachesItIsShownAsUsual) {
  run([&] {
    sendDone();
    settle();
    EXPECT_EQ(runState(), window::RunState::Finished);
    EXPECT_EQ(caption(), kFinished);
  });
}

TEST_F(MainWindow, AJobEndStillQueuedFromBeforeAStartDoesNotEndTheNewJob) {
  const std::string input = heldInput();
  run([&] {
    // Queued ahead of the start, as the end of a stopped job that reached it would be.
    sendDone();
    sendError(JobError::WriteFailed, 28);
    startSingleFile(input, scratch_.path("out.txt"));
    click(window::kStartButton);  // pause, so that the job cannot end meanwhile
    settle();
    EXPECT_EQ(runState(), window::RunState::Paused);
    EXPECT_TRUE(desk.boxes.empty());
    click(window::kStartButton);
    releaseInput();
    ASSERT_TRUE(waitUntil([] { return runState() == window::RunState::Finished; }));
  });
  EXPECT_TRUE(desk.boxes.empty());
}

struct FailingJob {
  const char* name;
  std::int32_t mode;
  std::string input, output;  // relative to the scratch directory unless absolute
  const char* box;
  std::string details;  // what follows the box's own text; %S is the scratch directory
};

// Each box keeps its text and names what failed, which side it is and the system's reason.
TEST_F(MainWindow, EachJobErrorShowsItsBoxNamingTheFileAndTheReason) {
  writeFile(scratch_.path("in/a.txt"), "abc");
  std::filesystem::create_directories(scratch_.path("locked"));
  ::chmod(scratch_.path("locked").c_str(), 0555);
  const std::string tooLong = "/" + std::string(5000, 'd') + ".txt";
  const std::vector<FailingJob> cases = {
      {"full disk", kSingleFileButton, "in/a.txt", "/dev/full", "Chyba při psaní do souboru!",
       "Výstupní soubor: /dev/full\nDůvod: na disku není volné místo."},
      {"open input", kSingleFileButton, "missing.txt", "out5.txt",
       "Nepodařilo se otevřít vstupní soubor!",
       "Vstupní soubor: %S/missing.txt\nDůvod: neexistuje."},
      {"output in a missing directory", kSingleFileButton, "in/a.txt", "nowhere/out6.txt",
       "Nepodařilo se otevřít výstupní soubor!",
       "Výstupní soubor: %S/nowhere/out6.txt\nDůvod: adresář, do kterého má soubor přijít, "
       "neexistuje."},
      {"the input under another spelling", kSingleFileButton, "in/a.txt", "in/./a.txt",
       "Nepodařilo se otevřít výstupní soubor!",
       "Výstupní soubor: %S/in/./a.txt\nDůvod: soubor je právě otevřen jako vstup (této nebo "
       "jiné konverze)."},
      {"output two levels deep", kDirectoryButton, "in", "nowhere/deeper",
       "Při konverzi nastala chyba!",
       "Výstupní adresář: %S/nowhere/deeper/\nDůvod: adresář nad ním neexistuje (vytvoří se jen "
       "jedna úroveň)."},
      {"missing input directory", kTreeButton, "gone/*.txt", "out9", "Při konverzi nastala chyba!",
       "Vstupní adresář: %S/gone/\nDůvod: neexistuje."},
      {"a file given in directory mode", kDirectoryButton, "in/a.txt", "out10",
       "Při konverzi nastala chyba!",
       "Vstupní adresář: %S/in/a.txt/\nDůvod: není to adresář (jeden soubor převádí volba „jen "
       "tento soubor“)."},
      {"input over the path limit", kSingleFileButton, tooLong, "out8.txt",
       "Nepodařilo se otevřít vstupní soubor!",
       "Vstupní soubor: " + tooLong + "\nDůvod: cesta je příliš dlouhá."},
      {"a control character in the name", kSingleFileButton, "in/\x1B[2Jx\ny.txt", "out11.txt",
       "Nepodařilo se otevřít vstupní soubor!",
       "Vstupní soubor: %S/in/\\x1B[2Jx\\x0Ay.txt\nDůvod: neexistuje."},
  };
  std::vector<FailingJob> all = cases;
  // Permissions hold nobody back who runs as root.
  if (::geteuid() != 0)
    all.push_back({"read-only folder", kSingleFileButton, "in/a.txt", "locked/out.txt",
                   "Nepodařilo se otevřít výstupní soubor!",
                   "Výstupní soubor: %S/locked/out.txt\nDůvod: chybí oprávnění."});
  auto place = [&](const std::string& p) { return p[0] == '/' ? p : scratch_.path(p); };
  auto filled = [&](std::string details) {
    for (std::size_t at; (at = details.find("%S")) != std::string::npos;)
      details.replace(at, 2, scratch_.root().string());
    return details;
  };
  run([&] {
    for (const FailingJob& c : all) {
      SCOPED_TRACE(c.name);
      desk.boxes.clear();
      click(c.mode);
      startSingleFile(place(c.input), place(c.output));
      ASSERT_TRUE(waitUntil([] { return !desk.boxes.empty(); }));
      ASSERT_TRUE(workerEnded());
      settle();
      ASSERT_EQ(desk.boxes.size(), 1u);
      EXPECT_EQ(desk.boxes[0].text, std::string(c.box) + "\n\n" + filled(c.details));
      EXPECT_EQ(desk.boxes[0].caption, "Chyba - Halvic");
      expectReadyView();
      // The whole text went to the job: nothing was cut on the way.
      EXPECT_EQ(settings.inputPath, place(c.input));
    }
  });
  ::chmod(scratch_.path("locked").c_str(), 0755);
  EXPECT_FALSE(std::filesystem::exists(scratch_.path("out5.txt")));
  EXPECT_EQ(readFile(scratch_.path("in/a.txt")), "abc");
}

// A directory or tree job that finds nothing to convert says so instead of a bare "Hotovo".
TEST_F(MainWindow, APatternThatMatchesNothingIsToldInAnInformationBox) {
  writeFile(scratch_.path("in/a.txt"), "abc");
  writeFile(scratch_.path("in/sub/b.txt"), "abc");
  struct Case {
    std::int32_t mode;
    std::string input;
    std::string box;  // empty: none
  };
  const std::string dir = scratch_.path("in/");
  const Case cases[] = {
      {kDirectoryButton, scratch_.path("in/*.htm"),
       "V adresáři " + dir + " není žádný soubor, který odpovídá vzoru „*.htm“. Nic nebylo "
       "převedeno."},
      {kTreeButton, scratch_.path("in/*.htm"),
       "V adresáři " + dir + " ani v jeho podadresářích není žádný soubor, který odpovídá vzoru "
       "„*.htm“. Nic nebylo převedeno."},
      {kTreeButton, scratch_.path("in/*.txt"), ""},
  };
  run([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.input);
      desk.boxes.clear();
      click(c.mode);
      std::filesystem::remove_all(scratch_.path("out"));
      startSingleFile(c.input, scratch_.path("out"));
      ASSERT_TRUE(waitUntil([] { return runState() == window::RunState::Finished; }));
      settle();
      EXPECT_EQ(caption(), kFinished);
      if (c.box.empty()) {
        EXPECT_TRUE(desk.boxes.empty());
      } else {
        ASSERT_EQ(desk.boxes.size(), 1u);
        EXPECT_EQ(desk.boxes[0].text, c.box);
        EXPECT_EQ(desk.boxes[0].caption, "Info - Halvic");
        EXPECT_EQ(desk.boxes[0].icon, ui::BoxIcon::Information);
      }
    }
  });
}

// A read failure cannot be had from a healthy file system, and codes without a text are never
// posted by a job: these come by hand while a held job runs.
TEST_F(MainWindow, PostedErrorCodesShowTheirBoxOrNoneAndEndTheJobView) {
  const std::string input = heldInput();
  const std::pair<int, const char*> cases[] = {
      {static_cast<int>(JobError::ReadFailed),
       "Chyba při čtení ze souboru!\n\nDůvod: chyba zařízení při čtení nebo zápisu."},
      {0, nullptr},
      {2, nullptr},
      {9, nullptr}};
  run([&] {
    for (const auto& [code, box] : cases) {
      SCOPED_TRACE(code);
      desk.boxes.clear();
      startSingleFile(input, scratch_.path("out.txt"));
      click(window::kStartButton);  // pause
      ASSERT_EQ(runState(), window::RunState::Paused);
      sendError(JobError(code), EIO);
      settle();
      if (box) {
        ASSERT_EQ(desk.boxes.size(), 1u);
        EXPECT_EQ(desk.boxes[0].text, box);
      } else {
        EXPECT_TRUE(desk.boxes.empty());
      }
      expectReadyView();
      converter_.requestStop();  // the held worker, which posted nothing itself
      ASSERT_TRUE(workerEnded());
    }
  });
}

TEST_F(MainWindow, ModeButtonsCheckOneAndSwitchTheLabels) {
  struct Step {
    int button;
    const char* inputLabel;
    const char* outputLabel;
  };
  const Step steps[] = {
      {window::kDirectoryButton, "Vstupní adresář", "Výstupní adresář"},
      {window::kTreeButton, "Vstupní adresář", "Výstupní adresář"},
      {window::kSingleFileButton, "Vstupní soubor", "Výstupní soubor"},
      {window::kTreeButton, "Vstupní adresář", "Výstupní adresář"},
      {window::kDirectoryButton, "Vstupní adresář", "Výstupní adresář"},
  };
  run([&] {
    for (const Step& s : steps) {
      SCOPED_TRACE(s.button);
      click(s.button);
      EXPECT_EQ(text(window::kInputLabel), s.inputLabel);
      EXPECT_EQ(text(window::kOutputLabel), s.outputLabel);
      for (int b : {window::kSingleFileButton, window::kDirectoryButton, window::kTreeButton}) {
        EXPECT_EQ(ui::isButtonChecked(win(), b), b == s.button) << b;
      }
      EXPECT_EQ(settings.modeControl, s.button);
    }
  });
  EXPECT_EQ(settings.modeControl, kDirectoryButton);
}

// Each dialog starts from its field as typed and keeps the filter chosen; a single file's
// output is a save dialog; the directory modes pick folders and keep the input's pattern.
TEST_F(MainWindow, BrowseStartsFromTheFieldPicksWhatTheModeNeedsAndKeepsTheFilter) {
  settings.inputPath = "/held/vstup.txt";
  settings.outputPath = "/held/vystup.txt";
  struct Seen {
    std::string path, title;
    bool pathMustExist;
    int filterIndex;
    std::size_t filters;
    ui::BrowseRecord::Pick pick;
  };
  std::vector<Seen> seen;
  auto answer = [&](const char* chosen, bool confirm) {
    desk.browse = [&seen, chosen, confirm](ui::BrowseRecord& record, std::string& path) {
      seen.push_back({path, record.title, record.pathMustExist, record.filterIndex,
                      record.filters.size(), record.pick});
      path = chosen;
      record.filterIndex = 2;
      return confirm;
    };
  };
  using Pick = ui::BrowseRecord::Pick;
  run([&] {
    typeInto(window::kInputEdit, "/typed/since.txt");
    typeInto(window::kOutputEdit, "typed out");
    answer("/chosen/dopis.txt", true);
    click(window::kBrowseInputButton);
    EXPECT_EQ(text(window::kInputEdit), "/chosen/dopis.txt");
    EXPECT_EQ(settings.inputPath, "/chosen/dopis.txt");

    answer("/not/taken", false);
    click(window::kBrowseOutputButton);
    EXPECT_EQ(text(window::kOutputEdit), "typed out");
    EXPECT_EQ(settings.outputPath, "/held/vystup.txt");

    click(window::kTreeButton);
    typeInto(window::kInputEdit, "/data/dopisy/*.txt");
    answer("/data/jine", true);
    click(window::kBrowseInputButton);
    EXPECT_EQ(text(window::kInputEdit), "/data/jine/*.txt");
    answer("/data/vystup", true);
    click(window::kBrowseOutputButton);
    EXPECT_EQ(text(window::kOutputEdit), "/data/vystup");
  });
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].path, "/typed/since.txt");
  EXPECT_EQ(seen[0].title, "Výběr vstupního souboru (adresáře)");
  EXPECT_TRUE(seen[0].pathMustExist);
  EXPECT_EQ(seen[0].filterIndex, 1);
  EXPECT_EQ(seen[0].filters, 3u);
  EXPECT_EQ(seen[0].pick, Pick::OpenFile);
  EXPECT_EQ(seen[1].path, "typed out");
  EXPECT_EQ(seen[1].title, "Výběr výstupního souboru (adresáře)");
  EXPECT_FALSE(seen[1].pathMustExist);
  EXPECT_EQ(seen[1].filterIndex, 2);
  EXPECT_EQ(seen[1].pick, Pick::SaveFile);
  EXPECT_EQ(seen[2].path, "/data/dopisy/");
  EXPECT_EQ(seen[2].pick, Pick::Folder);
  EXPECT_EQ(seen[3].path, "typed out");
  EXPECT_EQ(seen[3].pick, Pick::Folder);
  EXPECT_TRUE(desk.boxes.empty());
}

TEST_F(MainWindow, HelpAndWebButtons) {
  const std::string help = res::text(23);
  run([&] {
    click(window::kHelpButton);
    ASSERT_EQ(desk.boxes.size(), 1u);
    EXPECT_EQ(desk.boxes[0].text, help);
    EXPECT_EQ(desk.boxes[0].caption, "Info - Halvic");
    EXPECT_EQ(desk.boxes[0].icon, ui::BoxIcon::Information);

    desk.boxes.clear();
    click(window::kWebButton);
    EXPECT_TRUE(desk.boxes.empty());
    desk.urlOpens = false;
    click(window::kWebButton);
    ASSERT_EQ(desk.boxes.size(), 1u);
    EXPECT_EQ(desk.boxes[0].text, "Nepodařilo se spustit webový prohlížeč!");
  });
  ASSERT_EQ(desk.addresses.size(), 2u);
  EXPECT_TRUE(desk.addresses[0].ends_with("/halvic.html")) << desk.addresses[0];
  EXPECT_TRUE(help.starts_with("Pokud zvolíte volbu \"celý adresář\"")) << help;
}

// A job's start keeps the choices it uses in the store at once; a start that is refused, and
// changes made after the start, wait for the next start or the close.
TEST_F(MainWindow, AStartedJobsChoicesAreStoredAtItsStart) {
  const std::string input = heldInput();
  run([&] {
    choose(window::kInputList, kPcLatin2);
    choose(window::kOutputList, kPcLatin2);
    startSingleFile("refused.txt", "refused.out");  // equal encodings: no job, nothing stored
    ASSERT_EQ(desk.boxes.size(), 1u);
    Settings stored;
    loadSettings(stored);
    EXPECT_EQ(stored, Settings{});

    choose(window::kOutputList, kWindows1250);
    startSingleFile(input, scratch_.path("out.txt"));
    ASSERT_EQ(runState(), window::RunState::Running);
    typeInto(window::kOutputEdit, "/later/out.txt");
    loadSettings(stored);
    EXPECT_EQ(stored.inputPath, input);
    EXPECT_EQ(stored.outputPath, scratch_.path("out.txt"));
    EXPECT_EQ(stored.inputEncoding, kPcLatin2);
    EXPECT_EQ(stored.outputEncoding, kWindows1250);
    EXPECT_EQ(stored.modeControl, kSingleFileButton);
    click(window::kStopButton);
  });
}

// A settings file too large to have been read, or a link that leads to no file of the user's,
// is left as it is; the first refused save of the run says so, the later ones do not.
TEST_F(MainWindow, ARefusedSaveOfTheSettingsIsToldOnceARun) {
  const std::string file = scratch_.path("config/Vemlor/Halvic32.conf");
  const std::string input = scratch_.path("dopis.txt");
  writeFile(input, sample::encoded(sample::kCzechText, kPcLatin2));
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string box;
  };
  const Case cases[] = {
      {"too large",
       [&] {
         writeFile(file, "[General]\nradio=2\n");
         std::filesystem::resize_file(file, 2 * 1024 * 1024);
       },
       "Nastavení nebylo uloženo: soubor " + file +
           " je větší než 1 MiB, a proto nebyl ani načten. Zůstává, jak je; po jeho odstranění "
           "se nastavení bude opět ukládat."},
      {"dangling link",
       [&] { std::filesystem::create_symlink(scratch_.path("gone.conf"), file); },
       "Nastavení nebylo uloženo: " + file +
           " není běžný soubor, který patří vám, ani odkaz na takový soubor. Zůstává, jak je."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(scratch_.path("config"));
    std::filesystem::create_directories(scratch_.path("config/Vemlor"));
    c.make();
    desk.boxes.clear();
    window::attach(&converter_, &browseRecord_, &settings);
    run([&] {
      for (int start = 0; start < 2; ++start) {
        startSingleFile(input, scratch_.path("out.txt"));
        ASSERT_TRUE(waitUntil([] { return runState() == window::RunState::Finished; }));
      }
    });
    window::saveChoices(nullptr);  // as the entry saves after the close
    ASSERT_EQ(desk.boxes.size(), 1u);
    EXPECT_EQ(desk.boxes[0].text, c.box);
    EXPECT_EQ(desk.boxes[0].caption, "Chyba - Halvic");
  }
  EXPECT_TRUE(std::filesystem::is_symlink(file));
  EXPECT_FALSE(std::filesystem::exists(scratch_.path("gone.conf")));
}

TEST_F(MainWindow, ClosingDuringAJobStopsItAndTakesTheWindowAsShown) {
  const std::string input = heldInput();
  int result = -2;
  result = run([&] {
    startSingleFile(input, scratch_.path("out.txt"));
    click(window::kStartButton);  // pause
    typeInto(window::kInputEdit, "/changed/in/*.htm");
    typeInto(window::kOutputEdit, "/changed/out");
    choose(window::kInputList, kMacintosh);
    choose(window::kOutputList, kIsoLatin2);
    click(window::kTreeButton);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(window::openWindow(), nullptr);
  EXPECT_TRUE(converter_.waitForWorker(20000));
  EXPECT_EQ(converter_.lastResult(), StepResult::Stopped);
  EXPECT_EQ(settings.inputPath, "/changed/in/*.htm");
  EXPECT_EQ(settings.outputPath, "/changed/out");
  EXPECT_EQ(settings.inputEncoding, kMacintosh);
  EXPECT_EQ(settings.outputEncoding, kIsoLatin2);
  EXPECT_EQ(settings.modeControl, kTreeButton);
  EXPECT_TRUE(desk.boxes.empty());
}

TEST_F(MainWindow, JobMessagesStillQueuedWhenTheWindowClosesAreNotHandled) {
  run([&] {
    // "Konec" and a job's end handled in one pass over the queue: the window closes first.
    QMetaObject::invokeMethod(
        ui::dialogWidget(win()), [] { click(window::kCloseButton); }, Qt::QueuedConnection);
    sendError(JobError::OpenOutputFailed, 13);
    sendDone();
    EXPECT_TRUE(waitUntil([] { return win() == nullptr; }));
    settle();
  });
  EXPECT_TRUE(desk.boxes.empty());
  EXPECT_EQ(runState(), window::RunState::Ready);
}

TEST_F(MainWindow, TabVisitsTheLayoutsOrderAndTakesInStornoOnceEnabled) {
  // The mode buttons are one stop: the checked one.
  const std::vector<int> idle = {1003, 1000, 1001, 1011, 1005, 1007,
                                 1008, 1009, 103,  1006, 1023, 1003};
  const std::vector<int> running = {1002, 1003, 1000, 1001, 1011, 1005, 1007,
                                    1008, 1009, 103,  1006, 1023, 1002};
  const std::string input = heldInput();
  run([&] {
    std::vector<int> visited = {focusedId()};
    for (std::size_t i = 1; i < idle.size(); ++i) {
      press(Qt::Key_Tab);
      visited.push_back(focusedId());
    }
    EXPECT_EQ(visited, idle);

    startSingleFile(input, scratch_.path("out.txt"));
    click(window::kStartButton);  // pause
    ui::setFocusItem(win(), window::kStopButton);
    visited = {focusedId()};
    for (std::size_t i = 1; i < running.size(); ++i) {
      press(Qt::Key_Tab);
      visited.push_back(focusedId());
    }
    EXPECT_EQ(visited, running);
  });
}

// The mode buttons are one stop of the tab order, the checked one; the arrows move within the
// group and choose as they go.
TEST_F(MainWindow, TabReachesTheCheckedModeButtonAndTheArrowsChoose) {
  settings.modeControl = kDirectoryButton;
  run([&] {
    ui::setFocusItem(win(), window::kOutputEdit);
    press(Qt::Key_Tab);
    EXPECT_EQ(focusedId(), window::kDirectoryButton);
    press(Qt::Key_Down);
    EXPECT_EQ(focusedId(), window::kTreeButton);
    EXPECT_TRUE(ui::isButtonChecked(win(), window::kTreeButton));
    EXPECT_EQ(settings.modeControl, kTreeButton);
    press(Qt::Key_Up);
    press(Qt::Key_Up);
    EXPECT_EQ(focusedId(), window::kSingleFileButton);
    EXPECT_TRUE(ui::isButtonChecked(win(), window::kSingleFileButton));
    EXPECT_EQ(text(window::kOutputLabel), "Výstupní soubor");
    press(Qt::Key_Tab);
    EXPECT_EQ(focusedId(), window::kInputList);
    press(Qt::Key_Backtab);
    EXPECT_EQ(focusedId(), window::kSingleFileButton);
    press(Qt::Key_Backtab);
    EXPECT_EQ(focusedId(), window::kOutputEdit);
  });
}

// A button with the focus is drawn otherwise than without it, the default one included.
TEST_F(MainWindow, EveryButtonShowsWhenItHasTheFocus) {
  run([&] {
    for (const int id : {window::kStartButton, window::kCloseButton, window::kHelpButton,
                         window::kBrowseInputButton, window::kTreeButton}) {
      SCOPED_TRACE(id);
      ui::setFocusItem(win(), window::kInputEdit);
      const QImage without = control(id)->grab().toImage();
      ui::setFocusItem(win(), id);
      ASSERT_EQ(focusedId(), id);
      const QImage with = control(id)->grab().toImage();
      EXPECT_NE(with, without);
    }
  });
}

TEST_F(MainWindow, EnterEscapeAndF1) {
  run([&] {
    // Enter on "Spustit", the focus at open: the empty input is refused.
    press(Qt::Key_Return);
    ASSERT_EQ(desk.boxes.size(), 1u);
    EXPECT_EQ(desk.boxes[0].text, "Není zadán vstupní soubor (adresář)!");

    // Enter on another push button presses that one.
    desk.boxes.clear();
    ui::setFocusItem(win(), window::kHelpButton);
    press(Qt::Key_Return);
    ASSERT_EQ(desk.boxes.size(), 1u);
    EXPECT_EQ(desk.boxes[0].caption, "Info - Halvic");

    desk.boxes.clear();
    ui::setFocusItem(win(), window::kInputEdit);
    press(Qt::Key_Escape);
    settle();
    EXPECT_NE(win(), nullptr);
    EXPECT_TRUE(ui::dialogWidget(win())->isVisible());
    EXPECT_TRUE(desk.boxes.empty());
    expectReadyView();

    press(Qt::Key_F1);
    ASSERT_EQ(desk.boxes.size(), 1u);
    EXPECT_EQ(desk.boxes[0].text, res::text(23));
    EXPECT_EQ(desk.boxes[0].caption, "Info - Halvic");
  });
}


// ---- UTF-8 ----------------------------------------------------------------------------------

constexpr int kUtf8InInputList = 5;   // after the five single-byte inputs
constexpr int kUtf8InOutputList = 6;  // after ASCII

TEST_F(MainWindow, Utf8IsTheLastEntryOfBothListsAndConvertsEachWay) {
  const std::string letter(sample::kCzechText);
  writeFile(scratch_.path("stary.txt"), sample::encoded(letter, kPcLatin2));
  run([&] {
    choose(window::kOutputList, kUtf8InOutputList);
    EXPECT_EQ(text(window::kOutputList), "UTF-8");
    startSingleFile(scratch_.path("stary.txt"), scratch_.path("novy.txt"));
    ASSERT_TRUE(waitUntil([] { return runState() == window::RunState::Finished; }));

    choose(window::kInputList, kUtf8InInputList);
    choose(window::kOutputList, kKamenicky);
    EXPECT_EQ(text(window::kInputList), "UTF-8");
    startSingleFile(scratch_.path("novy.txt"), scratch_.path("kamenicky.txt"));
    ASSERT_TRUE(waitUntil([] { return runState() == window::RunState::Finished; }));
    EXPECT_EQ(caption(), kFinished);
  });
  EXPECT_TRUE(desk.boxes.empty());
  EXPECT_EQ(readFile(scratch_.path("novy.txt")), letter);
  EXPECT_EQ(readFile(scratch_.path("kamenicky.txt")), sample::encoded(letter, kKamenicky));
  EXPECT_EQ(settings.inputEncoding, kUtf8);
  EXPECT_EQ(settings.outputEncoding, kKamenicky);
}

// A tree from UTF-8 into ISO 8859-2: the window replaces what it cannot convert with "?",
// ends Done, and then tells the count over the job and the first place in an information box.
TEST_F(MainWindow, ReplacementsAreToldInAnInformationBoxAfterTheJobIsDone) {
  writeFile(scratch_.path("src/a.txt"), "Vážená paní,\n");
  writeFile(scratch_.path("src/b.txt"), "cena\nza 5 ‰ a ‱\n");
  writeFile(scratch_.path("src/sub/c.txt"), "😀");
  settings.inputEncoding = kUtf8;
  settings.outputEncoding = kIsoLatin2;
  settings.modeControl = kTreeButton;
  run([&] {
    typeInto(window::kInputEdit, scratch_.path("src"));
    typeInto(window::kOutputEdit, scratch_.path("out"));
    click(window::kStartButton);
    ASSERT_TRUE(waitUntil([] { return !desk.boxes.empty(); }));
    EXPECT_EQ(runState(), window::RunState::Finished);
  });
  ASSERT_EQ(desk.boxes.size(), 1u);
  EXPECT_EQ(desk.boxes[0].text,
            "Některé znaky nešlo převést, a proto byly nahrazeny znakem „?“ (celkem 3×).\n"
            "Poprvé v souboru " + scratch_.path("src/b.txt") + " na řádku 2, ve sloupci 6.");
  EXPECT_EQ(desk.boxes[0].caption, "Info - Halvic");
  EXPECT_EQ(desk.boxes[0].icon, ui::BoxIcon::Information);
  EXPECT_EQ(desk.boxes[0].windowCaption, kFinished);
  EXPECT_EQ(readFile(scratch_.path("out/b.txt")), "cena\nza 5 ? a ?\n");
  EXPECT_EQ(readFile(scratch_.path("out/sub/c.txt")), "?");
  EXPECT_EQ(readFile(scratch_.path("out/a.txt")), "V\xE1\xBE" "en\xE1 pan\xED,\n");
}

// "UTF-8" chosen for a Windows 1250 file: its bytes are not UTF-8, so the job ends with a box
// that names the file and the place and points to the detection, instead of a "success"
// that writes "?" for every accented letter.
TEST_F(MainWindow, BytesThatAreNotUtf8EndTheJobWithABox) {
  const std::string input = scratch_.path("dopis.txt");
  writeFile(input, "Milá Jano,\n" + sample::encoded("posílám Ti dopis.\n", kWindows1250));
  settings.inputEncoding = kUtf8;
  settings.outputEncoding = kIsoLatin2;
  run([&] {
    startSingleFile(input, scratch_.path("out.txt"));
    ASSERT_TRUE(waitUntil([] { return !desk.boxes.empty(); }));
    ASSERT_TRUE(workerEnded());
    settle();
    expectReadyView();
  });
  ASSERT_EQ(desk.boxes.size(), 1u);
  EXPECT_EQ(desk.boxes[0].text,
            "Soubor " + input + " není v kódování UTF-8: na řádku 2, ve sloupci 4 jsou bajty, "
            "které v UTF-8 nic neznamenají. Převod skončil; zvolte kódování souboru, nebo "
            "„rozpoznat automaticky“.");
  EXPECT_EQ(desk.boxes[0].caption, "Chyba - Halvic");
  // Whole outputs only: the job that failed left none.
  EXPECT_FALSE(std::filesystem::exists(scratch_.path("out.txt")));
}

// Between two single-byte encodings too: a character that ASCII has no plain form for (the
// section sign) is replaced and told; the typography takes its plain form.
TEST_F(MainWindow, ASingleByteJobTellsItsReplacementsToo) {
  writeFile(scratch_.path("in.txt"), "\x84" "Ahoj\x93 \x96 \xA7 5 \x85\n");
  settings.inputEncoding = kWindows1250;
  settings.outputEncoding = kAscii;
  run([&] {
    startSingleFile(scratch_.path("in.txt"), scratch_.path("out.txt"));
    ASSERT_TRUE(waitUntil([] { return !desk.boxes.empty(); }));
    EXPECT_EQ(runState(), window::RunState::Finished);
  });
  ASSERT_EQ(desk.boxes.size(), 1u);
  EXPECT_EQ(desk.boxes[0].text,
            "Některé znaky nešlo převést, a proto byly nahrazeny znakem „?“ (celkem 1×).\n"
            "Poprvé v souboru " + scratch_.path("in.txt") + " na řádku 1, ve sloupci 10.");
  EXPECT_EQ(desk.boxes[0].icon, ui::BoxIcon::Information);
  EXPECT_EQ(readFile(scratch_.path("out.txt")), "\"Ahoj\" - ? 5 ...\n");
}

TEST_F(MainWindow, ADoneJobThatReplacedNothingShowsNoBox) {
  writeFile(scratch_.path("in.txt"), "Příliš žluťoučký kůň\n");
  settings.inputEncoding = kUtf8;
  settings.outputEncoding = kAscii;
  run([&] {
    startSingleFile(scratch_.path("in.txt"), scratch_.path("out.txt"));
    ASSERT_TRUE(waitUntil([] { return runState() == window::RunState::Finished; }));
    settle();
  });
  EXPECT_TRUE(desk.boxes.empty());
  EXPECT_EQ(readFile(scratch_.path("out.txt")), "Prilis zlutoucky kun\n");
}

// The stored numbers keep their meaning: a settings file of today opens the window as it did,
// and UTF-8, the new entry, is stored as 107.
// Each entry of both lists shows whole in the closed list, "rozpoznat automaticky" too (the
// suite runs this at scale 1 and 2).
TEST_F(MainWindow, EveryListEntryShowsWholeInTheClosedList) {
  run([&] {
    for (const int id : {window::kInputList, window::kOutputList}) {
      auto* list = qobject_cast<QComboBox*>(control(id));
      ASSERT_NE(list, nullptr);
      for (int i = 0; i < list->count(); ++i) {
        list->setCurrentIndex(i);
        QStyleOptionComboBox option;
        option.initFrom(list);
        option.currentText = list->currentText();
        const QRect room = list->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                         QStyle::SC_ComboBoxEditField, list);
        EXPECT_GE(room.width(), list->fontMetrics().horizontalAdvance(list->currentText()))
            << ui::fromQt(list->currentText());
      }
    }
  });
}

TEST_F(MainWindow, StoredEncodingsOfTodayAndUtf8FillBothLists) {
  const std::string store = std::string(std::getenv("XDG_CONFIG_HOME")) + "/Vemlor/Halvic32.conf";
  writeFile(store, "[General]\nincode=105\noutcode=106\nradio=2\n");
  loadSettings();
  run([&] {
    EXPECT_EQ(text(window::kInputList), "Bratři Kameničtí");
    EXPECT_EQ(text(window::kOutputList), "ASCII");
    choose(window::kInputList, kUtf8InInputList);
    choose(window::kOutputList, kUtf8InOutputList - 1);
  });
  EXPECT_EQ(settings.inputEncoding, kUtf8);
  EXPECT_EQ(settings.outputEncoding, kAscii);
  saveSettings();
  EXPECT_NE(readFile(store).find("incode=107"), std::string::npos) << readFile(store);

  writeFile(store, "[General]\nincode=107\noutcode=107\n");
  loadSettings();
  run([&] {
    EXPECT_EQ(text(window::kInputList), "UTF-8");
    EXPECT_EQ(text(window::kOutputList), "UTF-8");
  });
  // ASCII, stored as an input, selects nothing, as a number past the list always did.
  writeFile(store, "[General]\nincode=106\n");
  loadSettings();
  run([&] { EXPECT_EQ(text(window::kInputList), ""); });
}

// "rozpoznat automaticky" is the input list's last entry: each file of a directory is read as
// it is found to be, one already in the output encoding copied, and the check that the two
// encodings differ does not apply. It is stored as 108.
TEST_F(MainWindow, DetectionIsTheInputListsLastEntryAndReadsEachFileAsFound) {
  constexpr int kDetectionInInputList = 6;  // after UTF-8
  const std::string letter(sample::kCzechText);
  writeFile(scratch_.path("src/dos.txt"), sample::encoded(letter, kPcLatin2));
  writeFile(scratch_.path("src/kam.txt"), sample::encoded(letter, kKamenicky));
  writeFile(scratch_.path("src/win.txt"), sample::encoded(letter, kWindows1250));
  writeFile(scratch_.path("src/utf8.txt"), letter);
  settings.modeControl = kDirectoryButton;
  run([&] {
    choose(window::kInputList, kDetectionInInputList);
    EXPECT_EQ(text(window::kInputList), "rozpoznat automaticky");
    choose(window::kOutputList, kPcLatin2);
    typeInto(window::kInputEdit, scratch_.path("src"));
    typeInto(window::kOutputEdit, scratch_.path("out"));
    click(window::kStartButton);
    ASSERT_TRUE(waitUntil([] { return runState() == window::RunState::Finished; }));
    EXPECT_EQ(caption(), kFinished);
  });
  EXPECT_TRUE(desk.boxes.empty());
  for (const char* name : {"dos.txt", "kam.txt", "win.txt", "utf8.txt"})
    EXPECT_EQ(readFile(scratch_.path("out/") + name), sample::encoded(letter, kPcLatin2)) << name;
  EXPECT_EQ(settings.inputEncoding, kAutoDetect);
  saveSettings();
  const std::string store = std::string(std::getenv("XDG_CONFIG_HOME")) + "/Vemlor/Halvic32.conf";
  EXPECT_NE(readFile(store).find("incode=108"), std::string::npos) << readFile(store);
  loadSettings();
  run([&] { EXPECT_EQ(text(window::kInputList), "rozpoznat automaticky"); });
}

}  // namespace
}  // namespace halvic::testing
