// The program's whole entry: load, window, save, wait, release.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/entry.h"
#include "window/settings.h"
#include "jobs/converter.h"
#include "resources/resources.h"
#include "tests/engine/czech_sample.h"
#include "tests/window/driver.h"
#include "window/procedure.h"

namespace halvic::testing {
namespace {

// The built program run with nothing of the environment but a home of its own: its exit
// status (-1 for a signal) and what it wrote to the file `redirect` names ("2>", ">").
std::pair<int, std::string> runBare(const std::string& home, const std::string& arguments,
                                    const std::string& redirect, const std::string& file) {
  const std::string command = "env -i HOME='" + home + "' XDG_CONFIG_HOME='" + home +
                              "/.config' " HALVIC_PROGRAM " " + arguments + " " + redirect +
                              "'" + file + "'";
  const int status = std::system(command.c_str());
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

TEST(Program, WithoutADisplaySaysSoAndExitsWithoutTouchingTheSettings) {
  Scratch scratch;
  const std::string home = scratch.path("home");
  std::filesystem::create_directories(home);
  const auto [status, text] = runBare(home, "", "2>", scratch.path("errors.txt"));
  EXPECT_EQ(status, 1);
  EXPECT_NE(text.find(res::text(16)), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(home + "/.config"));
}

// --help and --version answer without a display, and touch no settings either.
TEST(Program, HelpAndVersionNeedNoDisplay) {
  Scratch scratch;
  const std::string home = scratch.path("home");
  std::filesystem::create_directories(home);
  for (const std::string option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    const auto [status, text] = runBare(home, option, ">", scratch.path("out.txt"));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(text.rfind(option == "--help" ? "Usage: halvic" : "halvic 1.", 0), 0u) << text;
  }
  EXPECT_FALSE(std::filesystem::exists(home + "/.config"));
}

TEST(FilterList, HoldsThreePairsWithinItsHundredBytes) {
  char list[app::kFilterListSize];
  // Filled with a non-zero byte, so the zeros checked below must have been written by the call.
  std::memset(list, 'x', sizeof list);
  const std::size_t used = app::fillFilterList(list);
  // 65 bytes in code page 1250; the letters š, é, é and á take one byte more each in UTF-8.
  EXPECT_EQ(used, 65u + 4u);
  // The list ends with two zeros: one closes the last string, one closes the list. In code page
  // 1250 the pairs with their terminators take 20 + 22 + 22 = 64 bytes, and the extra zero makes
  // 65.
  EXPECT_EQ(list[used - 1], '\0');
  EXPECT_EQ(list[used - 2], '\0');
  EXPECT_EQ(app::readFilterList(list),
            (std::vector<std::pair<std::string, std::string>>{{"Všechny soubory", "*.*"},
                                                              {"Textové soubory", "*.txt"},
                                                              {"Webové stránky", "*.htm*"}}));
}

class Entry : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureApplication();
    redirectDesk();
    // A runtime may start a helper of its own at the first new thread; let that happen first.
    std::thread([] {}).join();
    // Counted last, so threads started by the calls above belong to the baseline.
    threadsBefore_ = unnamedThreads();
  }
  Scratch scratch_;
  int threadsBefore_ = 0;
};

TEST_F(Entry, RunsADirectoryJobToTheEndThroughTheWindowAndSavesOnKonec) {
  const std::string letter = std::string(sample::kCzechText);
  writeFile(scratch_.path("in/dopis.txt"), sample::encoded(letter, kPcLatin2));
  writeFile(scratch_.path("in/poznamky.TXT"), sample::encoded(letter + letter, kPcLatin2));
  writeFile(scratch_.path("in/stranka.htm"), sample::encoded(letter, kPcLatin2));

  Settings prepared;
  prepared.inputEncoding = kPcLatin2;
  prepared.outputEncoding = kWindows1250;
  prepared.inputPath = scratch_.path("in/*.txt");
  prepared.outputPath = scratch_.path("out");
  prepared.modeControl = kDirectoryButton;
  saveSettings(prepared);
  settings = Settings{};

  std::string finalCaption;
  // From the close on, the program pauses as long as it is told before it lets go.
  std::chrono::steady_clock::time_point closed;
  const int exitCode = withWindow(
      [&] {
        EXPECT_EQ(text(window::kInputEdit), prepared.inputPath);
        EXPECT_EQ(text(window::kOutputEdit), prepared.outputPath);
        EXPECT_TRUE(ui::isButtonChecked(win(), window::kDirectoryButton));
        EXPECT_EQ(text(window::kInputLabel), "Vstupní adresář");
        click(window::kStartButton);
        waitUntil([] { return caption() == "Hotovo - Halvic"; });
        finalCaption = caption();
        EXPECT_EQ(text(window::kStartButton), "Spustit");
        EXPECT_EQ(text(window::kCurrentFileField), "");
        closed = std::chrono::steady_clock::now();
        click(window::kCloseButton);
      },
      [] { return app::runProgram(100); });
  const auto took = std::chrono::steady_clock::now() - closed;

  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(finalCaption, "Hotovo - Halvic");
  EXPECT_TRUE(desk.boxes.empty());
  EXPECT_GE(took, std::chrono::milliseconds(100));

  EXPECT_EQ(readFile(scratch_.path("out/dopis.txt")), sample::encoded(letter, kWindows1250));
  EXPECT_EQ(readFile(scratch_.path("out/poznamky.TXT")),
            sample::encoded(letter + letter, kWindows1250));
  EXPECT_FALSE(std::filesystem::exists(scratch_.path("out/stranka.htm")));

  Settings saved;
  loadSettings(saved);
  EXPECT_EQ(saved, prepared);
  EXPECT_EQ(unnamedThreads(), threadsBefore_);
}

TEST_F(Entry, ClosingDuringAJobSavesTheWindowAsShownAndReleasesOnlyAfterTheWorkerEnded) {
  // The input is a FIFO that the test keeps open with the start of a text in it: the job cannot
  // end before the window closes, however fast the worker runs.
  const std::string input = scratch_.path("big.txt");
  ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
  const int writer = open(input.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  std::string bytes;
  const std::string line = sample::encoded(sample::kCzechText, kPcLatin2);
  while (bytes.size() + line.size() <= 48'000) bytes += line;
  ASSERT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  settings = Settings{};

  const int exitCode = withWindow(
      [&] {
        typeInto(window::kInputEdit, scratch_.path("big.txt"));
        typeInto(window::kOutputEdit, scratch_.path("big-out.txt"));
        choose(window::kOutputList, kAscii);
        click(window::kStartButton);
        click(window::kStartButton);  // pause: the worker is held when the window closes
        typeInto(window::kOutputEdit, scratch_.path("shown.txt"));
        click(window::kCloseButton);
      },
      [] { return app::runProgram(0); });
  close(writer);

  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(unnamedThreads(), threadsBefore_);
  // Stopped, its output is not put in place.
  EXPECT_FALSE(std::filesystem::exists(scratch_.path("big-out.txt")));

  Settings saved;
  loadSettings(saved);
  EXPECT_EQ(saved.inputPath, scratch_.path("big.txt"));
  EXPECT_EQ(saved.outputPath, scratch_.path("shown.txt"));
  EXPECT_EQ(saved.outputEncoding, kAscii);
  EXPECT_EQ(saved.modeControl, kSingleFileButton);
}

// Writes that the system would answer with a signal ending the process: into a FIFO whose
// reader goes away mid-job, and past the file-size limit. Each job fails with box 35, the window
// is Ready again, and "Konec" still saves the settings.
TEST_F(Entry, AWriteRefusedByTheSystemIsBox35AndTheSettingsAreStillSaved) {
  const std::string line = sample::encoded(sample::kCzechText, kPcLatin2);
  std::string bytes;
  while (bytes.size() < 3'000'000) bytes += line;
  writeFile(scratch_.path("big.txt"), bytes);
  ASSERT_EQ(mkfifo(scratch_.path("out.fifo").c_str(), 0600), 0);

  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "reader gone" : "file-size limit");
    desk.boxes.clear();
    settings = Settings{};
    const std::string output = scratch_.path(fifo ? "out.fifo" : "out.txt");
    const int reader = fifo ? open(output.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    ASSERT_EQ(fifo, reader >= 0);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    bool sawBox = false;
    std::string viewAfterBox;
    const int exitCode = withWindow(
        [&] {
          typeInto(window::kInputEdit, scratch_.path("big.txt"));
          typeInto(window::kOutputEdit, output);
          rlimit capped = limit;
          capped.rlim_cur = 1 << 20;
          if (!fifo) {
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &capped), 0);
          }
          click(window::kStartButton);
          if (fifo) {
            // The job has written into the pipe; then its reader goes.
            ASSERT_TRUE(waitUntil([&] {
              pollfd p{reader, POLLIN, 0};
              return poll(&p, 1, 0) == 1;
            }));
            close(reader);
          }
          sawBox = waitUntil([] { return !desk.boxes.empty(); });
          if (!fifo) setrlimit(RLIMIT_FSIZE, &limit);
          EXPECT_TRUE(waitUntil([] { return window::runState() == window::RunState::Ready; }));
          viewAfterBox = caption();
          click(window::kCloseButton);
        },
        [] { return app::runProgram(0); });
    setrlimit(RLIMIT_FSIZE, &limit);

    EXPECT_EQ(exitCode, 0);
    ASSERT_TRUE(sawBox);
    ASSERT_EQ(desk.boxes.size(), 1u);
    EXPECT_EQ(desk.boxes[0].text,
              std::string(res::text(35)) + "\n\nVýstupní soubor: " + output + "\nDůvod: " +
                  (fifo ? "roura už nemá čtenáře." : "soubor je pro tento svazek příliš velký."));
    EXPECT_EQ(viewAfterBox, "Připraven - Halvic");
    // The file that could not be written whole is not put in place.
    if (!fifo) {
      EXPECT_FALSE(std::filesystem::exists(output));
    }
    Settings saved;
    loadSettings(saved);
    EXPECT_EQ(saved.outputPath, output);
    EXPECT_EQ(unnamedThreads(), threadsBefore_);
  }
}

}  // namespace
}  // namespace halvic::testing
