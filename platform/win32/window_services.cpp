// The window services on the Win32 dialog manager: the dialog run by DialogBoxIndirectParamW
// (tab order and Enter, Escape and F1 as the dialog manager has them) and its controls by id.
// Texts are UTF-8 here and UTF-16 at every call. The template is built in window_build.cpp,
// messages between threads are window_messages.cpp's, the boxes and file dialogs
// window_dialogs.cpp's.

#include <memory>
#include <utility>

#include "platform/win32/window_dialog.h"
#include <commctrl.h>
#include <shellapi.h>

namespace halvic::ui {

namespace {

HWND itemOf(Window* window, int id) {
  return window && window->hwnd ? GetDlgItem(window->hwnd, id) : nullptr;
}

// The window's scale in dots an inch: its display's where Windows tells each display's
// (Windows 10), else the system's.
UINT dpiOf(HWND hwnd) {
  using DpiForWindow = UINT(WINAPI*)(HWND);
  static const auto forWindow = reinterpret_cast<DpiForWindow>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (forWindow) return forWindow(hwnd);
  const HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return static_cast<UINT>(dpi);
}

// The caption's and the task bar's icons, drawn from the picture of the size the scale asks.
void setIcons(HWND hwnd, UINT dpi) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  for (const auto& [which, side] : {std::pair{ICON_BIG, 32}, std::pair{ICON_SMALL, 16}}) {
    const int pixels = MulDiv(side, static_cast<int>(dpi), 96);
    const auto icon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource),
                                                    IMAGE_ICON, pixels, pixels, 0));
    if (!icon) continue;
    const auto old = reinterpret_cast<HICON>(
        SendMessageW(hwnd, WM_SETICON, which, reinterpret_cast<LPARAM>(icon)));
    if (old) DestroyIcon(old);
  }
}

// The first of the files or folders dropped on the window goes to the procedure.
void dropped(Window* window, HDROP drop) {
  std::wstring first(static_cast<std::size_t>(DragQueryFileW(drop, 0, nullptr, 0)) + 1, L'\0');
  first.resize(DragQueryFileW(drop, 0, first.data(), static_cast<UINT>(first.size())));
  DragFinish(drop);
  if (first.empty() || window->ended) return;
  const std::string path = win32::narrow(first);
  window->proc(window, WM_DROPFILES, 0, reinterpret_cast<std::int64_t>(&path));
}

INT_PTR CALLBACK dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* window = reinterpret_cast<Window*>(lParam);
    SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    window->hwnd = hwnd;
    if (window->dialog) orderForTabbing(hwnd, *window->dialog);
    setIcons(hwnd, dpiOf(hwnd));
    DragAcceptFiles(hwnd, TRUE);
    // True: the dialog manager gives the focus to the first enabled tab stop.
    return window->proc(window, message, 0, 0) ? TRUE : FALSE;
  }
  auto* window = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  if (window == nullptr) return FALSE;
  switch (message) {
    case WM_COMMAND:
      // Clicks, and Enter as a click of the default button; the lists' and edits' own
      // notifications are not commands of the procedure's.
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;
      return window->proc(window, message, LOWORD(wParam), 0) ? TRUE : FALSE;
    case WM_CLOSE:
    case WM_HELP:
      return window->proc(window, message, 0, 0) ? TRUE : FALSE;
    case WM_DROPFILES:
      dropped(window, reinterpret_cast<HDROP>(wParam));
      return TRUE;
    case WM_DPICHANGED:
      // Moved to a display of another scale: the dialog manager scales the dialog, its font
      // and its controls (the program is aware of each display's scale); the icons are drawn
      // again at the new size.
      setIcons(hwnd, HIWORD(wParam));
      return FALSE;
    case WM_TIMER:
      if (wParam != kPassTimer) return FALSE;
      passTimerFired(window);
      return TRUE;
    default:
      // The window's own posted messages, handed on in passes (window_messages.cpp).
      if (message > WM_USER && message < WM_APP) {
        takePosted(window, message, wParam, lParam);
        return TRUE;
      }
      return FALSE;
  }
}

}  // namespace

bool initApplication(int&, char**) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  return true;
}

int runDialog(const DialogTemplate& dialog, WindowProc proc) {
  if (!proc) return -1;
  const std::vector<WORD> memory = buildTemplate(dialog);
  auto window = std::make_unique<Window>();
  window->proc = proc;
  window->dialog = &dialog;
  openForPosts(window.get());
  const INT_PTR result = DialogBoxIndirectParamW(
      GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(memory.data()), nullptr,
      dialogProc, reinterpret_cast<LPARAM>(window.get()));
  closeForPosts(window.get());
  return result == -1 ? -1 : static_cast<int>(result);
}

void endDialog(Window* window, int result) {
  if (!window || window->ended) return;
  markEnded(window);
  EndDialog(window->hwnd, result);
}

bool setItemText(Window* window, int id, const std::string& text) {
  const HWND item = itemOf(window, id);
  return item && SetWindowTextW(item, wide(text).c_str());
}

namespace {

// A window's text whatever its length; for a drop-down list the shown entry.
std::string windowText(HWND hwnd) {
  if (!hwnd) return {};
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return win32::narrow(text);
}

}  // namespace

std::string getItemText(Window* window, int id) {
  const HWND item = itemOf(window, id);
  if (!item) return {};
  // The texts as they read: an accelerator's mark is not part of them.
  wchar_t kind[16] = {};
  GetClassNameW(item, kind, 16);
  const LONG_PTR style = GetWindowLongPtrW(item, GWL_STYLE);
  const bool button = lstrcmpiW(kind, L"Button") == 0;
  const bool label = lstrcmpiW(kind, L"Static") == 0 && !(style & SS_NOPREFIX);
  const std::string text = windowText(item);
  return button || label ? withoutAccelerator(text) : text;
}

bool setItemInt(Window* window, int id, unsigned value) {
  return window && SetDlgItemInt(window->hwnd, id, value, FALSE);
}

void enableItem(Window* window, int id, bool enabled) {
  if (const HWND item = itemOf(window, id)) EnableWindow(item, enabled);
}

bool isItemEnabled(Window* window, int id) {
  const HWND item = itemOf(window, id);
  return item && IsWindowEnabled(item);
}

void checkRadioButton(Window* window, int first, int last, int id) {
  if (!window) return;
  CheckRadioButton(window->hwnd, first, last, id);
  // A group that is a tab stop is reached by Tab at its checked button; the arrow keys move
  // within it.
  if (id < first || id > last || !window->dialog) return;
  for (const ControlTemplate& control : window->dialog->controls) {
    if (control.kind != ControlKind::RadioButton || !control.tabStop) continue;
    if (control.id < first || control.id > last) continue;
    const HWND item = itemOf(window, control.id);
    const LONG_PTR style = GetWindowLongPtrW(item, GWL_STYLE);
    SetWindowLongPtrW(item, GWL_STYLE,
                      control.id == id ? style | WS_TABSTOP : style & ~LONG_PTR{WS_TABSTOP});
  }
}

bool isButtonChecked(Window* window, int id) {
  return window && IsDlgButtonChecked(window->hwnd, id) == BST_CHECKED;
}

void setFocusItem(Window* window, int id) {
  if (const HWND item = itemOf(window, id))
    SendMessageW(window->hwnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item), TRUE);
}

std::string getCaption(Window* window) { return window ? windowText(window->hwnd) : ""; }

void setCaption(Window* window, const std::string& text) {
  if (window) SetWindowTextW(window->hwnd, wide(text).c_str());
}

void comboAddString(Window* window, int id, const std::string& text) {
  if (window)
    SendDlgItemMessageW(window->hwnd, id, CB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(wide(text).c_str()));
}

void comboSetCurSel(Window* window, int id, int index) {
  if (window) SendDlgItemMessageW(window->hwnd, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void setProgressPos(Window* window, int id, int position) {
  if (window) SendDlgItemMessageW(window->hwnd, id, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

int textWidth(Window* window, int id, const std::string& text) {
  const HWND item = itemOf(window, id);
  if (!item) return 0;
  const HDC dc = GetDC(item);
  if (!dc) return 0;
  const auto font = reinterpret_cast<HFONT>(SendMessageW(item, WM_GETFONT, 0, 0));
  const HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  const std::wstring shown = wide(text);
  SIZE size{};
  GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &size);
  if (old) SelectObject(dc, old);
  ReleaseDC(item, dc);
  return size.cx;
}

int textRoom(Window* window, int id) {
  RECT area{};
  const HWND item = itemOf(window, id);
  return item && GetClientRect(item, &area) ? area.right - area.left : 0;
}

}  // namespace halvic::ui
