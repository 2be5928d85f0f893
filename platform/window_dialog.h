#pragma once
// The dialog behind a Window, for the files of platform/ that build it, run it and post to it.
// Not for anything outside platform/.

#include <QDialog>
#include <QPushButton>
#include <QStyle>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/window_qt.h"
#include "platform/window_services.h"

namespace halvic::ui {

struct Window : QDialog {
  Window(const DialogTemplate& dialog, WindowProc procedure);

  bool send(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
    return proc(this, message, wParam, lParam);
  }

  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  // A file or folder dragged from a file manager: the first one is the procedure's.
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;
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

// The style the application draws with: the system's, with a focus mark on every button.
QStyle* focusMarkStyle();

// A window takes posts from other threads from the first call until the second.
void openForPosts(Window* window);
void closeForPosts(Window* window);

}  // namespace halvic::ui
