#include "platform/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "platform/win32/wide.h"

namespace halvic::console {

namespace {

volatile std::sig_atomic_t gStopSignal = 0;
files::File gWake = files::kNoFile;
// The thread that may sit in a read of standard input when Ctrl-C comes.
HANDLE gMainThread = nullptr;

// The handler runs on a thread of its own: the wait on the wake ends, and a read or write of
// standard input or output that blocks is cancelled. A second Ctrl-C ends the program at once.
BOOL WINAPI onConsoleStop(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
    return FALSE;
  if (gStopSignal != 0) return FALSE;
  gStopSignal = SIGINT;
  files::raiseWake(gWake);
  if (gMainThread != nullptr) CancelSynchronousIo(gMainThread);
  return TRUE;
}

}  // namespace

void prepareStandardStreams() {
  SetConsoleOutputCP(CP_UTF8);
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

files::File standardInput() { return reinterpret_cast<files::File>(GetStdHandle(STD_INPUT_HANDLE)); }
files::File standardOutput() {
  return reinterpret_cast<files::File>(GetStdHandle(STD_OUTPUT_HANDLE));
}
// A pipe on standard input has no name to open it by.
std::string standardInputPath() { return ""; }

bool sameRegularFile(files::File a, files::File b) {
  const HANDLE first = reinterpret_cast<HANDLE>(a), second = reinterpret_cast<HANDLE>(b);
  if (GetFileType(first) != FILE_TYPE_DISK || GetFileType(second) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION x, y;
  if (!GetFileInformationByHandle(first, &x) || !GetFileInformationByHandle(second, &y))
    return false;
  return x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

std::vector<std::string> arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(win32::narrow(wide[i]));
  LocalFree(wide);
  return out;
}

std::vector<std::string> expandWildcards(std::vector<std::string> paths) {
  std::vector<std::string> out;
  for (std::string& path : paths) {
    const std::size_t cut = path.find_last_of("\\/:");
    const std::size_t nameAt = cut == std::string::npos ? 0 : cut + 1;
    if (path.find_first_of("*?", nameAt) == std::string::npos) {
      out.push_back(std::move(path));
      continue;
    }
    const std::string directory = path.substr(0, nameAt);
    std::vector<std::string> found;
    files::Search search;
    files::DirectoryEntry entry;
    for (files::SearchResult r = search.first(directory.empty() ? ".\\" : directory.c_str(),
                                              path.c_str() + nameAt, entry);
         r == files::SearchResult::Found; r = search.next(entry))
      if (entry.kind == files::EntryKind::File) found.push_back(directory + entry.name);
    if (found.empty()) {
      out.push_back(std::move(path));
      continue;
    }
    std::sort(found.begin(), found.end());
    for (std::string& name : found) out.push_back(std::move(name));
  }
  return out;
}

void catchStopRequests(files::File wake) {
  gWake = wake;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &gMainThread, 0,
                  FALSE, DUPLICATE_SAME_ACCESS);
  SetConsoleCtrlHandler(onConsoleStop, TRUE);
}

int stopSignal() { return static_cast<int>(gStopSignal); }

int terminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
    return info.srWindow.Right - info.srWindow.Left + 1;
  return 80;
}

bool textIsUtf8() { return true; }

std::string localText(std::string_view utf8) { return std::string(utf8); }

}  // namespace halvic::console
