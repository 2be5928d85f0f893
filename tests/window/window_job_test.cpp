// The main window through a job: its progress, pause, stop, end, errors and closing.

#include "tests/window/main_window.h"

namespace halvic::testing {
namespace {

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
    handleQueued();
    ASSERT_EQ(runState(), window::RunState::Paused);
    EXPECT_EQ(text(window::kPercentField), "0");
    EXPECT_EQ(text(window::kCurrentFileField), "");
    auto fileBytes = [](std::uint64_t bytes) {
      JobEvent event;
      event.kind = JobEvent::Progress;
      event.percent = 100;
      event.fileBytes = bytes;
      sendJobEvent(std::move(event));
      handleQueued();
    };
    sendKind(JobEvent::Measuring);
    handleQueued();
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
    handleQueued();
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
    handleWorkerMessages();  // progress posted before the pause still arrives

    sendProgress(45);
    handleQueued();
    EXPECT_EQ(caption(), std::string(" 45 % ") + kPausedText);
    EXPECT_EQ(text(window::kPercentField), "45");
    sendProgress(7);
    handleQueued();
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
    handleWorkerMessages();
    sendProgress(45);
    handleQueued();
    JobEvent event;
    event.kind = JobEvent::Progress;
    event.percent = kNoPercent;
    event.fileBytes = 123'456;
    sendJobEvent(std::move(event));
    handleQueued();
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
    handleQueued();
    expectReadyView();
    EXPECT_EQ(converter_.lastResult(), StepResult::Stopped);
  });
  EXPECT_TRUE(desk.boxes.empty());
  EXPECT_LT(readFile(scratch_.path("out.txt")).size(), fed_.size());
}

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
    waitStalled();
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

TEST_F(MainWindow, TheEndOfAStoppedJobThatReachesItIsShownAsUsual) {
  run([&] {
    sendDone();
    handleQueued();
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
    handleQueued();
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
      handleQueued();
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
      ASSERT_TRUE(workerEnded());
      handleQueued();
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
      handleQueued();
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
    handleQueued();
  });
  EXPECT_TRUE(desk.boxes.empty());
  EXPECT_EQ(runState(), window::RunState::Ready);
}

}  // namespace
}  // namespace halvic::testing
