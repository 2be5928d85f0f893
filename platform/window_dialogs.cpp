// Message boxes, the open-file dialog and the web page, each of which a test may redirect.

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QScreen>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/window_qt.h"
#include "platform/window_services.h"

namespace halvic::ui {

namespace {

Redirects redirects;

bool haveWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }

// The Windows pattern language in Qt's: "*.*" matches every name there, also one without a
// dot, and several patterns are separated by ";" rather than spaces.
QString qtPattern(const std::string& pattern) {
  QStringList parts = toQt(pattern).split(QLatin1Char(';'), Qt::SkipEmptyParts);
  for (QString& part : parts)
    if (part == QLatin1String("*.*")) part = QStringLiteral("*");
  return parts.join(QLatin1Char(' '));
}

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
    keepOnScreen();
  }
  // Centred over its owner, as Qt places it, but never off the screen: a wide box over a
  // window near the screen's edge (or at a large scale) is moved in.
  void keepOnScreen() {
    if (!screen()) return;
    const QRect room = screen()->availableGeometry();
    const QRect frame = frameGeometry();
    const int x =
        std::clamp(frame.x(), room.left(), std::max(room.left(), room.right() - frame.width() + 1));
    const int y = std::clamp(frame.y(), room.top(),
                             std::max(room.top(), room.bottom() - frame.height() + 1));
    if (x != frame.x() || y != frame.y()) move(pos() + QPoint(x - frame.x(), y - frame.y()));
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

// Whether the folder a path names its last part in exists. Asked of the system with the path's
// own bytes: Qt cannot reach a folder whose name is not UTF-8.
bool folderExists(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::error_code error;
  return std::filesystem::is_directory(folder, error);
}

// OFN_PATHMUSTEXIST: the dialog stays open while the chosen name's directory does not exist.
struct BrowseDialog : QFileDialog {
  BrowseDialog(QWidget* parent, bool pathMustExist)
      : QFileDialog(parent), pathMustExist_(pathMustExist) {}
  void accept() override {
    if (pathMustExist_) {
      const QStringList chosen = selectedFiles();
      if (!chosen.isEmpty() && !folderExists(fromQt(chosen.first()))) return;
    }
    QFileDialog::accept();
  }
  bool pathMustExist_;
};

// Opens the dialog at the deepest folder of `start` that Qt can list and puts the rest of the
// path in the name field. Qt opens no folder that is missing or whose name is not UTF-8: the
// name field then keeps the part below it, so that confirming gives back the whole path.
void startFrom(QFileDialog& dialog, const QString& start) {
  QFileInfo info(start);
  if (info.isDir()) {
    dialog.setDirectory(info.absoluteFilePath());
    return;
  }
  QString folder = info.absolutePath();
  QString rest = info.fileName();
  while (!QFileInfo(folder).isDir()) {
    const QFileInfo up(folder);
    if (up.absolutePath() == folder) break;  // the root
    rest = up.fileName() + QLatin1Char('/') + rest;
    folder = up.absolutePath();
  }
  dialog.setDirectory(folder);
  dialog.selectFile(rest);
}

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

  BrowseDialog dialog(ownerWidget(owner), record.pathMustExist);
  dialog.setWindowTitle(toQt(record.title));
  const bool folder = record.pick == BrowseRecord::Pick::Folder;
  dialog.setAcceptMode(record.pick == BrowseRecord::Pick::SaveFile ? QFileDialog::AcceptSave
                                                                    : QFileDialog::AcceptOpen);
  dialog.setFileMode(folder ? QFileDialog::Directory : QFileDialog::AnyFile);
  if (folder) dialog.setOption(QFileDialog::ShowDirsOnly);
  // Qt's own dialog everywhere, so that the filters and the checks above behave the same.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::HideNameFilterDetails);

  QStringList filters;
  for (const auto& [description, pattern] : record.filters)
    filters << toQt(description) + QStringLiteral(" (") + qtPattern(pattern) + QLatin1Char(')');
  if (!filters.isEmpty() && !folder) {
    dialog.setNameFilters(filters);
    const int index = record.filterIndex >= 1 && record.filterIndex <= filters.size()
                          ? record.filterIndex
                          : 1;
    dialog.selectNameFilter(filters.at(index - 1));
  }

  // Paths travel through the dialog as the edits carry them, so that any bytes come back.
  if (!path.empty()) startFrom(dialog, toQt(path));

  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  path = fromQt(chosen.first());
  // With the details hidden Qt names the chosen filter by its description alone.
  const QString selected = dialog.selectedNameFilter();
  for (std::size_t i = 0; i < record.filters.size(); ++i) {
    if (selected == filters.at(static_cast<qsizetype>(i)) ||
        selected == toQt(record.filters[i].first)) {
      record.filterIndex = static_cast<int>(i) + 1;
      break;
    }
  }
  return true;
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
