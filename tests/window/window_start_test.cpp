// The main window at its start, the starts it refuses and the choices it stores.

#include "tests/window/main_window.h"

namespace halvic::testing {
namespace {

// Opens the main window on prepared settings and checks what it shows, when a start is turned down
// with a box and when the choices reach the settings store. Settings go in before `run`, since the
// window fills its controls from them as it opens; the body passed to `run` then works the
// controls while the window is up. Boxes collect in `desk.boxes`, which a looping test clears
// before each case so that the count belongs to that case alone. A job's end is awaited through
// `runState`, and files on disk are read once `run` has returned.
TEST_F(MainWindow, FirstStartWithoutSettingsShowsTheDefaults) {
  loadSettings();
  run([&] {
    // The two lists differ on purpose: automatic recognition is offered for the input only, and
    // ASCII for the output only.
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

// All five values differ from the defaults, so a control that ignored the settings would show up
// here. Tree mode has to turn both labels from "soubor" to "adresář".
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

// One start that must be turned down: the encodings and paths to enter, and the text of the single
// box expected.
struct RefusedStart {
  Encoding in, out;
  const char* inputPath;
  const char* outputPath;
  const char* box;
};

// The rows fix the order of the checks: equal encodings first, then an empty input, an empty
// output, and equal paths last. Two empty paths are also equal, yet with different encodings they
// give the missing-input box; with both encodings PC - Latin 2 the same empty paths give the
// encoding box.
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
      // Both lists are set for every row, because one window serves all the rows and keeps the
      // previous choice.
      choose(window::kInputList, c.in);
      choose(window::kOutputList, c.out);
      startSingleFile(c.inputPath, c.outputPath);
      ASSERT_EQ(desk.boxes.size(), 1u);
      EXPECT_EQ(desk.boxes[0].text, c.box);
      EXPECT_EQ(desk.boxes[0].caption, "Chyba - Halvic");
      EXPECT_EQ(desk.boxes[0].icon, ui::BoxIcon::Error);
      // The refusal comes before any worker is started, so the window is still at rest and the
      // next row can begin at once.
      EXPECT_FALSE(converter_.workerRunning());
      expectReadyView();
    }
  });
}

// Paths are compared with letter case counted: dopis.txt and DOPIS.txt are two files, so the
// equal-paths box must not appear.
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
    // The end of a job puts the percentage back to 0 and empties the file line; "finished" is told
    // by the caption, not by a field left at 100.
    EXPECT_EQ(text(window::kPercentField), "0");
    EXPECT_EQ(text(window::kCurrentFileField), "");
  });
  EXPECT_TRUE(desk.boxes.empty());
  EXPECT_EQ(readFile(output), sample::encoded(sample::kCzechText, kWindows1250));
}

// A job's start keeps the choices it uses in the store at once; a start that is refused, and
// changes made after the start, wait for the next start or the close.
TEST_F(MainWindow, AStartedJobsChoicesAreStoredAtItsStart) {
  // The held input keeps the job from ending by itself, so the store is read while the job is
  // still running.
  const std::string input = heldInput();
  run([&] {
    choose(window::kInputList, kPcLatin2);
    choose(window::kOutputList, kPcLatin2);
    startSingleFile("refused.txt", "refused.out");  // equal encodings: no job, nothing stored
    ASSERT_EQ(desk.boxes.size(), 1u);
    Settings stored;
    loadSettings(stored);
    // Equal to a default-made `Settings`: the refused start left neither its paths nor its
    // encodings in the store.
    EXPECT_EQ(stored, Settings{});

    choose(window::kOutputList, kWindows1250);
    startSingleFile(input, scratch_.path("out.txt"));
    ASSERT_EQ(runState(), window::RunState::Running);
    // Typed after the start and before the store is read. The stored output must still be out.txt,
    // which shows that the store holds the choices of the start and does not follow the edits.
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
  // `make` puts the unusable settings file in place, and `box` is the one message it must lead to.
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string box;
  };
  const Case cases[] = {
      {"too large",
       [&] {
         // The content itself is valid; only the size is wrong. Growing the file to 2 MiB takes it
         // past the 1 MiB limit that the box names.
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
    // The directory is emptied for each case, since creating the link would fail while the large
    // file of the case before still had that name.
    std::filesystem::remove_all(scratch_.path("config"));
    std::filesystem::create_directories(scratch_.path("config/Vemlor"));
    c.make();
    desk.boxes.clear();
    // Attached anew before each window: each case counts as a run of its own and expects its own
    // box.
    window::attach(&converter_, &browseRecord_, &settings);
    run([&] {
      // Two starts and the save after the close make three refused saves for one box. Both jobs
      // must still finish, so a refused save does not hold up the conversion.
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
  // The link case ran last, so `file` is still its link here. A save that replaced the link would
  // fail the first check, and one that wrote through it would have created gone.conf.
  EXPECT_TRUE(std::filesystem::is_symlink(file));
  EXPECT_FALSE(std::filesystem::exists(scratch_.path("gone.conf")));
}

}  // namespace
}  // namespace halvic::testing
