// The INI form of a key file, as QSettings reads and writes it: the [General] group parsed into
// values, and values written back in the same form.

#include "platform/store_ini.h"
#include "text/fold.h"
#include "text/utf8.h"

#include <charconv>
#include <utility>

namespace halvic::store {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code point of the UTF-8 sequence at `i` and its length; false when no valid sequence
// (shortest form, no surrogate) begins there.
bool utf8At(std::string_view text, std::size_t i, unsigned& code, std::size_t& length) {
  char32_t c = 0;
  length = utf8::decode(text.substr(i), c);
  code = c;
  return length != 0;
}

// ---- reading ------------------------------------------------------------------------------

bool isIniSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
  auto space = [](char c) { return isIniSpace(c) || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// The next logical line: comments skipped, quoted line breaks and escaped ones kept inside.
// `equals` is the position of the first "=" outside quotes, or npos.
bool nextLine(std::string_view data, std::size_t& pos, std::string_view& line,
              std::size_t& equals) {
  const std::size_t n = data.size();
  bool inQuotes = false;
  equals = std::string_view::npos;
  std::size_t start = pos;
  while (start < n && isIniSpace(data[start])) ++start;
  std::size_t i = start;
  while (i < n) {
    const char ch = data[i++];
    if (ch == '=') {
      if (!inQuotes && equals == std::string_view::npos) equals = i - 1;
    } else if (ch == '\n' || ch == '\r') {
      if (i == start + 1) {
        ++start;
      } else if (!inQuotes) {
        --i;
        break;
      }
    } else if (ch == '\\') {
      if (i < n) {
        const char next = data[i++];
        if (i < n && ((next == '\n' && data[i] == '\r') || (next == '\r' && data[i] == '\n'))) ++i;
      }
    } else if (ch == '"') {
      inQuotes = !inQuotes;
    } else if (ch == ';') {
      if (i == start + 1) {
        while (i < n && data[i] != '\n' && data[i] != '\r') ++i;
        while (i < n && isIniSpace(data[i])) ++i;
        start = i;
      } else if (!inQuotes) {
        --i;
        break;
      }
    }
  }
  pos = i;
  line = data.substr(start, i - start);
  if (equals != std::string_view::npos) equals -= start;
  return !line.empty();
}

// A key name: "%XX" and "%UXXXX" stand for the character, "\" for the group separator.
std::string unescapedKey(std::string_view key) {
  std::string out;
  for (std::size_t i = 0; i < key.size();) {
    if (key[i] == '\\') {
      out += '/';
      ++i;
      continue;
    }
    const std::size_t digits = i + 1 < key.size() && key[i + 1] == 'U' ? 4 : 2;
    const std::size_t first = i + 1 + (digits == 4 ? 1 : 0);
    char16_t unit = 0;
    bool escaped = key[i] == '%' && first + digits <= key.size();
    for (std::size_t d = 0; escaped && d < digits; ++d) {
      const int value = hexValue(key[first + d]);
      escaped = value >= 0;
      unit = static_cast<char16_t>(unit * 16 + value);
    }
    if (escaped) {
      utf8::append(out, unit);
      i = first + digits;
    } else {
      out += key[i++];
    }
  }
  return out;
}

// A value's text with quotes and escapes resolved; true when unquoted commas make it a list.
bool unescapedValue(std::string_view s, std::string& out) {
  static constexpr char kEscapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},
                                         {'r', '\r'}, {'t', '\t'}, {'v', '\v'}, {'"', '"'},
                                         {'?', '?'}, {'\'', '\''}, {'\\', '\\'}};
  bool isList = false;
  bool inQuotes = false;
  bool quoted = false;
  std::size_t i = 0;
  std::size_t chopLimit = 0;  // trailing blanks are dropped down to here, not below
  auto skipBlanks = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    chopLimit = out.size();
  };
  auto chop = [&] {
    while (out.size() > chopLimit && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  };
  skipBlanks();
  while (i < s.size()) {
    const char ch = s[i];
    if (ch == '\\') {
      if (++i >= s.size()) return isList;  // a final backslash: the text stands as it is
      const char code = s[i++];
      bool named = false;
      for (const auto& escape : kEscapes) {
        if (code == escape[0]) {
          out += escape[1];
          named = true;
          break;
        }
      }
      const bool hex = code == 'x' && i < s.size() && hexValue(s[i]) >= 0;
      if (hex || (code >= '0' && code <= '7')) {
        const int base = hex ? 16 : 8;
        char16_t unit = hex ? 0 : static_cast<char16_t>(code - '0');
        for (int digit; i < s.size() && (digit = hexValue(s[i])) >= 0 && digit < base; ++i) {
          unit = static_cast<char16_t>(unit * base + digit);
        }
        utf8::append(out, unit);
      } else if (!named && (code == '\n' || code == '\r') && i < s.size() &&
                 (s[i] == '\n' || s[i] == '\r') && s[i] != code) {
        ++i;  // an escaped line break of two characters
      } else if (!named && static_cast<unsigned char>(code) >= 0xC0) {
        // The escape took only the first byte of a character: the rest reads as a replacement
        // character a byte, as QSettings reads it.
        for (; i < s.size() && utf8::isContinuation(s[i]); ++i) {
          out += "\xEF\xBF\xBD";
        }
      }
      chopLimit = out.size();
    } else if (ch == '"') {
      ++i;
      quoted = true;
      inQuotes = !inQuotes;
      if (!inQuotes) skipBlanks();
    } else if (ch == ',' && !inQuotes) {
      if (!quoted) chop();
      isList = true;
      out.clear();
      quoted = false;
      ++i;
      skipBlanks();
    } else {
      std::size_t j = i + 1;
      while (j < s.size() && s[j] != '\\' && s[j] != '"' && s[j] != ',') ++j;
      out.append(s.substr(i, j - i));
      i = j;
    }
  }
  if (!quoted) chop();
  return isList;
}

// The bytes of "@ByteArray(...)": each character of the text is one byte; a character above
// 0xFF, or a byte that is not UTF-8, reads as "?".
std::string latin1Of(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size();) {
    unsigned code = 0;
    std::size_t length = 0;
    const bool valid = utf8At(text, i, code, length);
    bytes += valid && code <= 0xFF ? static_cast<char>(code) : '?';
    i += valid ? length : 1;
  }
  return bytes;
}

StoredValue parsedValue(std::string_view raw) {
  std::string text;
  if (unescapedValue(raw, text)) return {};
  if (startsWith(text, "@")) {
    if (text.back() == ')') {
      if (startsWith(text, "@ByteArray(")) {
        return {StoredValue::Kind::Bytes, latin1Of(std::string_view(text).substr(11, text.size() - 12))};
      }
      if (startsWith(text, "@String(")) {
        return {StoredValue::Kind::Text, text.substr(8, text.size() - 9)};
      }
      for (const char* typed : {"@Variant(", "@DateTime(", "@Rect(", "@Size(", "@Point(", "@Invalid("}) {
        if (startsWith(text, typed)) return {};
      }
    }
    if (startsWith(text, "@@")) text.erase(0, 1);
  }
  return {StoredValue::Kind::Text, std::move(text)};
}

}  // namespace

// The [General] group, which also takes the lines before any group; a later line for the
// same name wins.
void parseKeyFile(std::string_view data, std::map<std::string, StoredValue>& values) {
  bool inGeneral = true;
  std::size_t pos = 0;
  std::string_view line;
  std::size_t equals = 0;
  while (nextLine(data, pos, line, equals)) {
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      std::string_view name = trimmed(line.substr(1, close == std::string_view::npos ? close : close - 1));
      inGeneral = utf8::folded(name) == "general";
      continue;
    }
    if (!inGeneral || equals == std::string_view::npos) continue;
    values[unescapedKey(trimmed(line.substr(0, equals)))] = parsedValue(line.substr(equals + 1));
  }
}

// ---- writing ------------------------------------------------------------------------------

bool isPlainName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-' || c == '.';
    if (!plain) return false;
  }
  return true;
}

bool isUtf8(std::string_view text) {
  unsigned code = 0;
  for (std::size_t i = 0, length = 0; i < text.size(); i += length) {
    if (!utf8At(text, i, code, length)) return false;
  }
  return true;
}

namespace {

void appendHex(std::string& out, unsigned value) {
  char digits[8];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, 16);
  out += "\\x";
  out.append(digits, end);
}

// A value as QSettings writes it: text with "@" doubled, texts holding a zero byte as
// "@String(...)", bytes as "@ByteArray(...)" with every byte above 0x7E escaped; quoted when it
// holds ";", "," or "=" or begins or ends with a space.
std::string escapedValue(const StoredValue& value) {
  const bool bytes = value.kind == StoredValue::Kind::Bytes;
  std::string text;
  if (bytes) {
    text = "@ByteArray(" + value.data + ")";
  } else if (value.data.find('\0') != std::string::npos) {
    text = "@String(" + value.data + ")";
  } else {
    text = (startsWith(value.data, "@") ? "@" : "") + value.data;
  }
  std::string out;
  bool needsQuotes = false;
  bool escapeNextIfDigit = false;  // so that a digit after an escape is not read into it
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == ';' || c == ',' || c == '=') needsQuotes = true;
    if (escapeNextIfDigit && hexValue(c) >= 0) {
      appendHex(out, u);
      continue;
    }
    escapeNextIfDigit = false;
    switch (c) {
      case '\0': out += "\\0"; escapeNextIfDigit = true; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      case '"':
      case '\\': out += '\\'; out += c; break;
      default:
        if (u <= 0x1F || (bytes && u >= 0x7F)) {
          appendHex(out, u);
          escapeNextIfDigit = true;
        } else {
          out += c;
        }
    }
  }
  if (needsQuotes || (!out.empty() && (out.front() == ' ' || out.back() == ' '))) {
    out = '"' + out + '"';
  }
  return out;
}

}  // namespace

std::string keyFileText(const std::map<std::string, StoredValue>& values) {
  if (values.empty()) return {};
  std::string text = "[General]\n";
  for (const auto& [name, value] : values) text += name + "=" + escapedValue(value) + "\n";
  return text;
}

}  // namespace halvic::store
