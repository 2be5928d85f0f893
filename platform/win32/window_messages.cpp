// Messages between threads: what another thread posts to a window reaches its procedure on the
// window thread, in order, and a window that is gone takes no post; and a wait of the window
// thread that goes on handling its messages.

#include <algorithm>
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

namespace {

// Hands the held messages to the procedure unless input waits or the last pass was too
// recent; then the timer does it once both are over.
void pass(Window* window) {
  using Clock = std::chrono::steady_clock;
  const auto since = Clock::now() - window->lastPass;
  const bool inputWaits = HIWORD(GetQueueStatus(QS_INPUT)) != 0;
  if (inputWaits || since < std::chrono::milliseconds(kPassMs)) {
    if (!window->passTimerSet) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::milliseconds(kPassMs) - since);
      SetTimer(window->hwnd, kPassTimer,
               static_cast<UINT>(std::max<std::int64_t>(left.count(), USER_TIMER_MINIMUM)),
               nullptr);
      window->passTimerSet = true;
    }
    return;
  }
  window->lastPass = Clock::now();
  // Once the dialog has ended its procedure takes no more: a job's end still queued behind
  // "Konec" must not show a box for a window that has closed. A box the procedure shows runs
  // the queue meanwhile, and what comes then goes behind what is held.
  while (!window->held.empty() && !window->ended) {
    const Window::Posted next = window->held.front();
    window->held.pop_front();
    window->proc(window, next.message, next.wParam, next.lParam);
  }
  if (window->ended) window->held.clear();
}

}  // namespace

void takePosted(Window* window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window->ended) return;
  window->held.push_back({message, static_cast<std::uint64_t>(wParam),
                          static_cast<std::int64_t>(lParam)});
  if (!window->passTimerSet) pass(window);
}

void passTimerFired(Window* window) {
  KillTimer(window->hwnd, kPassTimer);
  window->passTimerSet = false;
  if (!window->held.empty()) pass(window);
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
