// The "..." dialogs, driven by the keyboard as a person would: opened from the main window's
// buttons for whole jobs, and called by themselves for what the dialog alone does.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/encodings.h"
#include "jobs/converter.h"
#include "resources/resources.h"
#include "tests/engine/czech_sample.h"
#include "tests/window/driver.h"
#include "text/utf8.h"
#include "window/procedure.h"
#include "window/settings.h"
// After the program's headers: Qt's "emit" would be a macro in them.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

namespace halvic::testing {
namespace {

// Names from an old archive: a folder and a file in code page 852, a file in Windows 1250, one
// with a lone UTF-8 lead byte, and one in UTF-8; and how the dialog shows each.
const std::string kFolder852 = "p\xFD\xA1lohy";  // "přílohy"
const std::string kFile852 = "dopis \x9F" "ern\xEC.txt";  // "dopis černý.txt"
const std::string kFile1250 = "\xFA\xE8" "et.txt";  // "účet.txt"
const std::string kFileBroken = "konec \xC5.txt";
const std::string kFileUtf8 = "poznámky.txt";

constexpr int kUtf8InOutputList = 6;

QDialog* chooser() {
  auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
  return dialog && dialog->findChild<QTreeView*>(QStringLiteral("entries")) ? dialog : nullptr;
}
template <typename T>
T* part(const char* name) {
  return chooser() ? chooser()->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}
QLineEdit* nameField() { return part<QLineEdit>("name"); }
std::string nameText() { return nameField() ? ui::fromQt(nameField()->text()) : "(no dialog)"; }
std::string lookingIn() {
  auto* lookIn = part<QComboBox>("lookIn");
  return lookIn ? ui::fromQt(lookIn->currentText()) : "(no dialog)";
}
std::string problem() {
  auto* label = part<QLabel>("problem");
  return label && label->isVisible() ? ui::fromQt(label->text()) : "";
}
// The entries as the list shows them, each column's text joined by "|" when `columns`.
std::vector<std::string> listed(bool columns = false) {
  std::vector<std::string> rows;
  auto* view = part<QTreeView>("entries");
  if (!view) return rows;
  const QAbstractItemModel* model = view->model();
  for (int r = 0; r < model->rowCount(); ++r) {
    std::string row = ui::fromQt(model->index(r, 0).data().toString());
    if (columns) row += "|" + ui::fromQt(model->index(r, 2).data().toString());
    rows.push_back(row);
  }
  return rows;
}

// Activates `window` and waits until the keys go to it.
bool hasKeyboard(QWidget* window) {
  window->activateWindow();
  return waitUntil([window] { return QApplication::activeWindow() == window; }, 5000);
}

// Runs `step` once the dialog that a later call opens is up and has the keyboard; a dialog the
// step leaves open is cancelled after it. Looked for every two milliseconds (ten seconds in
// all), as the dialog opens inside whatever call presses its button.
void whenChooser(std::function<void()> step) {
  auto* poll = new QTimer;
  auto waited = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, [poll, waited, step] {
    QDialog* dialog = chooser();
    if (!dialog) {
      if (++*waited > 5000) {
        ADD_FAILURE() << "the file dialog did not open";
        poll->deleteLater();
        poll->stop();
      }
      return;
    }
    poll->stop();
    poll->deleteLater();
    EXPECT_TRUE(hasKeyboard(dialog));
    step();
    if (chooser() == dialog) dialog->reject();
  });
  poll->start(2);
}

// Types `text` into what has the focus, a key for each character, accented ones too.
void typeKeys(const std::string& text) {
  for (const QChar c : QString::fromUtf8(text.c_str())) {
    QWidget* target = QApplication::focusWidget();
    QTest::sendKeyEvent(QTest::Press, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
}
// Down (or Up) in the list until the name field shows `name`; false when it never does.
bool arrowTo(const std::string& name, Qt::Key key = Qt::Key_Down) {
  for (int i = 0; i < 12 && nameText() != name; ++i) press(key);
  return nameText() == name;
}
// Tab in the main window until `id` has the focus, then Space presses it.
void pressWithKeyboard(int id) {
  ASSERT_TRUE(hasKeyboard(ui::dialogWidget(win())));
  for (int i = 0; i < 16 && focusedId() != id; ++i) press(Qt::Key_Tab);
  ASSERT_EQ(focusedId(), id);
  press(Qt::Key_Space);
}

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureApplication();
    redirectDesk(/*realFileDialog=*/true);
    settings = Settings{};
    record_.filters = {{"Všechny soubory", "*.*"},
                       {"Textové soubory", "*.txt"},
                       {"Webové stránky", "*.htm*"}};
    window::attach(&converter_, &record_, &settings);
    text1250_ = sample::encoded(sample::kCzechText, kWindows1250);
    archive_ = scratch_.path("archiv");
    writeFile(archive_ + "/" + kFolder852 + "/dopis.txt", text1250_);
    writeFile(archive_ + "/" + kFolder852 + "/obr.bmp", "BM");
    writeFile(archive_ + "/" + kFile852, sample::encoded(sample::kCzechText, kPcLatin2));
    writeFile(archive_ + "/" + kFile1250, text1250_);
    writeFile(archive_ + "/" + kFileBroken, "x");
    writeFile(archive_ + "/" + kFileUtf8, "y");
  }
  void TearDown() override {
    converter_.requestStop();
    EXPECT_TRUE(converter_.waitForWorker(20000));
    window::attach(nullptr, nullptr, nullptr);
  }
  int run(const std::function<void()>& script) {
    return withWindow(script,
                      [] { return ui::runDialog(res::mainDialog(), window::mainWindowProc); });
  }
  void convertAndWait() {
    click(window::kStartButton);
    ASSERT_TRUE(waitUntil([] { return window::runState() == window::RunState::Finished; }));
  }

  Scratch scratch_;
  Converter converter_;
  ui::BrowseRecord record_;
  std::string text1250_, archive_;
};

// Qt's dialog listed one entry of the five. Every one shows, the names that are not UTF-8 with
// their bytes written out; the one picked by keys reaches the field byte for byte and converts.
// The output of a single file is picked in a save dialog.
TEST_F(Dialogs, EveryNameOfAnOldArchiveIsListedAndTheOnePickedConverts) {
  std::vector<std::string> shown;
  std::string saveButton;
  run([&] {
    click(window::kSingleFileButton);
    choose(window::kInputList, kWindows1250);
    choose(window::kOutputList, kUtf8InOutputList);
    typeInto(window::kInputEdit, archive_ + "/");
    whenChooser([&] {
      shown = listed(true);
      // A name shown otherwise than it is says why.
      const QAbstractItemModel* model = part<QTreeView>("entries")->model();
      for (int r = 0; r < model->rowCount(); ++r) {
        const std::string tip = ui::fromQt(model->index(r, 0).data(Qt::ToolTipRole).toString());
        if (listed()[static_cast<std::size_t>(r)].find("\\x") == std::string::npos)
          EXPECT_EQ(tip, "") << r;
        else
          EXPECT_EQ(tip, "Bajty názvu, které nejsou znakem UTF-8, a řídicí znaky jsou zapsány "
                         "jako \\xNN.") << r;
      }
      EXPECT_EQ(lookingIn(), archive_);
      ASSERT_TRUE(arrowTo("\\xFA\\xE8et.txt"));
      press(Qt::Key_Return);
    });
    pressWithKeyboard(window::kBrowseInputButton);
    EXPECT_EQ(text(window::kInputEdit), archive_ + "/" + kFile1250);

    typeInto(window::kOutputEdit, scratch_.path(""));
    whenChooser([&] {
      saveButton = ui::fromQt(part<QPushButton>("accept")->text());
      press(Qt::Key_Return);  // no name yet: nothing happens
      EXPECT_EQ(lookingIn(), scratch_.root().string());
      typeKeys("nový.txt");
      press(Qt::Key_Return);
    });
    pressWithKeyboard(window::kBrowseOutputButton);
    EXPECT_EQ(text(window::kOutputEdit), scratch_.path("nový.txt"));
    convertAndWait();
  });
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "..|Nadřazená složka", "p\\xFD\\xA1lohy|Složka",
                       "\\xFA\\xE8et.txt|Soubor TXT", "dopis \\x9Fern\\xEC.txt|Soubor TXT",
                       "konec \\xC5.txt|Soubor TXT", "poznámky.txt|Soubor TXT"}));
  EXPECT_EQ(saveButton, "&Uložit");
  EXPECT_TRUE(desk.boxes.empty());
  EXPECT_EQ(readFile(scratch_.path("nový.txt")), sample::kCzechText);
  EXPECT_EQ(settings.inputPath, archive_ + "/" + kFile1250);
}

// In tree mode both dialogs pick folders (files are not listed); the input's pattern stays,
// a folder entered and confirmed with an empty name is the one taken, and an output folder yet
// to be made can be typed.
TEST_F(Dialogs, TreeModePicksFoldersAndKeepsThePattern) {
  std::vector<std::string> shown;
  std::string inside, acceptButton;
  run([&] {
    click(window::kTreeButton);
    choose(window::kInputList, kWindows1250);
    choose(window::kOutputList, kUtf8InOutputList);
    typeInto(window::kInputEdit, archive_ + "/*.txt");
    whenChooser([&] {
      shown = listed();
      acceptButton = ui::fromQt(part<QPushButton>("accept")->text());
      ASSERT_TRUE(arrowTo("p\\xFD\\xA1lohy"));
      press(Qt::Key_Return);  // into the folder
      inside = lookingIn();
      EXPECT_EQ(nameText(), "");
      press(Qt::Key_Tab);  // to the name field, empty: the folder shown
      press(Qt::Key_Return);
    });
    pressWithKeyboard(window::kBrowseInputButton);
    EXPECT_EQ(text(window::kInputEdit), archive_ + "/" + kFolder852 + "/*.txt");

    typeInto(window::kOutputEdit, scratch_.path(""));
    whenChooser([&] {
      press(Qt::Key_Tab);
      typeKeys("výstup");
      press(Qt::Key_Return);
    });
    pressWithKeyboard(window::kBrowseOutputButton);
    EXPECT_EQ(text(window::kOutputEdit), scratch_.path("výstup"));
    convertAndWait();
  });
  EXPECT_EQ(shown, (std::vector<std::string>{"..", "p\\xFD\\xA1lohy"}));
  EXPECT_EQ(acceptButton, "&Vybrat složku");
  EXPECT_EQ(inside, archive_ + "/p\\xFD\\xA1lohy");
  EXPECT_TRUE(desk.boxes.empty());
  EXPECT_EQ(readFile(scratch_.path("výstup/dopis.txt")), sample::kCzechText);
  EXPECT_FALSE(std::filesystem::exists(scratch_.path("výstup/obr.bmp")));
}

// The dialog opens at the file in the field, that file chosen; moving about in it and typing
// changes nothing once it is cancelled, by Escape or by "Zrušit".
TEST_F(Dialogs, CancelLeavesTheFieldAsItWas) {
  const std::string typed = archive_ + "/" + kFileUtf8;
  std::string startName, upTo, upName;
  run([&] {
    click(window::kSingleFileButton);
    typeInto(window::kInputEdit, typed);
    whenChooser([&] {
      startName = nameText();
      press(Qt::Key_Up);
      press(Qt::Key_Backspace);  // up, to the folder the dialog came from
      upTo = lookingIn();
      upName = nameText();
      press(Qt::Key_Tab);
      typeKeys("jiný.txt");
      press(Qt::Key_Escape);
    });
    pressWithKeyboard(window::kBrowseInputButton);
    EXPECT_EQ(text(window::kInputEdit), typed);
    EXPECT_EQ(settings.inputPath, "");

    whenChooser([&] {
      press(Qt::Key_Down);
      part<QPushButton>("cancel")->click();
    });
    pressWithKeyboard(window::kBrowseInputButton);
    EXPECT_EQ(text(window::kInputEdit), typed);
  });
  EXPECT_EQ(startName, kFileUtf8);
  EXPECT_EQ(upTo, scratch_.root().string());
  EXPECT_EQ(upName, "");
  EXPECT_TRUE(desk.boxes.empty());
}

// ---- the dialog by itself -------------------------------------------------------------------

class FileDialog : public Dialogs {
 protected:
  bool browse(std::string& path, const std::function<void()>& step) {
    whenChooser(step);
    return ui::getOpenFileName(nullptr, record_, path);
  }
};

// It starts at the deepest folder of the path that is there, whatever its name's bytes, with
// the rest in the name field; confirmed, the path comes back as it was. A folder that must be
// there and is not keeps the dialog open and says so.
TEST_F(FileDialog, StartsAtThePathsDeepestFolderAndGivesBackTheRest) {
  const std::string folder = archive_ + "/" + kFolder852;
  struct Case {
    std::string start;
    bool pathMustExist;
    std::string lookIn, name;
  };
  const Case cases[] = {
      {folder + "/dopis.txt", true, folder, "dopis.txt"},
      {archive_ + "/" + kFile852, true, archive_, "dopis \\x9Fern\\xEC.txt"},
      {folder, true, folder, ""},
      {folder + "/nový/výstup \xE8.txt", false, folder, "nový/výstup \\xE8.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    record_.pathMustExist = c.pathMustExist;
    record_.pick = c.name.empty() ? ui::BrowseRecord::Pick::Folder
                                  : ui::BrowseRecord::Pick::OpenFile;
    std::string path = c.start, lookIn, name;
    EXPECT_TRUE(browse(path, [&] {
      lookIn = lookingIn(), name = nameText();
      nameField()->setFocus();
      press(Qt::Key_Return);
    }));
    EXPECT_EQ(path, c.start);
    EXPECT_EQ(lookIn, utf8::shownName(c.lookIn));
    EXPECT_EQ(name, c.name);
  }

  record_.pathMustExist = true;
  record_.pick = ui::BrowseRecord::Pick::OpenFile;
  std::string path = folder + "/chybí/x.txt", said;
  bool stayedOpen = false;
  EXPECT_FALSE(browse(path, [&] {
    nameField()->setFocus();
    press(Qt::Key_Return);
    stayedOpen = chooser() != nullptr;
    said = problem();
  }));
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(said, "Složka „" + archive_ + "/p\\xFD\\xA1lohy/chybí“ neexistuje.");
  EXPECT_EQ(path, folder + "/chybí/x.txt");
}

// A folder that cannot be opened (here: gone since it was listed) is told below the list, and
// the dialog stays where it was.
TEST_F(FileDialog, AFolderThatCannotBeOpenedIsToldAndTheDialogStays) {
  const std::string gone = archive_ + "/" + kFolder852;
  std::string path = archive_ + "/", said, stayed;
  EXPECT_FALSE(browse(path, [&] {
    std::filesystem::remove_all(gone);
    EXPECT_TRUE(arrowTo("p\\xFD\\xA1lohy"));
    press(Qt::Key_Return);
    said = problem();
    stayed = lookingIn();
    press(Qt::Key_Escape);
  }));
  EXPECT_EQ(said, "Složku „" + archive_ + "/p\\xFD\\xA1lohy“ nelze otevřít: " +
                      std::strerror(ENOENT));
  EXPECT_EQ(stayed, archive_);
}

// Folders first, then files, each in Czech order ("ch" after "h", numbers by value); names
// beginning with a dot only once one is typed; the filter, a typed pattern, and the filter
// chosen kept for the next dialog.
TEST_F(FileDialog, ListsInCzechOrderFiltersAndHidesDotNames) {
  const std::string root = scratch_.path("seznam");
  for (const char* name : {"chata.txt", "hrad.txt", "Dopis 10.txt", "dopis 9.txt", "stránka.htm",
                           ".skryté.txt", "zápisky/a.txt", "adresy/b.txt"})
    writeFile(root + "/" + name, "x");
  using Rows = std::vector<std::string>;
  Rows all, texts, hidden, pattern;
  std::string path = root + "/", picked, filterShown;
  ASSERT_TRUE(browse(path, [&] {
    all = listed();
    auto* filters = part<QComboBox>("filters");
    filters->setFocus();
    press(Qt::Key_Down);  // "Textové soubory"
    texts = listed();
    nameField()->setFocus();
    typeKeys(".s");
    hidden = listed();
    nameField()->clear();
    typeKeys("*.htm*");
    press(Qt::Key_Return);
    pattern = listed();
    EXPECT_TRUE(arrowTo("stránka.htm"));
    press(Qt::Key_Return);
  }));
  EXPECT_EQ(all, (Rows{"..", "adresy", "zápisky", "dopis 9.txt", "Dopis 10.txt", "hrad.txt",
                       "chata.txt", "stránka.htm"}));
  EXPECT_EQ(texts, (Rows{"..", "adresy", "zápisky", "dopis 9.txt", "Dopis 10.txt", "hrad.txt",
                         "chata.txt"}));
  EXPECT_EQ(hidden, (Rows{"..", "adresy", "zápisky", ".skryté.txt", "dopis 9.txt", "Dopis 10.txt",
                          "hrad.txt", "chata.txt"}));
  EXPECT_EQ(pattern, (Rows{"..", "adresy", "zápisky", "stránka.htm"}));
  EXPECT_EQ(path, root + "/stránka.htm");
  EXPECT_EQ(record_.filterIndex, 2);

  // A dot name in the field shows the dot names, as one typed does.
  path = root + "/.skryté.txt";
  Rows atDotName;
  EXPECT_FALSE(browse(path, [&] {
    filterShown = ui::fromQt(part<QComboBox>("filters")->currentText());
    atDotName = listed();
  }));
  EXPECT_EQ(filterShown, "Textové soubory");
  EXPECT_EQ(atDotName, hidden);
}

// Each kind of dialog in Czech: its title, labels, button, columns; a folder dialog has no
// filter and lists no file.
TEST_F(FileDialog, EachKindSpeaksCzech) {
  using Pick = ui::BrowseRecord::Pick;
  struct Case {
    Pick pick;
    std::string button, nameLabel;
    bool filters;
    std::size_t rows;
  };
  const Case cases[] = {{Pick::OpenFile, "&Otevřít", "Název &souboru:", true, 6},
                        {Pick::SaveFile, "&Uložit", "Název &souboru:", true, 6},
                        {Pick::Folder, "&Vybrat složku", "&Složka:", false, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    record_.pick = c.pick;
    record_.title = res::kBrowseTitleOutput;
    std::string path = archive_ + "/", title, button, cancel, nameLabel, headers;
    bool filters = false;
    std::size_t rows = 0;
    EXPECT_FALSE(browse(path, [&] {
      title = ui::fromQt(chooser()->windowTitle());
      button = ui::fromQt(part<QPushButton>("accept")->text());
      cancel = ui::fromQt(part<QPushButton>("cancel")->text());
      nameLabel = ui::fromQt(part<QLabel>("nameLabel")->text());
      filters = part<QComboBox>("filters") != nullptr;
      const QAbstractItemModel* model = part<QTreeView>("entries")->model();
      for (int i = 0; i < model->columnCount(); ++i)
        headers += ui::fromQt(model->headerData(i, Qt::Horizontal).toString()) + "|";
      rows = listed().size();
      press(Qt::Key_Escape);
    }));
    EXPECT_EQ(title, res::kBrowseTitleOutput);
    EXPECT_EQ(button, c.button);
    EXPECT_EQ(cancel, "Zrušit");
    EXPECT_EQ(nameLabel, c.nameLabel);
    EXPECT_EQ(filters, c.filters);
    EXPECT_EQ(headers, "Název|Velikost|Typ|Datum změny|");
    EXPECT_EQ(rows, c.rows);
  }
}

}  // namespace
}  // namespace halvic::testing
