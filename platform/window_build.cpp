// The dialog built from its template: the font and its units, every control with its kind,
// text, place and tab stop, the accelerators' labels and the tab order.

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QComboBox>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QProxyStyle>
#include <QRadioButton>
#include <QStyleOption>
#include <algorithm>
#include <limits>

#include "platform/window_dialog.h"

namespace halvic::ui {

namespace {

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

QStyle* focusMarkStyle() { return new FocusMarkStyle; }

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
  setAcceptDrops(true);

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
      // The picture keeps its size of 32 pixels (icon 102's); the template gives only the place.
      // At a scale above 1 it is drawn from the picture of as many device pixels, so it stays
      // sharp.
      constexpr int kShown = 32;
      const double scale = devicePixelRatioF();
      // The smallest picture of enough pixels, else the largest there is.
      const IconImage* best = nullptr;
      for (const IconImage& image : icon) {
        const bool enough = image.size >= kShown * scale;
        const bool bestEnough = best && best->size >= kShown * scale;
        if (!best || (enough && (!bestEnough || image.size < best->size)) ||
            (!enough && !bestEnough && image.size > best->size))
          best = &image;
      }
      QPixmap pixmap;
      if (best && pixmap.loadFromData(best->png, static_cast<uint>(best->bytes), "PNG")) {
        pixmap.setDevicePixelRatio(static_cast<double>(best->size) / kShown);
        label->setPixmap(pixmap);
        place.setSize(QSize(kShown, kShown));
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
      // A file dropped on a field is the window's, not a text to insert there.
      edit->setAcceptDrops(false);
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

}  // namespace halvic::ui
