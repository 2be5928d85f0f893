/*
 * Works out which bytes a single-byte target writes for a character, either for a whole table or
 * for one character. Both ways rank the sources alike: the letters' own bytes win, then the lowest
 * code page byte holding the character, then its plain form. The table is filled from those
 * sources first, and its pair lookup and expansion are derived from the finished entries, so they
 * must come last.
 */
#include "engine/target_forms.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>

#include "engine/codepages.h"
#include "engine/plain_forms.h"
#include "text/utf8.h"

namespace halvic {

namespace {

// Page 0 is the shared empty page, so a first write to a page index still at 0 appends a page of
// its own. The code must not pass U+FFFF, since pageOf has 256 entries.
void setForm(TargetForms& table, char32_t code, Form form) {
  if (code < 0x800) {
    table.low[code] = form;
    return;
  }
  std::uint16_t& page = table.pageOf[code >> 8];
  if (page == 0) {
    page = static_cast<std::uint16_t>(table.pages.size());
    table.pages.emplace_back();
  }
  table.pages[page][code & 0xFF] = form;
}

char32_t letterCharacter(const Letter& letter) {
  char32_t code = 0;
  utf8::decode(letter.utf8, code);
  return code;
}

// "AE" packs to 0x0200000000004541. More than kMaxFormLength bytes would run into the count.
Form packForm(std::string_view bytes) {
  if (bytes.empty()) return kDropped;
  Form form = Form{bytes.size()} << kFormCountShift;
  for (std::size_t k = 0; k < bytes.size(); ++k)
    form |= Form{static_cast<std::uint8_t>(bytes[k])} << (8 * k);
  return form;
}

std::size_t utf8Length(char32_t code) { return code < 0x80 ? 1 : code < 0x800 ? 2 : 3; }

std::unique_ptr<TargetForms> buildTargetForms(Encoding target) {
  auto table = std::make_unique<TargetForms>();
  if (target == kAscii) {
    for (char32_t c = 0; c < 0x80; ++c) setForm(*table, c, singleByte(static_cast<std::uint8_t>(c)));
  } else {
    // Where two bytes had one character, the first would win here; the letters' own bytes
    // are written last and win over both.
    for (int b = 0; b < 256; ++b) {
      const char32_t c = kCodePages[target][b];
      if (formOf(*table, c) == 0) setForm(*table, c, singleByte(static_cast<std::uint8_t>(b)));
    }
  }
  for (const Letter& letter : kLetters)
    setForm(*table, letterCharacter(letter), singleByte(letter.bytes[target]));
  // What the target lacks, in its plain form: ASCII, which every target holds as it is.
  for (std::size_t k = 0; k < kPlainFormCount; ++k) {
    const PlainForm& plain = kPlainForms[k];
    if (formOf(*table, plain.code) == 0) setForm(*table, plain.code, packForm(plain.text));
  }

  // U+0141 is C5 81: it is read from low[0x141] and stored at pairs[0x41].
  for (int lead = 0xC2; lead <= 0xC5; ++lead) {
    for (int trail = 0x80; trail <= 0xBF; ++trail) {
      const Form form = table->low[((lead & 0x1F) << 6) | (trail & 0x3F)];
      const bool one = formLength(form) == 1;
      table->pairs[((lead & 3) << 6) | (trail & 0x3F)] =
          one ? static_cast<std::uint8_t>(form) : std::uint8_t{0};
    }
  }
  // Rounded up, so seven bytes for a three-byte character count as 3; a dropped character gives 0
  // and leaves the maximum alone.
  for (char32_t c = 0; c <= 0xFFFF; ++c) {
    const std::size_t length = formLength(formOf(*table, c));
    table->expansion = std::max(table->expansion, (length + utf8Length(c) - 1) / utf8Length(c));
  }
  return table;
}

}  // namespace

Form formFor(Encoding target, char32_t code) {
  for (const Letter& letter : kLetters)
    if (letterCharacter(letter) == code) return singleByte(letter.bytes[target]);
  if (target == kAscii) {
    if (code < 0x80) return singleByte(static_cast<std::uint8_t>(code));
  } else {
    for (int b = 0; b < 256; ++b)
      if (kCodePages[target][b] == code) return singleByte(static_cast<std::uint8_t>(b));
  }
  if (code < 0x80) return 0;
  const auto plain = plainFormOf(code);
  return plain ? packForm(*plain) : 0;
}

// Concurrent first callers wait for one build. The table is never replaced, so the reference stays
// valid until static destruction.
const TargetForms& targetForms(Encoding target) {
  static std::once_flag built[kSingleByteCount];
  static std::unique_ptr<TargetForms> tables[kSingleByteCount];
  std::call_once(built[target], [target] { tables[target] = buildTargetForms(target); });
  return *tables[target];
}

}  // namespace halvic
