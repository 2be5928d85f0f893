#include "window/boxes.h"

namespace halvic::window {

const char* numberedText(res::Text name) {
  const char* text = res::text(name);
  return text ? text : "";
}

void showError(res::Text text, ui::Window* owner) {
  ui::messageBox(owner, numberedText(text), numberedText(res::Text::ErrorCaption),
                 ui::BoxIcon::Error);
}

void showFatal(res::Text text, ui::Window* owner) {
  ui::messageBox(owner, numberedText(text), numberedText(res::Text::FatalCaption),
                 ui::BoxIcon::Error);
}

void showInfo(res::Text text, ui::Window* owner) {
  ui::messageBox(owner, numberedText(text), numberedText(res::Text::InfoCaption),
                 ui::BoxIcon::Information);
}

}  // namespace halvic::window
