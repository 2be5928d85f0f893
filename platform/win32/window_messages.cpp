// Messages between threads: what another thread posts to a window reaches its procedure on the
// window thread, in order, and a window that is gone takes no post; and a wait of the window
// thread that goes on handling its messages.

#include <chrono>
#include <mutex>
#include <unordered_set>

#include "platform/win32/window_dialog.h"

namespace halvic::ui {

namespace {

// Guards the windows that are open and what other threads may learn about them.
std::mutex liveMutex;
std::unordered_set<Window*> liveWindows;

}  // namespace

void openForPosts(Window* window) {
  std::lock_guard lock(liveMutex);
  liveWindows.insert(window);
}

void markEnded(Window* window) {
  std::lock_guard lock(liveMutex);
  window->ended = true;
}

void closeForPosts(Window* window) {
  std::lock_guard lock(liveMutex);
  liveWindows.erase(window);
}

HWND ownerHandle(Window* window) {
  std::lock_guard lock(liveMutex);
  return liveWindows.contains(window) ? window->hwnd : nullptr;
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

}  // namespace halvic::ui
