// Message boxes, the file dialog (window_chooser.cpp) and the web page, each of which a test may redirect.

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QScreen>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/window_chooser.h"
#include "platform/window_qt.h"
#include "platform/window_services.h"

namespace halvic::ui {

namespace {

Redirects redirects;

bool haveWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }

// A box shows its text's lines as written, as the system's boxes do: Qt wraps any text wider
// than half the screen, and the help text's longer lines broke mid-sentence. Qt sizes the box
// when it is shown and at every layout request after; each time the lines are put back whole,
// unless the box would then not fit the screen.
struct LineBox : QMessageBox {
  using QMessageBox::QMessageBox;
  bool event(QEvent* e) override {
    const bool handled = QMessageBox::event(e);
    if (e->type() == QEvent::LayoutRequest) keepLines();
    return handled;
  }
  void showEvent(QShowEvent* e) override {
    QMessageBox::showEvent(e);
    keepLines();
    // Centred over its owner, as Qt places it, but never off the screen: a wide box over a
    // window near the screen's edge (or at a large scale) is moved in.
    keepOnScreen(this);
  }
  void keepLines() {
    auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!label || !label->wordWrap()) return;
    label->setWordWrap(false);
    layout()->activate();
    const QSize whole(std::max(layout()->totalMinimumSize().width(), width()),
                      layout()->totalMinimumSize().height());
    if (screen() && whole.width() > screen()->availableGeometry().width()) {
      label->setWordWrap(true);
      layout()->activate();
    } else {
      const QPoint centre = geometry().center();  // where Qt placed it, over its owner
      setFixedSize(whole);
      move(pos() + centre - geometry().center());
    }
    // The changes above ask for a layout again; answering would undo them (Qt does the same).
    QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
  }
};

}  // namespace

void setRedirects(const Redirects& with) { redirects = with; }

void messageBox(Window* owner, const std::string& text, const std::string& caption,
                BoxIcon icon) {
  if (redirects.messageBox) return redirects.messageBox(owner, text, caption, icon);
  if (!haveWidgets()) {
    // Nothing to show a box with: the text still reaches the user.
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return;
  }
  LineBox box(icon == BoxIcon::Error ? QMessageBox::Critical : QMessageBox::Information,
              toQt(caption), toQt(text), QMessageBox::Ok, ownerWidget(owner));
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

bool getOpenFileName(Window* owner, BrowseRecord& record, std::string& path) {
  if (redirects.getOpenFileName) return redirects.getOpenFileName(owner, record, path);
  if (!haveWidgets()) return false;
  return chooseFile(ownerWidget(owner), record, path);
}

bool openUrl(const std::string& address) {
  if (redirects.openUrl) return redirects.openUrl(address);
  if (!haveWidgets()) return false;
  // An address without a scheme names a file beside the program.
  const QString text = toQt(address);
  if (!text.contains(QStringLiteral("://")))
    return QDesktopServices::openUrl(
        QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + QLatin1Char('/') + text));
  return QDesktopServices::openUrl(QUrl(text));
}

}  // namespace halvic::ui
