/*
 * Converts between UTF-8 bytes and code points, splits buffers into valid and invalid runs, and
 * makes names printable. readSequence is the strict parser beneath it: decode reduces its verdict
 * to a length or 0, runLength calls it directly, and shownName goes through decode. characterCount
 * and leadingBytes only tell continuation bytes from the rest, so they take malformed text too. No
 * state is kept between calls.
 */
#include "text/utf8.h"

#include <cstdint>

namespace halvic::utf8 {

// Needs at least one byte at p. Returns the bytes to step over; 0 means the input ended inside a
// sequence valid so far, and fault is then still NoFault, so callers must test the length as well.
std::size_t readSequence(const std::uint8_t* p, std::size_t available, char32_t& code,
                         Utf8Fault& fault, int& shown) {
  const std::uint8_t lead = p[0];
  fault = Utf8Fault::NoFault;
  shown = 1;
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  std::size_t length;
  std::uint8_t least = 0x80, most = 0xBF;
  Utf8Fault second = Utf8Fault::Truncated;  // what a continuation outside [least, most] after the lead means
  if (lead < 0xC0) {
    fault = Utf8Fault::StrayContinuation;
    return 1;
  } else if (lead < 0xC2) {
    fault = Utf8Fault::Overlong;
    return 1;
  } else if (lead < 0xE0) {
    length = 2, code = lead & 0x1F;
  } else if (lead < 0xF0) {
    length = 3, code = lead & 0x0F;
    // The lead alone can't reveal these cases: E0 80 would start a value below 0x800, which fits
    // in two bytes.
    if (lead == 0xE0) least = 0xA0, second = Utf8Fault::Overlong;
    if (lead == 0xED) most = 0x9F, second = Utf8Fault::Surrogate;
  } else if (lead < 0xF5) {
    length = 4, code = lead & 0x07;
    if (lead == 0xF0) least = 0x90, second = Utf8Fault::Overlong;
    if (lead == 0xF4) most = 0x8F, second = Utf8Fault::OutOfRange;
  } else {
    fault = lead < 0xF8 ? Utf8Fault::OutOfRange : Utf8Fault::InvalidLead;
    return 1;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (k >= available) return 0;
    const std::uint8_t b = p[k];
    if (b < least || b > most) {
      const bool continuation = isContinuation(static_cast<char>(b));
      fault = k == 1 && continuation ? second : Utf8Fault::Truncated;
      // ED A0 80 gives Surrogate with shown 2 but a step of 1; E2 82 41 gives Truncated with 2 for
      // both, leaving 41 to be read afresh.
      shown = static_cast<int>(k) + (fault == Utf8Fault::Truncated ? 0 : 1);
      return k;
    }
    code = (code << 6) | (b & 0x3F);
    least = 0x80, most = 0xBF;
  }
  shown = static_cast<int>(length);
  return length;
}

std::size_t decode(std::string_view s, char32_t& code) {
  if (s.empty()) return 0;
  Utf8Fault fault;
  int shown;
  const std::size_t length =
      readSequence(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), code, fault, shown);
  return fault == Utf8Fault::NoFault ? length : 0;
}

// Sets *utf8 to true for empty or pure ASCII input. A result of 0 with n above 0 means the first
// sequence needs more bytes.
std::size_t runLength(const std::uint8_t* data, std::size_t n, bool atEnd, bool* utf8) {
  // ASCII is the same in both kinds of run: it goes with whichever kind comes first.
  std::size_t i = 0;
  int kind = -1;
  while (i < n) {
    if (data[i] < 0x80) {
      ++i;
      continue;
    }
    char32_t code;
    Utf8Fault fault;
    int shown;
    const std::size_t length = readSequence(data + i, n - i, code, fault, shown);
    if (length == 0 && !atEnd) break;  // the rest of the sequence is still to come
    const int valid = length > 0 && fault == Utf8Fault::NoFault;
    if (kind < 0)
      kind = valid;
    else if (valid != kind)
      break;
    // After a fault only one byte is passed, so a valid sequence right behind it still ends the
    // run.
    i += valid ? length : 1;
  }
  *utf8 = kind != 0;
  return i;
}

// For example, 0x20AC takes the three-byte branch and becomes E2 82 AC.
void append(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::size_t characterCount(std::string_view s) {
  std::size_t n = 0;
  for (const char byte : s)
    if (!isContinuation(byte)) ++n;
  return n;
}

// Never cuts inside a character: two characters of "a€b" give 1 + 3 = 4. Stray continuation bytes
// at the front go with the first character.
std::size_t leadingBytes(std::string_view s, std::size_t chars) {
  std::size_t i = 0;
  for (; chars > 0 && i < s.size(); --chars) {
    while (i < s.size() && isContinuation(s[i])) ++i;
    if (i < s.size()) ++i;
    while (i < s.size() && isContinuation(s[i])) ++i;
  }
  return i;
}

std::string shownName(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  auto escape = [&out](char c) {
    const auto byte = static_cast<unsigned char>(c);
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  };
  for (std::size_t i = 0; i < name.size();) {
    char32_t code = 0;
    const std::size_t length = decode(name.substr(i), code);
    // U+0080 to U+009F are controls too, so a valid C2 85 is written as \xC2\x85.
    const bool control = length > 0 && (code < 0x20 || (code >= 0x7F && code <= 0x9F));
    if (length == 0 || control) {
      for (std::size_t k = 0; k < (length == 0 ? 1 : length); ++k) escape(name[i + k]);
      i += length == 0 ? 1 : length;
    } else {
      out.append(name.substr(i, length));
      i += length;
    }
  }
  return out;
}

}  // namespace halvic::utf8
