// The dialog built from a template, its controls by id, the window procedure's messages, and
// posting from other threads.

#include "platform/window_services.h"

#include <cstdlib>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QIcon>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QPainter>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOption>
#include <QTimer>
#include <QTranslator>
#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "platform/window_qt.h"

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

// The program is Czech whatever the user's locale: Qt's own texts (the file dialog's labels and
// buttons, the boxes' buttons) come from Qt's Czech catalogue, and the file types the dialog
// names are the Czech ones. Without the catalogue installed those texts stay English. (The
// dialog's sizes and dates follow the system's locale, which Qt takes from the environment.)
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

// The system's style, with a dotted focus mark drawn inside every button that has the focus:
// some styles draw the focused default button just as they draw it unfocused.
class FocusMarkStyle : public QProxyStyle {
 public:
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    QProxyStyle::drawControl(element, option, painter, widget);
    if (!(option->state & State_HasFocus)) return;
    SubElement area;
    if (element == CE_PushButton) {
      area = SE_PushButtonFocusRect;
    } else if (element == CE_RadioButton) {
      area = SE_RadioButtonFocusRect;
    } else {
      return;
    }
    const QRect mark = subElementRect(area, option, widget).adjusted(1, 1, -1, -1);
    painter->save();
    painter->setPen(QPen(option->palette.color(QPalette::ButtonText), 1, Qt::DotLine));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(mark.adjusted(0, 0, -1, -1));
    painter->restore();
  }
};

int mulDiv(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : (product - half) / denominator);
}

}  // namespace

struct Window : QDialog {
  Window(const DialogTemplate& dialog, WindowProc procedure);

  bool send(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
    return proc(this, message, wParam, lParam);
  }

  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  // Escape and every other way Qt has to cancel a dialog: the window ends only through its
  // procedure (endDialog).
  void reject() override {}

  QWidget* build(const ControlTemplate& control, const std::vector<IconImage>& icon);
  // The ids Tab goes through, each radio button's group in full, in template order.
  std::vector<int> tabChain(const DialogTemplate& dialog) const;

  WindowProc proc;
  std::unordered_map<int, QWidget*> items;
  std::vector<int> tabOrder;
  std::vector<int> radioTabStops;  // radio buttons whose group is a tab stop
  QPushButton* defaultButton = nullptr;
  BaseUnits base{};
  bool ended = false;
  int result = 0;
};

// ---- fonts and units ----------------------------------------------------------------------

QFont templateFont(const DialogTemplate& dialog) {
  QFont font;
  if (dialog.fontFace && QFontDatabase::hasFamily(QString::fromUtf8(dialog.fontFace))) {
    font.setFamilies({QString::fromUtf8(dialog.fontFace)});
  } else {
    font.setFamilies({QStringLiteral("sans-serif")});
    font.setStyleHint(QFont::SansSerif);
  }
  font.setPointSize(dialog.fontPoints > 0 ? dialog.fontPoints : 8);
  return font;
}

BaseUnits baseUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int width = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // The average letter, rounded to whole pixels as the classic dialog manager does.
  return {(width / 26 + 1) / 2, metrics.height()};
}

QRect unitsToPixels(BaseUnits base, int x, int y, int width, int height) {
  return {mulDiv(x, base.x, 4), mulDiv(y, base.y, 8), mulDiv(width, base.x, 4),
          mulDiv(height, base.y, 8)};
}

// ---- building the dialog ------------------------------------------------------------------

Window::Window(const DialogTemplate& dialog, WindowProc procedure) : proc(procedure) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFont(templateFont(dialog));
  base = baseUnits(font());
  setObjectName(QString::fromUtf8(dialog.name ? dialog.name : ""));

  QIcon windowIcon;
  for (const IconImage& image : dialog.icon) {
    QPixmap pixmap;
    if (pixmap.loadFromData(image.png, static_cast<uint>(image.bytes), "PNG"))
      windowIcon.addPixmap(pixmap);
  }
  if (!windowIcon.isNull()) {
    setWindowIcon(windowIcon);
    // Boxes shown with no owner carry the program's icon too.
    if (QApplication::windowIcon().isNull()) QApplication::setWindowIcon(windowIcon);
  }

  std::vector<QWidget*> groupBoxes;
  std::vector<std::pair<QLabel*, int>> labels;
  for (const ControlTemplate& control : dialog.controls) {
    QWidget* widget = build(control, dialog.icon);
    if (control.id >= 0) items.emplace(control.id, widget);
    if (control.kind == ControlKind::GroupBox) groupBoxes.push_back(widget);
    if (control.buddy >= 0) labels.emplace_back(qobject_cast<QLabel*>(widget), control.buddy);
    if (control.kind == ControlKind::RadioButton && control.tabStop)
      radioTabStops.push_back(control.id);
  }
  // A frame is drawn behind what it surrounds, whatever its place in the template.
  for (QWidget* frame : groupBoxes) frame->lower();
  // A label's accelerator moves the focus to the control it names.
  for (const auto& [label, buddy] : labels) {
    if (label && items.contains(buddy)) label->setBuddy(items[buddy]);
  }

  tabOrder = dialog.tabOrder;
  QWidget* previous = nullptr;
  for (int id : tabChain(dialog)) {
    auto found = items.find(id);
    if (found == items.end()) continue;
    if (previous) QWidget::setTabOrder(previous, found->second);
    previous = found->second;
  }

  const QRect frame = unitsToPixels(base, dialog.x, dialog.y, dialog.width, dialog.height);
  setFixedSize(frame.size());
  move(frame.topLeft());
}

std::vector<int> Window::tabChain(const DialogTemplate& dialog) const {
  std::vector<int> chain;
  for (int id : dialog.tabOrder) {
    auto at = std::find_if(dialog.controls.begin(), dialog.controls.end(),
                           [id](const ControlTemplate& c) { return c.id == id; });
    if (at == dialog.controls.end() || at->kind != ControlKind::RadioButton) {
      chain.push_back(id);
      continue;
    }
    for (; at != dialog.controls.end() && at->kind == ControlKind::RadioButton; ++at)
      chain.push_back(at->id);
  }
  return chain;
}

QWidget* Window::build(const ControlTemplate& control, const std::vector<IconImage>& icon) {
  const QString text = control.text ? QString::fromUtf8(control.text) : QString();
  QRect place = unitsToPixels(base, control.x, control.y, control.width, control.height);
  QWidget* widget = nullptr;
  switch (control.kind) {
    case ControlKind::Static: {
      auto* label = new QLabel(this);
      label->setTextFormat(Qt::PlainText);
      label->setText(text);
      Qt::Alignment align = (control.style & SS_RIGHT)    ? Qt::AlignRight
                            : (control.style & SS_CENTER) ? Qt::AlignHCenter
                                                          : Qt::AlignLeft;
      align |= (control.style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop;
      label->setAlignment(align);
      // A static two lines high or more wraps its text (the about text); one a line high
      // keeps its words on that line rather than showing only the first.
      label->setWordWrap(control.height >= 16);
      widget = label;
      break;
    }
    case ControlKind::Icon: {
      auto* label = new QLabel(this);
      // The picture keeps its own size; the template gives only the place.
      const IconImage* largest = nullptr;
      for (const IconImage& image : icon)
        if (!largest || image.size > largest->size) largest = &image;
      QPixmap pixmap;
      if (largest && pixmap.loadFromData(largest->png, static_cast<uint>(largest->bytes), "PNG")) {
        label->setPixmap(pixmap);
        place.setSize(pixmap.size());
      }
      widget = label;
      break;
    }
    case ControlKind::GroupBox:
      widget = new QGroupBox(text, this);
      break;
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
      auto* button = new QPushButton(text, this);
      // Enter is dispatched by the window itself (keyPressEvent), never by Qt's guesses.
      button->setAutoDefault(false);
      if (control.kind == ControlKind::DefPushButton) {
        button->setDefault(true);
        defaultButton = button;
      }
      widget = button;
      break;
    }
    case ControlKind::RadioButton:
      widget = new QRadioButton(text, this);
      break;
    case ControlKind::Edit: {
      auto* edit = new QLineEdit(text, this);
      edit->setMaxLength(std::numeric_limits<int>::max());  // never cut a path short
      edit->setFrame(control.style & WS_BORDER);
      widget = edit;
      break;
    }
    case ControlKind::ComboBox: {
      auto* combo = new QComboBox(this);
      combo->setInsertPolicy(QComboBox::InsertAtBottom);
      // The template's height is that of the open list; the closed box takes its own.
      place.setHeight(combo->sizeHint().height());
      widget = combo;
      break;
    }
    case ControlKind::ProgressBar: {
      auto* bar = new QProgressBar(this);
      bar->setRange(0, 100);
      bar->setValue(0);
      bar->setTextVisible(false);
      widget = bar;
      break;
    }
  }
  // A click on any button reaches the procedure as a command with the button's id.
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    const int id = control.id;
    QObject::connect(button, &QAbstractButton::clicked, this,
                     [this, id] { send(WM_COMMAND, static_cast<std::uint64_t>(id), 0); });
  }
  widget->setGeometry(place);
  if (control.id >= 0) widget->setObjectName(QString::number(control.id));
  // Tab visits only the tab stops; the others still take the focus when clicked.
  if (control.tabStop)
    widget->setFocusPolicy(Qt::StrongFocus);
  else if (widget->focusPolicy() != Qt::NoFocus)
    widget->setFocusPolicy(Qt::ClickFocus);
  if (control.style & WS_DISABLED) widget->setEnabled(false);
  return widget;
}

// ---- messages -----------------------------------------------------------------------------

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
  QApplication::setStyle(new FocusMarkStyle);
  speakCzech(application);
  return true;
}

int runDialog(const DialogTemplate& dialog, WindowProc proc) {
  if (!proc || !qobject_cast<QApplication*>(QCoreApplication::instance())) return -1;
  auto window = std::make_unique<Window>(dialog, proc);
  {
    std::lock_guard lock(liveMutex);
    liveWindows.insert(window.get());
  }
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
  {
    std::lock_guard lock(liveMutex);
    liveWindows.erase(window.get());
  }
  return result;
}

void endDialog(Window* window, int result) {
  if (!window || window->ended) return;
  window->ended = true;
  window->result = result;
  window->done(result);
}

QDialog* dialogWidget(Window* window) { return window; }

QWidget* ownerWidget(Window* window) {
  std::lock_guard lock(liveMutex);
  return liveWindows.contains(window) ? window : nullptr;
}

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
