#pragma once
// The Qt side of the window services, for platform/ itself, its tests and the program's entry:
// the widgets behind a Window, the dialog font's base units and the text conversion.

#include <QDialog>
#include <QRect>
#include <QString>
#include <string>
#include <string_view>

#include "platform/window_services.h"

namespace halvic::ui {

// The dialog widget of an open window, and one of its controls (nullptr when there is none).
QDialog* dialogWidget(Window* window);
QWidget* itemWidget(Window* window, int id);
// The widget to own a box or a file dialog: the window while it is open, else nullptr.
QWidget* ownerWidget(Window* window);

// Pixels for 4 dialog units across (x) and 8 down (y).
struct BaseUnits {
  int x;
  int y;
};
// The font a template asks for: its face where the system has it, else the system's
// sans-serif face, at the template's size.
QFont templateFont(const DialogTemplate& dialog);
BaseUnits baseUnits(const QFont& font);
QRect unitsToPixels(BaseUnits base, int x, int y, int width, int height);

// Texts are byte strings. Valid UTF-8 becomes the same characters; every byte that is not part
// of a valid sequence is carried as the lone surrogate U+DC80 + byte, so that any bytes survive
// a trip through a widget exactly.
QString toQt(std::string_view bytes);
std::string fromQt(const QString& text);

}  // namespace halvic::ui
