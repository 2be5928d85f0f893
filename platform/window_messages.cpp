// Messages between threads: what another thread posts to a window reaches its procedure on the
// window thread, in order, and a window that is gone takes no post; and a wait of the window
// thread that goes on handling its messages.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <mutex>
#include <unordered_set>

#include "platform/window_dialog.h"

namespace halvic::ui {

namespace {

// The windows open now: other threads post only to those.
std::mutex liveMutex;
std::unordered_set<Window*> liveWindows;

const QEvent::Type kPostedMessage = static_cast<QEvent::Type>(QEvent::registerEventType());

struct PostedMessage : QEvent {
  PostedMessage(std::uint32_t m, std::uint64_t w, std::int64_t l)
      : QEvent(kPostedMessage), message(m), wParam(w), lParam(l) {}
  std::uint32_t message;
  std::uint64_t wParam;
  std::int64_t lParam;
};

}  // namespace

void openForPosts(Window* window) {
  std::lock_guard lock(liveMutex);
  liveWindows.insert(window);
}

void closeForPosts(Window* window) {
  std::lock_guard lock(liveMutex);
  liveWindows.erase(window);
}

QWidget* ownerWidget(Window* window) {
  std::lock_guard lock(liveMutex);
  return liveWindows.contains(window) ? window : nullptr;
}

bool Window::event(QEvent* e) {
  {
    // Events from other threads are built under liveMutex. Qt's queue already orders building
    // before handling, but with a lock thread checkers cannot see; this one they can.
    std::lock_guard lock(liveMutex);
  }
  if (e->type() == kPostedMessage) {
    // Once the dialog has ended its loop takes no more messages: a job's end still queued
    // behind "Konec" must not show a box for a window that has closed.
    auto* posted = static_cast<PostedMessage*>(e);
    if (!ended) send(posted->message, posted->wParam, posted->lParam);
    return true;
  }
  return QDialog::event(e);
}

bool postMessage(Window* window, std::uint32_t message, std::uint64_t wParam,
                 std::int64_t lParam) {
  // The lock keeps the window from being destroyed between the look-up and the post; Qt keeps
  // the order of events posted to one receiver.
  std::lock_guard lock(liveMutex);
  if (!liveWindows.contains(window)) return false;
  QCoreApplication::postEvent(window, new PostedMessage(message, wParam, lParam));
  return true;
}

bool waitHandlingMessages(Window* window, bool (*done)(void* context), void* context,
                          int milliseconds) {
  if (done(context)) return true;
  QElapsedTimer clock;
  clock.start();
  QEventLoop loop;
  QTimer check;
  check.setInterval(5);
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done(context) || clock.elapsed() >= milliseconds || !window || window->ended) loop.quit();
  });
  check.start();
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  return done(context);
}

}  // namespace halvic::ui
