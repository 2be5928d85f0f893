// The window procedure's dialog run: the application, the keys and the close box that reach
// the procedure, and its controls by id.

#include "platform/window_services.h"

#include <cstdlib>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QUrl>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTranslator>
#include <algorithm>
#include <memory>

#include "platform/window_dialog.h"
#include "platform/window_qt.h"

namespace halvic::ui {

namespace {

// The program is Czech whatever the user's locale: Qt's own texts (the boxes' buttons) come
// from Qt's Czech catalogue; without the catalogue installed they stay English. The file dialog
// is the program's own, in Czech (window_chooser.cpp).
void speakCzech(QCoreApplication* application) {
  QLocale::setDefault(QLocale(QLocale::Czech, QLocale::Czechia));
  auto* translator = new QTranslator(application);
  if (translator->load(QStringLiteral("qtbase_cs"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
  } else {
    delete translator;
  }
}

}  // namespace

// ---- messages -----------------------------------------------------------------------------

void Window::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_F1:
      // No control here takes F1, so it reaches the window from wherever the focus is.
      e->accept();
      send(WM_HELP, 0, 0);
      return;
    case Qt::Key_Escape:
      e->accept();  // the cancel command is not handled: nothing happens
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      // A push button with the focus is pressed itself; anything else presses the default.
      auto* focused = qobject_cast<QPushButton*>(focusWidget());
      QPushButton* target = focused ? focused : defaultButton;
      if (target) target->click();
      e->accept();
      return;
    }
    default:
      QDialog::keyPressEvent(e);
  }
}

namespace {

// The first local file or folder a drag carries, as the bytes of its name; empty for none.
std::string droppedPath(const QMimeData* data) {
  if (!data || !data->hasUrls()) return {};
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) return QFile::encodeName(url.toLocalFile()).toStdString();
  return {};
}

}  // namespace

void Window::dragEnterEvent(QDragEnterEvent* e) {
  if (!ended && !droppedPath(e->mimeData()).empty()) e->acceptProposedAction();
}

void Window::dropEvent(QDropEvent* e) {
  const std::string path = droppedPath(e->mimeData());
  if (ended || path.empty()) return;
  e->acceptProposedAction();
  send(WM_DROPFILES, 0, reinterpret_cast<std::int64_t>(&path));
}

void Window::closeEvent(QCloseEvent* e) {
  if (ended) {
    e->accept();
    return;
  }
  // The close box and the window menu ask; the procedure decides (and calls endDialog).
  e->ignore();
  send(WM_CLOSE, 0, 0);
}

// ---- the services -------------------------------------------------------------------------

bool initApplication(int& argc, char** argv) {
  if (QCoreApplication::instance()) return true;
  // Without a display Qt would abort the process; the caller can say so instead.
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  if (!set("QT_QPA_PLATFORM") && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) return false;
  // Qt keeps a reference to the count; keep our own copy alive for the whole run.
  static int count = argc;
  static std::vector<char*> arguments(argv, argv + argc);
  arguments.push_back(nullptr);
  auto* application = new QApplication(count, arguments.data());
  QGuiApplication::setDesktopFileName(QStringLiteral("halvic"));
  QApplication::setStyle(focusMarkStyle());
  speakCzech(application);
  return true;
}

int runDialog(const DialogTemplate& dialog, WindowProc proc) {
  if (!proc || !qobject_cast<QApplication*>(QCoreApplication::instance())) return -1;
  auto window = std::make_unique<Window>(dialog, proc);
  openForPosts(window.get());
  // As a dialog manager does: a procedure that returns true leaves the focus to the first
  // enabled tab stop.
  if (window->send(WM_INITDIALOG, 0, 0)) {
    for (int id : window->tabOrder) {
      QWidget* item = itemWidget(window.get(), id);
      if (item && item->isEnabled()) {
        item->setFocus(Qt::TabFocusReason);
        break;
      }
    }
  }
  if (!window->ended) window->exec();
  const int result = window->result;
  closeForPosts(window.get());
  return result;
}

void endDialog(Window* window, int result) {
  if (!window || window->ended) return;
  window->ended = true;
  window->result = result;
  window->done(result);
}

QDialog* dialogWidget(Window* window) { return window; }

QWidget* itemWidget(Window* window, int id) {
  if (!window) return nullptr;
  auto found = window->items.find(id);
  return found == window->items.end() ? nullptr : found->second;
}

bool setItemText(Window* window, int id, const std::string& text) {
  QWidget* item = itemWidget(window, id);
  const QString value = toQt(text);
  if (auto* label = qobject_cast<QLabel*>(item)) {
    label->setText(value);
  } else if (auto* edit = qobject_cast<QLineEdit*>(item)) {
    edit->setText(value);
  } else if (auto* button = qobject_cast<QAbstractButton*>(item)) {
    button->setText(value);
  } else if (auto* frame = qobject_cast<QGroupBox*>(item)) {
    frame->setTitle(value);
  } else {
    return false;  // no such control, or one that shows no text of its own
  }
  return true;
}

std::string getItemText(Window* window, int id) {
  QWidget* item = itemWidget(window, id);
  // The texts as they read: an accelerator's mark is not part of them.
  if (auto* label = qobject_cast<QLabel*>(item)) {
    const std::string text = fromQt(label->text());
    return label->buddy() ? withoutAccelerator(text) : text;
  }
  if (auto* edit = qobject_cast<QLineEdit*>(item)) return fromQt(edit->text());
  if (auto* button = qobject_cast<QAbstractButton*>(item))
    return withoutAccelerator(fromQt(button->text()));
  if (auto* combo = qobject_cast<QComboBox*>(item)) return fromQt(combo->currentText());
  if (auto* frame = qobject_cast<QGroupBox*>(item)) return fromQt(frame->title());
  return {};
}

bool setItemInt(Window* window, int id, unsigned value) {
  return setItemText(window, id, std::to_string(value));
}

void enableItem(Window* window, int id, bool enabled) {
  if (QWidget* item = itemWidget(window, id)) item->setEnabled(enabled);
}

bool isItemEnabled(Window* window, int id) {
  QWidget* item = itemWidget(window, id);
  return item && item->isEnabled();
}

void checkRadioButton(Window* window, int first, int last, int id) {
  const bool inRange = id >= first && id <= last;
  for (int each = first; each <= last; ++each) {
    auto* button = qobject_cast<QAbstractButton*>(itemWidget(window, each));
    if (!button) continue;
    // Qt refuses to uncheck an exclusive button directly; an id outside the range unchecks all.
    const bool exclusive = button->autoExclusive();
    button->setAutoExclusive(false);
    button->setChecked(each == id);
    button->setAutoExclusive(exclusive);
    // A group that is a tab stop is reached by Tab at its checked button (at each of them
    // while none is checked); the arrow keys move within it.
    const auto& stops = window->radioTabStops;
    if (std::find(stops.begin(), stops.end(), each) != stops.end())
      button->setFocusPolicy(!inRange || each == id ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

bool isButtonChecked(Window* window, int id) {
  auto* button = qobject_cast<QAbstractButton*>(itemWidget(window, id));
  return button && button->isChecked();
}

void setFocusItem(Window* window, int id) {
  if (QWidget* item = itemWidget(window, id)) item->setFocus(Qt::OtherFocusReason);
}

std::string getCaption(Window* window) { return window ? fromQt(window->windowTitle()) : ""; }

void setCaption(Window* window, const std::string& text) {
  if (window) window->setWindowTitle(toQt(text));
}

void comboAddString(Window* window, int id, const std::string& text) {
  if (auto* combo = qobject_cast<QComboBox*>(itemWidget(window, id))) combo->addItem(toQt(text));
}

void comboSetCurSel(Window* window, int id, int index) {
  auto* combo = qobject_cast<QComboBox*>(itemWidget(window, id));
  if (!combo) return;
  combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

void setProgressPos(Window* window, int id, int position) {
  auto* bar = qobject_cast<QProgressBar*>(itemWidget(window, id));
  if (bar) bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
}

int textWidth(Window* window, int id, const std::string& text) {
  QWidget* item = itemWidget(window, id);
  return item ? item->fontMetrics().horizontalAdvance(toQt(text)) : 0;
}

int textRoom(Window* window, int id) {
  QWidget* item = itemWidget(window, id);
  if (!item) return 0;
  const auto* label = qobject_cast<QLabel*>(item);
  return label ? label->contentsRect().width() - 2 * label->margin() : item->width();
}

}  // namespace halvic::ui
