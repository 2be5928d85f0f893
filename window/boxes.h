#pragma once
// The three message boxes, each with OK only, showing a numbered text.

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/window_services.h"
#include "resources/resources.h"

namespace halvic::window {

// Caption text 10, error icon.
void showError(res::Text text, ui::Window* owner);
void showError(const std::string& text, ui::Window* owner);
// Caption text 11, error icon. No message loop follows it here, so it posts no quit request.
void showFatal(res::Text text, ui::Window* owner);
// Caption text 12, information icon.
void showInfo(res::Text text, ui::Window* owner);
// The same with a text already filled in (filledText).
void showInfo(const std::string& text, ui::Window* owner);

// A named text with each "%NAME%" of `fields` replaced by its value.
struct TextField {
  std::string_view name;  // "%COUNT%"
  std::string value;
};
std::string filledText(res::Text name, std::initializer_list<TextField> fields);

// A named text, empty where it has none.
const char* numberedText(res::Text name);

}  // namespace halvic::window
