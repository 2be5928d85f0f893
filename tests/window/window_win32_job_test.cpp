// The window's jobs under Wine as on Linux: boxes that name the file and the reason, the whole
// job's progress, a worker that never waits on the window, and the keyboard.

#include <algorithm>
#include <condition_variable>

#include "tests/window/win32_driver.h"
#include <commctrl.h>
#include <shlobj.h>

namespace halvic::testing {
namespace {

// A box held open: the window thread stays in it, handling nothing, until released.
struct HeldBox {
  std::mutex mutex;
  std::condition_variable changed;
  bool shown = false;
  bool released = false;
};
HeldBox heldBox;

class Win32Job : public Win32Window {
 protected:
  // Presses a button as a click would, on the window's thread.
  void press(int id) { SendMessageW(item(id), BM_CLICK, 0, 0); }
  bool waitForBox() {
    return waitFor([&] { return !boxes().empty(); }).has_value();
  }
  bool workerEnded() {
    return waitFor([&] { return !converter_.workerRunning(); }).has_value();
  }
  void expectReady() {
    EXPECT_EQ(caption(), kReady);
    EXPECT_EQ(text(window::kCurrentFileField), "");
    EXPECT_EQ(text(window::kPercentField), "0");
    EXPECT_FALSE(IsWindowEnabled(item(window::kStopButton)));
  }
  // The window thread's focus, as a control id; 0 for none.
  int focusedId() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(dialog_, nullptr), &info);
    return info.hwndFocus ? GetDlgCtrlID(info.hwndFocus) : 0;
  }
};

struct FailingJob {
  const char* name;
  int mode;
  std::string input, output;
  const char* box;
  std::string details;  // %S: the scratch folder
};

// The cases of the Linux window that Windows has, each with its box: what failed, the file or
// directory and its side, and the reason in the program's own words.
TEST_F(Win32Job, EachJobErrorShowsItsBoxNamingTheFileAndTheReason) {
  std::filesystem::create_directories(scratch_ / "in");
  sparseFile("in\\a.txt", 3);
  const std::vector<FailingJob> cases = {
      {"open input", kSingleFileButton, "missing.txt", "out5.txt",
       "Nepodařilo se otevřít vstupní soubor!",
       "Vstupní soubor: %S\\missing.txt\nDůvod: neexistuje."},
      {"output in a missing directory", kSingleFileButton, "in\\a.txt", "nowhere\\out6.txt",
       "Nepodařilo se otevřít výstupní soubor!",
       "Výstupní soubor: %S\\nowhere\\out6.txt\nDůvod: adresář, do kterého má soubor přijít, "
       "neexistuje."},
      {"the input under another spelling", kSingleFileButton, "in\\a.txt", "IN\\A.TXT",
       "Nepodařilo se otevřít výstupní soubor!",
       "Výstupní soubor: %S\\IN\\A.TXT\nDůvod: soubor je právě otevřen jako vstup (této nebo "
       "jiné konverze)."},
      {"output two levels deep", kDirectoryButton, "in", "nowhere\\deeper",
       "Při konverzi nastala chyba!",
       "Výstupní adresář: %S\\nowhere\\deeper\\\nDůvod: adresář nad ním neexistuje (vytvoří se "
       "jen jedna úroveň)."},
      {"missing input directory", kTreeButton, "gone\\*.txt", "out9",
       "Při konverzi nastala chyba!", "Vstupní adresář: %S\\gone\\\nDůvod: neexistuje."},
      {"a file given in directory mode", kDirectoryButton, "in\\a.txt", "out10",
       "Při konverzi nastala chyba!",
       "Vstupní adresář: %S\\in\\a.txt\\\nDůvod: není to adresář (jeden soubor převádí volba "
       "„jen tento soubor“)."},
  };
  auto filled = [&](std::string details) {
    for (std::size_t at; (at = details.find("%S")) != std::string::npos;)
      details.replace(at, 2, scratch_.string());
    return details;
  };
  run([&] {
    for (const FailingJob& c : cases) {
      SCOPED_TRACE(c.name);
      {
        std::lock_guard lock(desk.mutex);
        desk.boxes.clear();
      }
      press(c.mode);
      typeInto(window::kInputEdit, path(c.input));
      typeInto(window::kOutputEdit, path(c.output));
      press(window::kStartButton);
      ASSERT_TRUE(waitForBox());
      ASSERT_TRUE(workerEnded());
      ASSERT_TRUE(waitForCaption(kReady));
      const std::vector<Box> shown = boxes();
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].text, std::string(c.box) + "\n\n" + filled(c.details));
      EXPECT_EQ(shown[0].caption, "Chyba - Halvic");
      expectReady();
    }
  });
}

// A tree job's bar, field and caption show the whole job: they only grow, from the first file
// to the last, and while the last of three equal files is converted they are past 60 %.
TEST_F(Win32Job, ATreeJobShowsTheWholeJobsProgress) {
  std::filesystem::create_directories(scratch_ / "in" / "pod");
  for (const char* name : {"in\\a.txt", "in\\b.txt", "in\\pod\\c.txt"})
    sparseFile(name, 300 << 20);
  settings.inputEncoding = kWindows1250;
  settings.outputEncoding = kIsoLatin2;
  settings.modeControl = kTreeButton;
  settings.inputPath = path("in");
  settings.outputPath = path("out");
  std::vector<std::pair<std::string, int>> seen;  // the current file, the percent
  std::vector<int> bars;
  run([&] {
    press(window::kStartButton);
    while (!waitForCaption(kFinished, milliseconds(0))) {
      const std::string file = text(window::kCurrentFileField);
      const int percent = std::atoi(text(window::kPercentField).c_str());
      if (seen.empty() || seen.back() != std::pair{file, percent}) seen.emplace_back(file, percent);
      bars.push_back(static_cast<int>(SendMessageW(item(window::kProgressBar), PBM_GETPOS, 0, 0)));
      Sleep(3);
    }
  });
  // The end's reset, seen before the caption said "Hotovo", is no step back; the two fields are
  // read one after the other, so it may be seen halfway, the percent reset and the file not yet.
  while (!seen.empty() && seen.back().second == 0) seen.pop_back();
  while (!bars.empty() && bars.back() == 0) bars.pop_back();
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(bars.begin(), bars.end()));
  // Past two thirds: the bar was seen during the last file. How far into it depends on when the
  // last look fell before the end's reset (89 once on a loaded machine).
  EXPECT_GT(bars.back(), 66);
  int highest = 0, lastFileHighest = 0;
  bool onLastFile = false;
  for (const auto& [file, percent] : seen) {
    EXPECT_GE(percent, highest) << file;
    highest = std::max(highest, percent);
    if (file.find("c.txt") != std::string::npos) {
      onLastFile = true;
      lastFileHighest = std::max(lastFileHighest, percent);
      EXPECT_GE(percent, 60);
    }
  }
  EXPECT_TRUE(onLastFile);
  EXPECT_GE(lastFileHighest, 90);
  EXPECT_TRUE(boxes().empty());
}

// The worker tells the window and goes on: with the window thread held in a box, a tree of
// many files is converted to its end, and the window shows the end once it is free.
TEST_F(Win32Job, ATreeJobRunsToItsEndWhileTheWindowHandlesNothing) {
  for (int i = 0; i < 300; ++i) {
    std::filesystem::create_directories(scratch_ / "in" / ("d" + std::to_string(i % 6)));
    sparseFile("in\\d" + std::to_string(i % 6) + "\\" + std::to_string(i) + ".txt", 1000);
  }
  settings.modeControl = kTreeButton;
  settings.inputPath = path("in");
  settings.outputPath = path("out");
  ui::Redirects holding;
  holding.messageBox = [](ui::Window*, const std::string& text, const std::string& caption,
                          ui::BoxIcon) {
    {
      std::lock_guard lock(desk.mutex);
      desk.boxes.push_back({text, caption});
    }
    std::unique_lock lock(heldBox.mutex);
    heldBox.shown = true;
    heldBox.changed.notify_all();
    heldBox.changed.wait(lock, [] { return heldBox.released; });
  };
  ui::setRedirects(holding);
  heldBox.shown = heldBox.released = false;
  run([&] {
    press(window::kStartButton);
    PostMessageW(dialog_, WM_COMMAND, MAKEWPARAM(window::kHelpButton, BN_CLICKED), 0);
    {
      std::unique_lock lock(heldBox.mutex);
      heldBox.changed.wait(lock, [] { return heldBox.shown; });
    }
    EXPECT_TRUE(workerEnded());
    EXPECT_NE(caption(), kFinished);
    {
      std::lock_guard lock(heldBox.mutex);
      heldBox.released = true;
      heldBox.changed.notify_all();
    }
    EXPECT_TRUE(waitForCaption(kFinished));
    EXPECT_EQ(text(window::kCurrentFileField), "");
  });
  EXPECT_EQ(std::filesystem::file_size(scratch_ / "out" / "d5" / "299.txt"), 1000u);
  EXPECT_EQ(boxes().size(), 1u);  // the help box only
}

// Tab goes through the controls in the layout's order, the mode group once at its checked
// button, whose arrows choose within it; each label's and button's Alt key acts.
TEST_F(Win32Job, TabOrderAndAccelerators) {
  settings.modeControl = kDirectoryButton;
  std::vector<int> tabbed;
  struct Accelerator {
    WORD key;
    int focused;  // the control that has the focus after it
    int checked;  // the mode button checked after it; 0: not looked at
  };
  const Accelerator accelerators[] = {
      {'V', window::kInputEdit, 0},   {'T', window::kOutputEdit, 0},
      {'D', window::kInputList, 0},   {'U', window::kOutputList, 0},
      {'J', kSingleFileButton, kSingleFileButton}, {'R', kTreeButton, kTreeButton},
      {'C', kDirectoryButton, kDirectoryButton},
  };
  std::vector<std::pair<WORD, int>> wrong;
  int afterDown = 0;
  run([&] {
    SetForegroundWindow(dialog_);
    ASSERT_TRUE(waitFor([&] { return focusedId() == window::kStartButton; }).has_value());
    for (int i = 0; i < 11; ++i) {
      keys({}, VK_TAB);
      waitFor([&] { return !tabbed.empty() ? focusedId() != tabbed.back() : focusedId() != window::kStartButton; },
              milliseconds(2000));
      tabbed.push_back(focusedId());
    }
    // Back to the mode group, whose down arrow chooses the next mode.
    for (int i = 0; i < 8; ++i) keys({VK_SHIFT}, VK_TAB);
    waitFor([&] { return focusedId() == kDirectoryButton; }, milliseconds(2000));
    keys({}, VK_DOWN);
    waitFor([&] { return IsDlgButtonChecked(dialog_, kTreeButton) == BST_CHECKED; },
            milliseconds(2000));
    afterDown = focusedId();
    for (const Accelerator& a : accelerators) {
      keys({VK_MENU}, a.key);
      const bool moved =
          waitFor([&] {
            return focusedId() == a.focused &&
                   (!a.checked || IsDlgButtonChecked(dialog_, a.checked) == BST_CHECKED);
          }, milliseconds(2000)).has_value();
      if (!moved) wrong.emplace_back(a.key, focusedId());
    }
    keys({VK_MENU}, 'N');  // "Nápověda": the help box
    EXPECT_TRUE(waitForBox());
    keys({VK_MENU}, 'W');  // "WWW": the web page
    EXPECT_TRUE(waitFor([&] {
      std::lock_guard lock(desk.mutex);
      return !desk.addresses.empty();
    }).has_value());
    keys({VK_MENU}, 'K');  // "Konec"
    EXPECT_TRUE(waitFor([&] { return !IsWindow(dialog_); }).has_value());
  });
  EXPECT_EQ(tabbed, (std::vector<int>{window::kInputEdit, window::kOutputEdit, kDirectoryButton,
                                      window::kInputList, window::kOutputList,
                                      window::kBrowseInputButton, window::kBrowseOutputButton,
                                      window::kCloseButton, window::kWebButton,
                                      window::kHelpButton, window::kStartButton}));
  EXPECT_EQ(afterDown, kTreeButton);
  for (const auto& [key, focused] : wrong)
    ADD_FAILURE() << "Alt+" << static_cast<char>(key) << " left the focus on " << focused;
  const std::vector<Box> shown = boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "Info - Halvic");
}

// The real folder dialog of the directory modes: "..." opens it at the folder in the field,
// and the folder confirmed there goes into the field with the field's pattern after it.
TEST_F(Win32Job, TheInputsFolderIsPickedInTheSystemsFolderDialog) {
  for (const char* folder : {"dopisy", "jine"}) std::filesystem::create_directories(scratch_ / folder);
  settings.modeControl = kDirectoryButton;
  settings.inputPath = path("dopisy\\*.txt");
  ui::setRedirects({});
  // Opens the picker and returns it: the window thread's other window, with a tree of folders.
  auto openPicker = [&]() -> HWND {
    PostMessageW(dialog_, WM_COMMAND, MAKEWPARAM(window::kBrowseInputButton, BN_CLICKED), 0);
    HWND picker = nullptr;
    waitFor([&] {
      std::pair<HWND, HWND> seen{dialog_, nullptr};
      EnumThreadWindows(
          GetWindowThreadProcessId(dialog_, nullptr),
          [](HWND hwnd, LPARAM found) {
            auto* seen = reinterpret_cast<std::pair<HWND, HWND>*>(found);
            if (hwnd == seen->first || !IsWindowVisible(hwnd)) return TRUE;
            seen->second = hwnd;
            return FALSE;
          },
          reinterpret_cast<LPARAM>(&seen));
      picker = seen.second;
      return picker != nullptr && FindWindowExW(picker, nullptr, L"SysTreeView32", nullptr);
    });
    return picker;
  };
  auto confirm = [&](HWND picker) {
    SendMessageW(GetDlgItem(picker, IDOK), BM_CLICK, 0, 0);
    EXPECT_TRUE(waitFor([&] { return !IsWindow(picker); }).has_value());
  };
  bool titled = false;
  std::string atStart, afterChoice;
  run([&] {
    HWND picker = openPicker();
    ASSERT_NE(picker, nullptr);
    // The record's title is the text over the tree.
    for (HWND child = GetWindow(picker, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
      titled = titled || shownText(child) == "Výběr vstupního souboru (adresáře)";
    confirm(picker);
    atStart = text(window::kInputEdit);
    // Another folder chosen in the tree, as a click on it does.
    picker = openPicker();
    ASSERT_NE(picker, nullptr);
    const std::wstring other = win32::widenShown(path("jine"));
    SendMessageW(picker, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(other.c_str()));
    confirm(picker);
    afterChoice = text(window::kInputEdit);
  });
  EXPECT_TRUE(titled);
  EXPECT_EQ(atStart, path("dopisy\\*.txt"));
  EXPECT_EQ(afterChoice, path("jine\\*.txt"));
  EXPECT_EQ(settings.inputPath, path("jine\\*.txt"));
}

}  // namespace
}  // namespace halvic::testing
