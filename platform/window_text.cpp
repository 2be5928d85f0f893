/*
 * Converts between byte strings and QString without losing bytes that are not UTF-8. toQt turns
 * each such byte into a lone low surrogate in 0xDC80..0xDCFF, and fromQt turns that unit back into
 * the byte.
 */
#include <cstdint>

#include "platform/window_qt.h"
#include "text/utf8.h"

namespace halvic::ui {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // + byte, for bytes 0x80..0xFF that are not UTF-8

}  // namespace

QString toQt(std::string_view bytes) {
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size()));
  while (!bytes.empty()) {
    char32_t code = 0;
    std::size_t length = utf8::decode(bytes, code);
    if (length == 0) {
      // Byte 0xE9 becomes 0xDC00 + 0xE9 = 0xDCE9; only this one byte is consumed, so decoding
      // resumes at the next.
      out += QChar(static_cast<char16_t>(kEscapeBase + static_cast<std::uint8_t>(bytes[0])));
      length = 1;
    } else if (code >= 0x10000) {
      out += QChar(QChar::highSurrogate(code));
      out += QChar(QChar::lowSurrogate(code));
    } else {
      out += QChar(static_cast<char16_t>(code));
    }
    bytes.remove_prefix(length);
  }
  return out;
}

std::string fromQt(const QString& text) {
  std::string out;
  out.reserve(static_cast<std::size_t>(text.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i].unicode();
    // Pairs must be tested before escapes: U+10080 is 0xD800 0xDC80, whose second half would
    // otherwise read as an escaped byte.
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
        QChar::isLowSurrogate(text[i + 1].unicode())) {
      utf8::append(out, QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
      ++i;
    } else if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF) {
      out += static_cast<char>(unit - kEscapeBase);
    } else if (QChar::isSurrogate(unit)) {
      utf8::append(out, 0xFFFD);  // a lone surrogate no byte string can have made
    } else {
      utf8::append(out, unit);
    }
  }
  return out;
}

}  // namespace halvic::ui
