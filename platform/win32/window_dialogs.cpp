// The boxes, the open-file and folder dialogs and the shell, with their redirection for tests.

#include <algorithm>

#include "platform/win32/window_dialog.h"
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

namespace halvic::ui {

namespace {

Redirects redirects;

}  // namespace

void setRedirects(const Redirects& with) { redirects = with; }

void messageBox(Window* owner, const std::string& text, const std::string& caption,
                BoxIcon icon) {
  if (redirects.messageBox) return redirects.messageBox(owner, text, caption, icon);
  MessageBoxW(ownerHandle(owner), wide(text).c_str(), wide(caption).c_str(),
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
  // The folder without its final separator ("C:\" keeps its own): Wine's dialog finds no
  // folder "dopisy\" and opens at the desktop.
  std::wstring start = wide(path);
  while (start.size() > 3 && (start.back() == L'\\' || start.back() == L'/')) start.pop_back();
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
