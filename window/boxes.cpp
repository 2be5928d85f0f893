/*
 * Shows numbered or ready-made texts in message boxes: the error and information functions that
 * take a number build a string and hand it to their string overloads, while filledText prepares
 * such strings from a text and its fields.
 */
#include "window/boxes.h"

namespace halvic::window {

const char* numberedText(res::Text name) {
  const char* text = res::text(name);
  // Callers build a std::string or string_view from the result, which a null pointer must not
  // reach.
  return text ? text : "";
}

void showError(res::Text text, ui::Window* owner) {
  showError(std::string(numberedText(text)), owner);
}

void showError(const std::string& text, ui::Window* owner) {
  ui::messageBox(owner, text, numberedText(res::Text::ErrorCaption), ui::BoxIcon::Error);
}

void showFatal(res::Text text, ui::Window* owner) {
  ui::messageBox(owner, numberedText(text), numberedText(res::Text::FatalCaption),
                 ui::BoxIcon::Error);
}

void showInfo(res::Text text, ui::Window* owner) {
  showInfo(std::string(numberedText(text)), owner);
}

void showInfo(const std::string& text, ui::Window* owner) {
  ui::messageBox(owner, text, numberedText(res::Text::InfoCaption), ui::BoxIcon::Information);
}

std::string filledText(res::Text name, std::initializer_list<TextField> fields) {
  // One pass over the text: a value is never read again, so a path holding "%LINE%" stays.
  const std::string_view text = numberedText(name);
  std::string filled;
  for (std::size_t i = 0; i < text.size();) {
    const TextField* field = nullptr;
    // Among matching fields the last one wins. Names must not be empty, or i would stay where it
    // is. With "%LINE%" valued "12", a match appends two characters and moves i by six.
    for (const TextField& f : fields)
      if (text.substr(i).starts_with(f.name)) field = &f;
    if (field) {
      filled += field->value;
      i += field->name.size();
    } else {
      filled += text[i++];
    }
  }
  return filled;
}

}  // namespace halvic::window
