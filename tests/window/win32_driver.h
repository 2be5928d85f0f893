#pragma once
// Drives the real Win32 main window under Wine as a person would: the dialog runs on the test's
// main thread, the test's script on a thread of its own, which clicks with real input
// (SendInput, queued as the mouse's is) and reads the controls' texts as they stand. The boxes,
// the file dialog and the web page are redirected and recorded; HKEY_CURRENT_USER is a scratch
// key of the test's own; files go into a scratch folder.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "jobs/converter.h"
#include "platform/win32/wide.h"
#include "platform/window_services.h"
#include "resources/resources.h"
#include "window/procedure.h"
#include "window/settings.h"
// After the program's headers, whose constants bear the names windows.h makes macros of.
#include <windows.h>

namespace halvic::testing {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Box {
  std::string text;
  std::string caption;
};

// What the redirected services saw; the window thread writes, the script reads.
struct Desk {
  std::mutex mutex;
  std::vector<Box> boxes;
  std::vector<std::string> addresses;
  std::function<bool(ui::BrowseRecord&, std::string&)> browse;  // unset: cancel
};
inline Desk desk;

inline std::string narrowed(const std::wstring& text) { return win32::narrow(text); }

// A window's text as the system keeps it, read without a message to the window's thread: what
// is shown at this moment, however busy that thread is.
inline std::string shownText(HWND hwnd) {
  wchar_t text[4096] = {};
  InternalGetWindowText(hwnd, text, 4096);
  return narrowed(text);
}

class Win32Window : public ::testing::Test {
 protected:
  void SetUp() override {
    scratchKey_ = L"Software\\HalvicWindowTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                  std::to_wstring(GetTickCount64());
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, scratchKey_.c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &root_, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, root_), ERROR_SUCCESS);
    scratch_ = std::filesystem::temp_directory_path() /
               ("halvic-window-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(GetTickCount64()));
    std::filesystem::create_directories(scratch_);
    {
      std::lock_guard lock(desk.mutex);
      desk.boxes.clear();
      desk.addresses.clear();
      desk.browse = nullptr;
    }
    ui::Redirects r;
    r.messageBox = [](ui::Window*, const std::string& text, const std::string& caption,
                      ui::BoxIcon) {
      std::lock_guard lock(desk.mutex);
      desk.boxes.push_back({text, caption});
    };
    r.getOpenFileName = [](ui::Window*, ui::BrowseRecord& record, std::string& path) {
      std::function<bool(ui::BrowseRecord&, std::string&)> browse;
      {
        std::lock_guard lock(desk.mutex);
        browse = desk.browse;
      }
      return browse ? browse(record, path) : false;
    };
    r.openUrl = [](const std::string& address) {
      std::lock_guard lock(desk.mutex);
      desk.addresses.push_back(address);
      return true;
    };
    ui::setRedirects(r);
    settings = Settings{};
    browseRecord_.filters = {{"Všechny soubory", "*.*"}, {"Textové soubory", "*.txt"}};
    window::attach(&converter_, &browseRecord_, &settings);
  }
  void TearDown() override {
    converter_.requestStop();
    EXPECT_TRUE(converter_.waitForWorker(20000));
    window::attach(nullptr, nullptr, nullptr);
    ui::setRedirects({});
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(root_);
    RegDeleteTreeW(HKEY_CURRENT_USER, scratchKey_.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
  }

  // Runs the main window on this thread and `script` on another once the window is shown;
  // closes the window by "Konec" if the script left it open.
  void run(const std::function<void()>& script) {
    const DWORD windowThread = GetCurrentThreadId();
    std::thread driver([&] {
      dialog_ = nullptr;
      for (int i = 0; i < 2000 && !dialog_; ++i) {
        EnumThreadWindows(
            windowThread,
            [](HWND hwnd, LPARAM found) {
              wchar_t kind[16] = {};
              GetClassNameW(hwnd, kind, 16);
              if (lstrcmpW(kind, L"#32770") != 0 || !IsWindowVisible(hwnd)) return TRUE;
              *reinterpret_cast<HWND*>(found) = hwnd;
              return FALSE;
            },
            reinterpret_cast<LPARAM>(&dialog_));
        if (!dialog_) Sleep(10);
      }
      if (dialog_) {
        script();
        if (IsWindow(dialog_)) PostMessageW(dialog_, WM_COMMAND, window::kCloseButton, 0);
      } else {
        ADD_FAILURE() << "the window did not open";
      }
    });
    EXPECT_NE(ui::runDialog(res::mainDialog(), window::mainWindowProc), -1);
    driver.join();
  }

  std::string path(const std::string& name) const { return (scratch_ / name).string(); }

  // ---- what the script does ----

  HWND item(int id) const { return GetDlgItem(dialog_, id); }
  std::string caption() const { return shownText(dialog_); }
  // An edit keeps its text itself: it is asked, through the window's thread.
  std::string text(int id, HWND in = nullptr) const {
    const HWND control = GetDlgItem(in ? in : dialog_, id);
    wchar_t kind[16] = {};
    GetClassNameW(control, kind, 16);
    if (lstrcmpiW(kind, L"Edit") != 0) return shownText(control);
    std::wstring typed(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    typed.resize(static_cast<std::size_t>(
        GetWindowTextW(control, typed.data(), static_cast<int>(typed.size()))));
    return narrowed(typed);
  }
  // A button's or a label's text as it reads, without its accelerator's mark.
  std::string label(int id) const { return ui::withoutAccelerator(text(id)); }
  // Sets a field as typing would, through the window's thread.
  void typeInto(int id, const std::string& text) const {
    SetWindowTextW(item(id), win32::widenShown(text).c_str());
  }
  // A click of the left button at the middle of the control, as the mouse gives it.
  void click(int id) const {
    RECT r{};
    GetWindowRect(item(id), &r);
    SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    INPUT press[2] = {};
    press[0].type = press[1].type = INPUT_MOUSE;
    press[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    press[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, press, sizeof(INPUT));
  }
  // A click of the left button at the middle of the control given to the X server, as a
  // person's is, by xdotool (Wine starts it with "start /unix"); returns once the X server has
  // it, or false when that did not come.
  bool clickOnScreen(int id) const {
    RECT r{};
    GetWindowRect(item(id), &r);
    static int clicks = 0;
    const std::string marker =
        "/tmp/halvic-click-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++clicks);
    std::wstring markerHere = L"Z:" + win32::widenShown(marker);
    for (wchar_t& c : markerHere)
      if (c == L'/') c = L'\\';
    std::wstring command = L"start.exe /unix /bin/sh -c \"xdotool mousemove " +
                           std::to_wstring((r.left + r.right) / 2) + L" " +
                           std::to_wstring((r.top + r.bottom) / 2) + L" click 1 && : > " +
                           win32::widenShown(marker) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &process))
      return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    const bool done = waitFor([&] {
      return GetFileAttributesW(markerHere.c_str()) != INVALID_FILE_ATTRIBUTES;
    }, milliseconds(10000)).has_value();
    DeleteFileW(markerHere.c_str());
    return done;
  }
  // Keys pressed and let go in turn, as the keyboard gives them; a key held with the next
  // one is given as {VK_MENU, 'O'} and so on.
  void keys(std::initializer_list<WORD> held, WORD key) const {
    std::vector<INPUT> strokes;
    auto stroke = [&strokes](WORD vk, bool up) {
      INPUT in{};
      in.type = INPUT_KEYBOARD;
      in.ki.wVk = vk;
      in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
      strokes.push_back(in);
    };
    for (WORD vk : held) stroke(vk, false);
    stroke(key, false);
    stroke(key, true);
    for (auto vk = std::rbegin(held); vk != std::rend(held); ++vk) stroke(*vk, true);
    SendInput(static_cast<UINT>(strokes.size()), strokes.data(), sizeof(INPUT));
  }
  // Waits until `done` holds, looking every 2 ms; the time it took, or nothing after `limit`.
  static std::optional<milliseconds> waitFor(const std::function<bool()>& done,
                                             milliseconds limit = milliseconds(20000)) {
    const auto begin = Clock::now();
    while (!done()) {
      if (Clock::now() - begin > limit) return std::nullopt;
      Sleep(2);
    }
    return std::chrono::duration_cast<milliseconds>(Clock::now() - begin);
  }
  bool waitForCaption(const std::string& wanted, milliseconds limit = milliseconds(20000)) {
    return waitFor([&] { return caption() == wanted; }, limit).has_value();
  }
  std::vector<Box> boxes() {
    std::lock_guard lock(desk.mutex);
    return desk.boxes;
  }

  // A file of `bytes` zero bytes made at once: its blocks are never written.
  void sparseFile(const std::string& name, std::int64_t bytes) const {
    const HANDLE file = CreateFileW(win32::widenShown(path(name)).c_str(), GENERIC_WRITE, 0,
                                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size;
    size.QuadPart = bytes;
    EXPECT_TRUE(SetFilePointerEx(file, size, nullptr, FILE_BEGIN));
    EXPECT_TRUE(SetEndOfFile(file));
    CloseHandle(file);
  }

  Converter converter_;
  ui::BrowseRecord browseRecord_;
  HWND dialog_ = nullptr;
  std::filesystem::path scratch_;
  std::wstring scratchKey_;
  HKEY root_ = nullptr;
};

inline constexpr const char* kReady = "Připraven - Halvic";
inline constexpr const char* kFinished = "Hotovo - Halvic";

}  // namespace halvic::testing
