// The window services on the Win32 dialog manager: the dialog built in memory from the
// template and run by DialogBoxIndirectParamW (dialog units from the dialog font, tab order and
// Enter, Escape and F1 as the dialog manager has them), controls by id, messages posted with
// PostMessageW, and the boxes, the open-file dialog and the shell. Texts are UTF-8 here and
// UTF-16 at every call.

#include "platform/window_services.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "platform/win32/wide.h"
// After the program's headers, whose constants bear the names windows.h makes macros of.
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

namespace halvic::ui {

namespace {

// Guards the windows that are open and what other threads may learn about them.
std::mutex liveMutex;

constexpr int kIconResource = 102;

Redirects redirects;

std::wstring wide(const std::string& text) { return win32::widenShown(text); }

// ---- the template in memory ------------------------------------------------------------------

// A DLGTEMPLATE and its DLGITEMTEMPLATEs as the dialog manager reads them: WORDs, with each
// item aligned to a DWORD.
class TemplateWriter {
 public:
  void word(WORD w) { data_.push_back(w); }
  void dword(DWORD d) {
    word(LOWORD(d));
    word(HIWORD(d));
  }
  void text(const std::wstring& s) {
    for (wchar_t c : s) word(static_cast<WORD>(c));
    word(0);
  }
  void ordinal(WORD id) {
    word(0xFFFF);
    word(id);
  }
  void alignToDword() {
    if (data_.size() % 2) word(0);
  }
  const WORD* data() const { return data_.data(); }
  std::size_t size() const { return data_.size(); }

 private:
  std::vector<WORD> data_;
};

struct ItemClass {
  WORD atom;              // 0: by name
  const wchar_t* name;
  DWORD style;
};

ItemClass classOf(const ControlTemplate& control) {
  switch (control.kind) {
    case ControlKind::Static: {
      DWORD align = (control.style & SS_RIGHT) ? SS_RIGHT
                    : (control.style & SS_CENTER) ? SS_CENTER : SS_LEFT;
      // One a line high keeps its words on that line rather than wrapping them away.
      if (control.height < 16 && align == SS_LEFT) align = SS_LEFTNOWORDWRAP;
      // A path is shown as it is: an "&" in it underlines nothing. Only a label that names a
      // control marks its accelerator.
      const DWORD prefix = control.buddy >= 0 ? 0 : SS_NOPREFIX;
      return {0x0082, nullptr, align | prefix | (control.style & SS_CENTERIMAGE)};
    }
    case ControlKind::Icon:
      return {0x0082, nullptr, SS_ICON};
    case ControlKind::GroupBox:
      return {0x0080, nullptr, BS_GROUPBOX};
    case ControlKind::PushButton:
      return {0x0080, nullptr, BS_PUSHBUTTON};
    case ControlKind::DefPushButton:
      return {0x0080, nullptr, BS_DEFPUSHBUTTON};
    case ControlKind::RadioButton:
      return {0x0080, nullptr, BS_AUTORADIOBUTTON};
    case ControlKind::Edit:
      return {0x0081, nullptr, ES_LEFT | (control.style & ES_AUTOHSCROLL)};
    case ControlKind::ComboBox:
      return {0x0085, nullptr, CBS_DROPDOWNLIST};
    case ControlKind::ProgressBar:
      return {0, PROGRESS_CLASSW, 0};
  }
  return {0x0082, nullptr, 0};
}

// "MS Sans Serif" is a raster font of one code page: on a system whose code page is not 1250
// it shows no Czech letter, and no name in another script anywhere. The system's name for it in
// dialogs, "MS Shell Dlg", is its TrueType successor (Microsoft Sans Serif, Tahoma under Wine)
// with the same metrics and every script the system can show.
std::wstring dialogFace(const char* face) {
  if (face == nullptr || std::strcmp(face, "MS Sans Serif") == 0) return L"MS Shell Dlg";
  return wide(face);
}

std::vector<WORD> buildTemplate(const DialogTemplate& dialog) {
  TemplateWriter t;
  // No caption in the template: the procedure sets it at once.
  t.dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_SETFONT);
  t.dword(0);
  t.word(static_cast<WORD>(dialog.controls.size()));
  t.word(static_cast<WORD>(dialog.x));
  t.word(static_cast<WORD>(dialog.y));
  t.word(static_cast<WORD>(dialog.width));
  t.word(static_cast<WORD>(dialog.height));
  t.word(0);  // no menu
  t.word(0);  // the dialog class
  t.word(0);  // no caption
  t.word(static_cast<WORD>(dialog.fontPoints > 0 ? dialog.fontPoints : 8));
  t.text(dialogFace(dialog.fontFace));

  bool previousWasRadio = false;
  for (const ControlTemplate& control : dialog.controls) {
    t.alignToDword();
    const ItemClass cls = classOf(control);
    const bool radio = control.kind == ControlKind::RadioButton;
    DWORD style = WS_CHILD | WS_VISIBLE | cls.style;
    if (control.tabStop) style |= WS_TABSTOP;
    if (control.style & WS_DISABLED) style |= WS_DISABLED;
    if (control.style & WS_BORDER) style |= WS_BORDER;
    if (control.style & WS_VSCROLL) style |= WS_VSCROLL;
    // The three mode buttons are one group: the arrow keys move among them, and every other
    // control starts a group of its own.
    if (!radio || !previousWasRadio) style |= WS_GROUP;
    previousWasRadio = radio;
    t.dword(style);
    t.dword(0);
    t.word(static_cast<WORD>(control.x));
    t.word(static_cast<WORD>(control.y));
    t.word(static_cast<WORD>(control.width));
    t.word(static_cast<WORD>(control.height));
    t.word(static_cast<WORD>(control.id >= 0 ? control.id : 0xFFFF));
    if (cls.atom != 0)
      t.ordinal(cls.atom);
    else
      t.text(cls.name);
    if (control.kind == ControlKind::Icon)
      t.ordinal(kIconResource);
    else
      t.text(control.text ? wide(control.text) : L"");
    t.word(0);  // no creation data
  }
  std::vector<WORD> out(t.data(), t.data() + t.size());
  return out;
}

}  // namespace

struct Window {
  WindowProc proc = nullptr;
  const DialogTemplate* dialog = nullptr;
  HWND hwnd = nullptr;
  // endDialog has been called; set by the window thread under liveMutex, so that only the
  // other threads need the lock to read it.
  bool ended = false;
};

namespace {

std::unordered_set<Window*> liveWindows;

HWND itemOf(Window* window, int id) {
  return window && window->hwnd ? GetDlgItem(window->hwnd, id) : nullptr;
}

// The dialog manager tabs in the order of the controls' windows, and a label's accelerator
// moves the focus to the control after it: the controls are put in the template's tab order,
// a radio button's group whole, each with the label that names it just before it. The others
// keep their places behind them.
void orderForTabbing(HWND dialog, const DialogTemplate& layout) {
  std::vector<HWND> made;  // in template order, as the dialog manager created them
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    made.push_back(child);
  if (made.size() != layout.controls.size()) return;
  HWND previous = HWND_TOP;
  auto place = [&previous](HWND item) {
    SetWindowPos(item, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    previous = item;
  };
  for (int id : layout.tabOrder) {
    for (std::size_t i = 0; i < layout.controls.size(); ++i) {
      if (layout.controls[i].id != id) continue;
      for (std::size_t j = i; j < layout.controls.size(); ++j) {
        const ControlTemplate& control = layout.controls[j];
        if (j > i && control.kind != ControlKind::RadioButton) break;
        for (std::size_t k = 0; k < layout.controls.size(); ++k)
          if (layout.controls[k].buddy == control.id) place(made[k]);
        place(made[j]);
        if (control.kind != ControlKind::RadioButton) break;
      }
    }
  }
}

INT_PTR CALLBACK dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* window = reinterpret_cast<Window*>(lParam);
    SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    window->hwnd = hwnd;
    if (window->dialog) orderForTabbing(hwnd, *window->dialog);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const auto big = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource),
                                                   IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                                   GetSystemMetrics(SM_CYICON), 0));
    const auto small = static_cast<HICON>(LoadImageW(
        instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
        GetSystemMetrics(SM_CYSMICON), 0));
    if (big) SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    if (small) SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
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
    default:
      // The window's own posted messages. Once the dialog has ended, its loop takes no more: a
      // job's end still queued behind "Konec" must not show a box for a window that has closed.
      if (message > WM_USER && message < WM_APP) {
        if (window->ended) return TRUE;
        return window->proc(window, message, wParam, static_cast<std::int64_t>(lParam)) ? TRUE
                                                                                        : FALSE;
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
  {
    std::lock_guard lock(liveMutex);
    liveWindows.insert(window.get());
  }
  const INT_PTR result = DialogBoxIndirectParamW(
      GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(memory.data()), nullptr,
      dialogProc, reinterpret_cast<LPARAM>(window.get()));
  {
    std::lock_guard lock(liveMutex);
    liveWindows.erase(window.get());
  }
  return result == -1 ? -1 : static_cast<int>(result);
}

void endDialog(Window* window, int result) {
  if (!window || window->ended) return;
  {
    std::lock_guard lock(liveMutex);
    window->ended = true;
  }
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

bool postMessage(Window* window, std::uint32_t message, std::uint64_t wParam,
                 std::int64_t lParam) {
  // The lock keeps the window from going between the look-up and the post; the queue keeps
  // the order of what is posted to one window.
  std::lock_guard lock(liveMutex);
  if (!liveWindows.contains(window) || window->hwnd == nullptr) return false;
  return PostMessageW(window->hwnd, message, static_cast<WPARAM>(wParam),
                      static_cast<LPARAM>(lParam));
}

bool waitHandlingMessages(Window* window, bool (*done)(void* context), void* context,
                          int milliseconds) {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (!done(context) && Clock::now() < until && window && !window->ended) {
    // Painting, timers, what is posted and sent; user input waits until after.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_PAINT | QS_POSTMESSAGE | QS_SENDMESSAGE |
                                                         QS_TIMER);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0,
                        PM_REMOVE | PM_QS_PAINT | PM_QS_POSTMESSAGE | PM_QS_SENDMESSAGE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        return done(context);
      }
      DispatchMessageW(&msg);
    }
  }
  return done(context);
}

// ---- boxes, the file dialog, the web -------------------------------------------------------

void setRedirects(const Redirects& with) { redirects = with; }

void messageBox(Window* owner, const std::string& text, const std::string& caption,
                BoxIcon icon) {
  if (redirects.messageBox) return redirects.messageBox(owner, text, caption, icon);
  HWND parent = nullptr;
  {
    std::lock_guard lock(liveMutex);
    if (liveWindows.contains(owner)) parent = owner->hwnd;
  }
  MessageBoxW(parent, wide(text).c_str(), wide(caption).c_str(),
              MB_OK | (icon == BoxIcon::Error ? MB_ICONERROR : MB_ICONINFORMATION));
}

namespace {

// The folder dialog opens at the folder given as its start.
int CALLBACK startAtFolder(HWND dialog, UINT message, LPARAM, LPARAM start) {
  if (message == BFFM_INITIALIZED && start) SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, start);
  return 0;
}

bool pickFolder(Window* owner, const BrowseRecord& record, std::string& path) {
  const std::wstring title = wide(record.title);
  const std::wstring start = wide(path);
  BROWSEINFOW info{};
  info.hwndOwner = owner ? owner->hwnd : nullptr;
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX;
  info.lpfn = startAtFolder;
  info.lParam = reinterpret_cast<LPARAM>(start.c_str());
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
  if (!chosen) return false;
  std::wstring folder(32768, L'\0');
  const bool named = SHGetPathFromIDListEx(chosen, folder.data(), static_cast<DWORD>(folder.size()),
                                           GPFIDL_DEFAULT);
  CoTaskMemFree(chosen);
  if (!named) return false;
  path = win32::narrow(folder.c_str());
  return true;
}

}  // namespace

bool getOpenFileName(Window* owner, BrowseRecord& record, std::string& path) {
  if (redirects.getOpenFileName) return redirects.getOpenFileName(owner, record, path);
  if (record.pick == BrowseRecord::Pick::Folder) return pickFolder(owner, record, path);
  std::wstring filter;
  for (const auto& [description, pattern] : record.filters) {
    filter += wide(description) + L'\0';
    filter += wide(pattern) + L'\0';
  }
  filter += L'\0';
  // Room for any path the system allows, never cut to 260.
  std::wstring file = wide(path);
  file.resize(std::max<std::size_t>(file.size() + 1, 32768), L'\0');
  const std::wstring title = wide(record.title);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner ? owner->hwnd : nullptr;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = static_cast<DWORD>(record.filterIndex);
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrTitle = title.c_str();
  ofn.Flags = OFN_HIDEREADONLY | (record.pathMustExist ? OFN_PATHMUSTEXIST : 0);
  const bool save = record.pick == BrowseRecord::Pick::SaveFile;
  if (save) ofn.Flags |= OFN_OVERWRITEPROMPT;
  if (!(save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn))) return false;
  record.filterIndex = static_cast<int>(ofn.nFilterIndex);
  path = win32::narrow(file.c_str());
  return true;
}

bool openUrl(const std::string& address) {
  if (redirects.openUrl) return redirects.openUrl(address);
  std::wstring target = wide(address);
  // An address without a scheme names a file beside the program.
  if (address.find("://") == std::string::npos) {
    std::wstring program(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
    program.resize(n);
    target = program.substr(0, program.find_last_of(L"\\/") + 1) + target;
  }
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

}  // namespace halvic::ui
