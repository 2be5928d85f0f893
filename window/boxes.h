#pragma once
// The three message boxes, each with OK only, showing a numbered text.

#include "platform/window_services.h"

namespace halvic::window {

// Caption text 10, error icon.
void showError(int text, ui::Window* owner);
// Caption text 11, error icon. No message loop follows it here, so it posts no quit request.
void showFatal(int text, ui::Window* owner);
// Caption text 12, information icon.
void showInfo(int text, ui::Window* owner);

// A numbered text, empty for a number that has none.
const char* numberedText(int number);

}  // namespace halvic::window
