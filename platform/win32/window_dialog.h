#pragma once
// The dialog behind a Window, for the Win32 files of platform/ that build it, run it and post to
// it. Not for anything outside platform/.

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/window_services.h"
#include "platform/win32/wide.h"
// After the program's headers, whose constants bear the names windows.h makes macros of.
#include <windows.h>

namespace halvic::ui {

inline constexpr int kIconResource = 102;

struct Window {
  WindowProc proc = nullptr;
  const DialogTemplate* dialog = nullptr;
  HWND hwnd = nullptr;
  // endDialog has been called; set by the window thread under the posts' lock, so that only
  // the other threads need the lock to read it.
  bool ended = false;
  // The window's own posted messages not yet handed to the procedure, in order, and when it
  // was last handed some; the window thread's only.
  struct Posted {
    std::uint32_t message;
    std::uint64_t wParam;
    std::int64_t lParam;
  };
  std::deque<Posted> held;
  std::chrono::steady_clock::time_point lastPass{};
  bool passTimerSet = false;
};

inline std::wstring wide(const std::string& text) { return win32::widenShown(text); }

// The template as the dialog manager reads it from memory (window_build.cpp).
std::vector<WORD> buildTemplate(const DialogTemplate& dialog);
// The controls put in the template's tab order, once the dialog manager made them.
void orderForTabbing(HWND dialog, const DialogTemplate& layout);

// A window takes posts from other threads from the first call until the last; the middle one
// marks it ended, after which its procedure takes none (window_messages.cpp).
void openForPosts(Window* window);
void markEnded(Window* window);
void closeForPosts(Window* window);
// The window thread's side of the posts. Windows hands a thread its posted messages before its
// input, so a worker that posts as fast as the window handles its posts would keep every click
// and key waiting. A posted message is therefore held while input waits, and handed on at most
// every kPassMs with all that came since; the timer that hands on what is held comes after
// input and painting.
inline constexpr int kPassMs = 50;
inline constexpr UINT_PTR kPassTimer = 1;
void takePosted(Window* window, UINT message, WPARAM wParam, LPARAM lParam);
void passTimerFired(Window* window);

// The window's handle while it is open, for a box to be owned by; null otherwise.
HWND ownerHandle(Window* window);

}  // namespace halvic::ui
