// The main window's controls and keys: accelerators, modes, browsing, help, tab order.

#include "tests/window/main_window.h"

namespace halvic::testing {
namespace {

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

// A drag from a file manager, as a file manager gives it (its address and its text), dropped
// on the control `id` (0: the window itself); Qt passes it up to the first that takes drops.
void dropOn(int id, const std::string& path) {
  QMimeData data;
  const QUrl url = QUrl::fromLocalFile(ui::toQt(path));
  data.setUrls({url});
  data.setText(url.toString());
  QWidget* target = id ? control(id) : ui::dialogWidget(win());
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  EXPECT_TRUE(drop.isAccepted());
}

// What the program's argument and a drop open: the input field takes the path, and the mode
// follows what it names.
TEST_F(MainWindow, APathGivenOrDroppedFillsTheInputAndChoosesTheMode) {
  writeFile(scratch_.path("dir/dopis.txt"), "x");
  const std::string dir = scratch_.path("dir"), file = scratch_.path("dir/dopis.txt");
  const struct {
    int modeBefore;
    std::string path;
    int modeAfter;
  } cases[] = {
      {kSingleFileButton, dir, kDirectoryButton},
      {kTreeButton, dir, kTreeButton},  // a folder mode already
      {kDirectoryButton, file, kSingleFileButton},
      {kSingleFileButton, dir + "/*.txt", kDirectoryButton},
      {kDirectoryButton, scratch_.path("chybi.txt"), kSingleFileButton},  // not there: a file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    settings.modeControl = c.modeBefore;
    window::openAtStart(c.path);
    run([&] {
      EXPECT_EQ(text(window::kInputEdit), c.path);
      EXPECT_TRUE(ui::isButtonChecked(win(), c.modeAfter));
      EXPECT_EQ(text(window::kInputLabel),
                c.modeAfter == kSingleFileButton ? "Vstupní soubor" : "Vstupní adresář");
    });
    EXPECT_EQ(settings.inputPath, c.path);
    EXPECT_EQ(settings.modeControl, c.modeAfter);
  }
  // The start path is the next window's only.
  settings.inputPath = "/jiny";
  run([&] { EXPECT_EQ(text(window::kInputEdit), "/jiny"); });

  settings.modeControl = kSingleFileButton;
  run([&] {
    dropOn(0, dir);
    EXPECT_EQ(text(window::kInputEdit), dir);
    EXPECT_TRUE(ui::isButtonChecked(win(), kDirectoryButton));
    // On a field too: the window takes it, the field does not insert its address.
    dropOn(window::kInputEdit, file);
    EXPECT_EQ(text(window::kInputEdit), file);
    EXPECT_TRUE(ui::isButtonChecked(win(), kSingleFileButton));
    dropOn(window::kOutputEdit, dir);
    EXPECT_EQ(text(window::kInputEdit), dir);
    EXPECT_EQ(text(window::kOutputEdit), "");
  });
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

}  // namespace
}  // namespace halvic::testing
