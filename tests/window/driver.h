#pragma once
// Drives the real main window offscreen as a person would: through its controls and keys, with
// the message boxes, the file dialog and the web page redirected and recorded. Each test has its
// own temporary directory and its own per-user store (XDG_CONFIG_HOME).

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

#include "platform/window_qt.h"
#include "tests/file_bytes.h"
#include "tests/proc_state.h"
#include "platform/window_services.h"
#include "window/procedure.h"

namespace halvic::testing {

struct Box {
  std::string text;
  std::string caption;
  ui::BoxIcon icon;
  std::string windowCaption;  // the owner's caption while the box was shown
};

// What the redirected services saw and are to answer.
struct Desk {
  std::vector<Box> boxes;
  // The file dialog: given the record and the starting path; sets both and returns true to
  // confirm. Unset: cancel.
  std::function<bool(ui::BrowseRecord&, std::string&)> browse;
  std::vector<std::string> addresses;
  bool urlOpens = true;
};
inline Desk desk;

// With `realFileDialog` the "..." buttons show the real dialog, for a test to drive.
inline void redirectDesk(bool realFileDialog = false) {
  desk = Desk{};
  ui::Redirects r;
  r.messageBox = [](ui::Window* owner, const std::string& text, const std::string& caption,
                    ui::BoxIcon icon) {
    desk.boxes.push_back({text, caption, icon, owner ? ui::getCaption(owner) : ""});
  };
  if (!realFileDialog) {
    r.getOpenFileName = [](ui::Window*, ui::BrowseRecord& record, std::string& path) {
      return desk.browse ? desk.browse(record, path) : false;
    };
  }
  r.openUrl = [](const std::string& address) {
    desk.addresses.push_back(address);
    return desk.urlOpens;
  };
  ui::setRedirects(r);
}

// The application, offscreen unless the caller chose a platform; made once a process.
inline void ensureApplication() {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static char name[] = "halvic_tests";
  static char* argv[] = {name, nullptr};
  static int argc = 1;
  ui::initApplication(argc, argv);
}

// A directory of the test's own, with the per-user store inside it; removed at the end.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "halvic-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    std::filesystem::create_directories(root_ / "config");
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  std::string path(const std::string& relative) const { return (root_ / relative).string(); }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::string& path) { return fileBytes(path); }

// ---- the open window --------------------------------------------------------------------

inline ui::Window* win() { return window::openWindow(); }
inline QWidget* control(int id) { return ui::itemWidget(win(), id); }
inline std::string text(int id) { return ui::getItemText(win(), id); }
inline std::string caption() { return ui::getCaption(win()); }

inline void click(int id) {
  auto* button = qobject_cast<QAbstractButton*>(control(id));
  ASSERT_NE(button, nullptr) << "no button " << id;
  button->click();
}

inline void typeInto(int id, const std::string& text) { ui::setItemText(win(), id, text); }

inline void choose(int listId, int index) {
  auto* list = qobject_cast<QComboBox*>(control(listId));
  ASSERT_NE(list, nullptr) << "no list " << listId;
  list->setCurrentIndex(index);
}

inline std::vector<std::string> entries(int listId) {
  std::vector<std::string> names;
  if (auto* list = qobject_cast<QComboBox*>(control(listId))) {
    for (int i = 0; i < list->count(); ++i) names.push_back(ui::fromQt(list->itemText(i)));
  }
  return names;
}

// The control id of the widget that has the focus, or 0.
inline int focusedId() {
  QWidget* focused = QApplication::focusWidget();
  static constexpr int kIds[] = {103,  1000, 1001, 1002, 1003, 1005, 1006,
                                 1007, 1008, 1009, 1011, 1012, 1013, 1023};
  for (int id : kIds) {
    QWidget* c = control(id);
    if (c && (c == focused || c->isAncestorOf(focused))) return id;
  }
  return 0;
}

inline void press(Qt::Key key) {
  QWidget* target = QApplication::focusWidget();
  if (!target) target = ui::dialogWidget(win());
  QTest::keyClick(target, key);
}

// A job event sent to the open window as the worker sends it.
inline void sendJobEvent(JobEvent event) {
  const JobReceiver receiver = window::jobWindow(win());
  receiver.receive(receiver.context, std::move(event));
}
inline void sendProgress(std::uint32_t percent) {
  JobEvent event;
  event.kind = JobEvent::Progress;
  event.percent = percent;
  sendJobEvent(std::move(event));
}
inline void sendDone() { sendJobEvent(JobEvent{}); }
inline void sendKind(JobEvent::Kind kind, const std::string& path = "") {
  JobEvent event;
  event.kind = kind;
  event.path = path;
  sendJobEvent(std::move(event));
}
inline void sendError(JobError error, int osError, const std::string& path = "") {
  JobEvent event;
  event.kind = JobEvent::Error;
  event.path = path;
  event.error = error;
  event.osError = osError;
  sendJobEvent(std::move(event));
}

// Lets the window handle its messages until `done` holds; false after `ms`. Looked at after
// each pass over the events and every millisecond between: QTest::qWaitFor sleeps 10 ms after
// each pass before it looks, which most waits here spent whole.
inline bool waitUntil(const std::function<bool()>& done, int ms = 20000) {
  if (done()) return true;
  const QDeadlineTimer deadline(ms, Qt::PreciseTimer);
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (done()) return true;
    QTest::qSleep(1);
  } while (!deadline.hasExpired());
  return done();
}
// Lets the window handle what is queued now, and what that handling queues in turn, waiting for
// nothing more: for the test's own messages, or a worker's once it has ended.
inline void handleQueued() {
  for (int pass = 0; pass < 3; ++pass) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}
// Lets the window handle what a worker posted before it came to rest: once every thread but
// this one sleeps, the worker waits at its gate or in a read or a write and posts nothing more.
inline void handleWorkerMessages() {
  EXPECT_TRUE(waitUntil(othersAsleep));
  handleQueued();
}
// Lets the window handle what is queued now and what comes in the next 50 ms: for a look at
// what the window shows once something that might still come has had the time to.
inline void settle() { QTest::qWait(50); }

// Runs `script` on the window thread once the main window is open and active, closes the
// window with "Konec" if it is still open, and returns what `run` returned.
inline int withWindow(const std::function<void()>& script, const std::function<int()>& run) {
  QTimer::singleShot(0, [script] {
    if (waitUntil([] { return win() != nullptr; }, 10000)) {
      QWidget* dialog = ui::dialogWidget(win());
      dialog->activateWindow();
      EXPECT_TRUE(waitUntil(
          [dialog] {
            const QWindow* window = dialog->window()->windowHandle();
            return window != nullptr && window->isActive();
          },
          2000));
      script();
    } else {
      ADD_FAILURE() << "the window did not open";
    }
    if (win()) click(window::kCloseButton);
  });
  return run();
}

// Threads of this process besides the main one that bear the main thread's name: the
// workers, which std::thread does not rename; Qt names its own threads.
inline int unnamedThreads() {
  auto comm = [](const std::string& dir) { return readFile(dir + "/comm"); };
  const std::string self = comm("/proc/self");
  int count = -1;  // the main thread itself
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] == '.') continue;
      if (comm(std::string("/proc/self/task/") + entry->d_name) == self) ++count;
    }
    closedir(tasks);
  }
  return count;
}

}  // namespace halvic::testing
