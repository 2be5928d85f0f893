// The Win32 main window under Wine: the buttons act at once whatever the job, and every text
// of the template shows whole in the dialog's font.

#include <algorithm>
#include <cstring>
#include <random>

#include "tests/window/win32_driver.h"
#include <shellapi.h>
#include <shlobj.h>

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
  // Clicks `button` as clickUntil does and keeps how long it took. The times are judged
  // together at the end (expectActedAtOnce): a click on a loaded machine may wait for the processor a
  // little past 200 ms now and then, a flood of posts holds every click for seconds.
  void timedClick(int button, const std::string& wanted) {
    times_.push_back(clickUntil(button, wanted));
  }
  void expectActedAtOnce() {
    ASSERT_FALSE(times_.empty());
    std::vector<milliseconds> sorted = times_;
    std::sort(sorted.begin(), sorted.end());
    std::string all;
    for (const milliseconds t : times_) all += " " + std::to_string(t.count());
    EXPECT_LE(sorted[sorted.size() / 2].count(), 200) << "ms from click to caption:" << all;
    EXPECT_LE(sorted.back().count(), 1000) << "ms from click to caption:" << all;
  }
  void expectReady() {
    EXPECT_EQ(caption(), kReady);
    EXPECT_EQ(text(window::kCurrentFileField), "");
    EXPECT_EQ(text(window::kPercentField), "0");
    EXPECT_EQ(label(window::kStartButton), "Spustit");
    EXPECT_FALSE(IsWindowEnabled(item(window::kStopButton)));
  }

  std::mt19937 random_;
  std::vector<milliseconds> times_;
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
      timedClick(window::kStopButton, kReady);
      expectReady();
    }
  });
  EXPECT_GE(clicked, 4) << "the job ended before most clicks: make its files larger";
  expectActedAtOnce();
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
      timedClick(window::kStartButton, "Pozastaveno - Halvic");
      EXPECT_EQ(label(window::kStartButton), "Pokračovat");
      Sleep(static_cast<DWORD>(someMoment().count()));
      timedClick(window::kStartButton, "Probíhá konverze - Halvic");
      EXPECT_EQ(label(window::kStartButton), "Pozastavit");
      Sleep(static_cast<DWORD>(someMoment().count() / 4));
      if (!running()) continue;
      timedClick(window::kStopButton, kReady);
      expectReady();
    }
  });
  EXPECT_GE(clicked, 2);
  expectActedAtOnce();
  EXPECT_TRUE(boxes().empty());
}

// What a text takes in a control's font, across and down, in pixels.
SIZE extent(HWND control, const std::string& text) {
  const HDC dc = GetDC(control);
  const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  const HGDIOBJ old = SelectObject(dc, font);
  const std::wstring wide = win32::widenShown(text);
  SIZE size{};
  GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return size;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out(1);
  for (char c : text) {
    if (c == '\n') out.emplace_back();
    else if (c != '\r') out.back() += c;
  }
  return out;
}

// Each text against the room its control gives it, in the font the dialog uses: the labels,
// the buttons and the mode buttons as the template has them and as the procedure sets them,
// and every entry of the two lists in the closed list.
TEST_F(Win32Window, EveryTextShowsWhole) {
  std::vector<std::string> clipped;
  int looked = 0;
  auto measure = [&](HWND control, const std::string& shown, int room, int height) {
    for (const std::string& line : lines(shown)) {
      if (line.empty()) continue;
      ++looked;
      const SIZE size = extent(control, line);
      if (size.cx > room || size.cy > height)
        clipped.push_back("\"" + line + "\" needs " + std::to_string(size.cx) + "x" +
                          std::to_string(size.cy) + ", has " + std::to_string(room) + "x" +
                          std::to_string(height));
    }
  };
  auto measureAll = [&] {
    const HDC screen = GetDC(dialog_);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(dialog_, screen);
    for (HWND child = GetWindow(dialog_, GW_CHILD); child;
         child = GetWindow(child, GW_HWNDNEXT)) {
      wchar_t kind[16] = {};
      GetClassNameW(child, kind, 16);
      RECT area{};
      GetClientRect(child, &area);
      const LONG style = GetWindowLongW(child, GWL_STYLE);
      const std::string shown = shownText(child);
      if (lstrcmpiW(kind, L"Static") == 0) {
        if ((style & SS_TYPEMASK) == SS_ICON) continue;
        measure(child, (style & SS_NOPREFIX) ? shown : ui::withoutAccelerator(shown), area.right,
                area.bottom);
      } else if (lstrcmpiW(kind, L"Button") == 0) {
        const LONG type = style & BS_TYPEMASK;
        if (type == BS_GROUPBOX) continue;
        // A push button draws inside its edge and its focus mark; a mode button after its
        // circle and a gap.
        const int inset = type == BS_AUTORADIOBUTTON
                              ? static_cast<int>(MulDiv(12, dpi, 96) + 1 + MulDiv(4, dpi, 96))
                              : 2 * GetSystemMetrics(SM_CXEDGE) + 2;
        measure(child, ui::withoutAccelerator(shown), area.right - inset, area.bottom);
      } else if (lstrcmpiW(kind, L"ComboBox") == 0) {
        COMBOBOXINFO info{};
        info.cbSize = sizeof info;
        ASSERT_TRUE(GetComboBoxInfo(child, &info));
        const int entries = static_cast<int>(SendMessageW(child, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < entries; ++i) {
          wchar_t entry[256] = {};
          SendMessageW(child, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry));
          measure(child, narrowed(entry), info.rcItem.right - info.rcItem.left - 2,
                  info.rcItem.bottom - info.rcItem.top);
        }
      }
    }
  };
  settings.modeControl = kSingleFileButton;
  run([&] {
    measureAll();
    // The other mode's labels, and the start button's texts while a job runs and waits.
    SendMessageW(dialog_, WM_COMMAND, kDirectoryButton, 0);
    for (const char* start : {"&Pozastavit", "&Pokračovat"}) {
      SetWindowTextW(item(window::kStartButton), win32::widenShown(start).c_str());
      measureAll();
    }
  });
  EXPECT_GT(looked, 40);
  EXPECT_TRUE(clipped.empty()) << [&] {
    std::string all;
    for (const std::string& c : clipped) all += c + "\n";
    return all;
  }();
}

// The side of an icon's picture, in pixels.
int iconSide(HICON icon) {
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon, &info)) return 0;
  BITMAP bitmap{};
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return bitmap.bmWidth;
}

// The manifest makes the program aware of each display's scale (Windows 10 takes the second
// form, in which the dialog manager scales a dialog moved to another display; Wine 8 knows the
// first only), and the window draws its icons anew at a new scale.
TEST_F(Win32Window, IsAwareOfEachDisplaysScaleAndRedrawsItsIconsAtANewOne) {
  using Context = HANDLE;
  const HMODULE user = GetModuleHandleW(L"user32.dll");
  const auto threadContext = reinterpret_cast<Context(WINAPI*)()>(
      reinterpret_cast<void*>(GetProcAddress(user, "GetThreadDpiAwarenessContext")));
  const auto awareness = reinterpret_cast<int(WINAPI*)(Context)>(
      reinterpret_cast<void*>(GetProcAddress(user, "GetAwarenessFromDpiAwarenessContext")));
  if (!threadContext || !awareness) GTEST_SKIP() << "no scale of each display on this system";
  constexpr int kPerMonitor = 2;  // DPI_AWARENESS_PER_MONITOR_AWARE, of either form
  EXPECT_EQ(awareness(threadContext()), kPerMonitor);
  int bigBefore = 0, bigAfter = 0, smallAfter = 0, dpi = 0;
  run([&] {
    const HDC screen = GetDC(dialog_);
    dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(dialog_, screen);
    bigBefore = iconSide(reinterpret_cast<HICON>(SendMessageW(dialog_, WM_GETICON, ICON_BIG, 0)));
    RECT r{};
    GetWindowRect(dialog_, &r);
    SendMessageW(dialog_, WM_DPICHANGED, MAKEWPARAM(dpi * 2, dpi * 2), reinterpret_cast<LPARAM>(&r));
    bigAfter = iconSide(reinterpret_cast<HICON>(SendMessageW(dialog_, WM_GETICON, ICON_BIG, 0)));
    smallAfter =
        iconSide(reinterpret_cast<HICON>(SendMessageW(dialog_, WM_GETICON, ICON_SMALL, 0)));
  });
  EXPECT_EQ(bigBefore, MulDiv(32, dpi, 96));
  EXPECT_EQ(bigAfter, MulDiv(64, dpi, 96));
  EXPECT_EQ(smallAfter, MulDiv(32, dpi, 96));
}

// What the shell gives a window that takes drops: the paths, in a block of global memory.
HDROP dropOf(const std::vector<std::string>& paths) {
  std::wstring names;
  for (const std::string& path : paths) names += win32::widenShown(path) + L'\0';
  names += L'\0';
  const SIZE_T bytes = sizeof(DROPFILES) + names.size() * sizeof(wchar_t);
  const HGLOBAL memory = GlobalAlloc(GHND, bytes);
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), names.data(),
              names.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

// A folder dropped on the window fills the input field and takes the directory mode, a file
// the single-file mode; of several, the first.
TEST_F(Win32Window, ADroppedFolderOrFileFillsTheInputAndChoosesTheMode) {
  std::filesystem::create_directories(scratch_ / "dopisy");
  sparseFile("dopisy\\dopis.txt", 10);
  run([&] {
    SendMessageW(dialog_, WM_DROPFILES, reinterpret_cast<WPARAM>(dropOf({path("dopisy")})), 0);
    EXPECT_EQ(text(window::kInputEdit), path("dopisy"));
    EXPECT_EQ(IsDlgButtonChecked(dialog_, kDirectoryButton), BST_CHECKED);
    EXPECT_EQ(label(window::kInputLabel), "Vstupní adresář");
    SendMessageW(dialog_, WM_DROPFILES,
                 reinterpret_cast<WPARAM>(dropOf({path("dopisy\\dopis.txt"), path("dopisy")})), 0);
    EXPECT_EQ(text(window::kInputEdit), path("dopisy\\dopis.txt"));
    EXPECT_EQ(IsDlgButtonChecked(dialog_, kSingleFileButton), BST_CHECKED);
    EXPECT_EQ(label(window::kInputLabel), "Vstupní soubor");
  });
  EXPECT_EQ(settings.inputPath, path("dopisy\\dopis.txt"));
}

}  // namespace
}  // namespace halvic::testing
