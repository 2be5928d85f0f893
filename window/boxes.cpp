#include "window/boxes.h"

#include "resources/resources.h"

namespace halvic::window {

const char* numberedText(int number) {
  const char* text = res::text(number);
  return text ? text : "";
}

void showError(int text, ui::Window* owner) {
  ui::messageBox(owner, numberedText(text), numberedText(10), ui::BoxIcon::Error);
}

void showFatal(int text, ui::Window* owner) {
  ui::messageBox(owner, numberedText(text), numberedText(11), ui::BoxIcon::Error);
}

void showInfo(int text, ui::Window* owner) {
  ui::messageBox(owner, numberedText(text), numberedText(12), ui::BoxIcon::Information);
}

}  // namespace halvic::window
