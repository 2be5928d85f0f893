#pragma once
// The three message boxes, each with OK only, showing a numbered text.

#include "platform/window_services.h"
#include "resources/resources.h"

namespace halvic::window {

// Caption text 10, error icon.
void showError(res::Text text, ui::Window* owner);
// Caption text 11, error icon. No message loop follows it here, so it posts no quit request.
void showFatal(res::Text text, ui::Window* owner);
// Caption text 12, information icon.
void showInfo(res::Text text, ui::Window* owner);

// A named text, empty where it has none.
const char* numberedText(res::Text name);

}  // namespace halvic::window
