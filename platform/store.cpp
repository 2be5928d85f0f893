#include "platform/store.h"
#include "text/fold.h"
#include "text/utf8.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// The INI form is QSettings's own, read and written here rather than through QSettings: its
// save reports success after a failed write and puts the cut file in place, and its reader
// keeps parsed files in a per-process cache that can hand back the old values of a file
// replaced by one of the same size within one timestamp tick.

namespace halvic::store {
namespace {

std::string configFolder() {
  // Relative values are to be ignored, as the XDG convention says.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config";
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return std::string(found->pw_dir) + "/.config";
  }
  return {};
}

std::string folderOf(const std::string& file) { return file.substr(0, file.rfind('/')); }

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

// All of a regular file of at most kMaxKeyFileSize bytes; false for a larger one.
bool readSmallFile(int fd, std::string& data) {
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    if (count == 0) return true;
    data.append(buffer, static_cast<std::size_t>(count));
    if (data.size() > kMaxKeyFileSize) return false;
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

std::string keyFileText(const std::map<std::string, StoredValue>& values) {
  if (values.empty()) return {};
  std::string text = "[General]\n";
  for (const auto& [name, value] : values) text += name + "=" + escapedValue(value) + "\n";
  return text;
}

bool writeWhole(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t count = ::write(fd, data.data(), data.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

bool syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

// Makes every missing folder on the way, private to the user as the XDG convention asks.
bool makeFolders(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string prefix = folder.substr(0, slash);
    if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat status {};
  return ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Writes the whole key beside the old file, syncs it and renames it into place. A key too large
// for openKey to read back is not written: the old file, still readable, stays in place.
bool commit(const std::string& file, const std::map<std::string, StoredValue>& values) {
  const std::string text = keyFileText(values);
  if (text.size() > kMaxKeyFileSize) return false;
  const std::string folder = folderOf(file);
  std::string temp = folder + "/." + file.substr(folder.size() + 1) + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return false;
  struct stat old {};
  bool written = writeWhole(fd, text);
  if (written && ::stat(file.c_str(), &old) == 0) written = ::fchmod(fd, old.st_mode & 07777) == 0;
  written = written && ::fsync(fd) == 0;
  written = ::close(fd) == 0 && written;
  written = written && ::rename(temp.c_str(), file.c_str()) == 0;
  if (!written) {
    ::unlink(temp.c_str());
    return false;
  }
  syncFolder(folder);  // makes the rename itself durable; the file is whole either way
  return true;
}

}  // namespace

std::string keyFile(KeyName key) {
  const std::string folder = configFolder();
  if (folder.empty()) return {};
  return folder + (key == KeyName::Current ? "/Vemlor/Halvic32.conf" : "/Halvic32.conf");
}

Key::Key(Key&& other) noexcept
    : state_(std::exchange(other.state_, State::Closed)),
      file_(std::move(other.file_)),
      values_(std::move(other.values_)) {}

Key& Key::operator=(Key&& other) noexcept {
  if (this != &other) {
    closeKey(*this);
    state_ = std::exchange(other.state_, State::Closed);
    file_ = std::move(other.file_);
    values_ = std::move(other.values_);
  }
  return *this;
}

Key::~Key() { closeKey(*this); }

Key openKey(KeyName name) {
  Key key;
  const std::string file = keyFile(name);
  if (file.empty()) return key;
  // Non-blocking, so that a FIFO in the file's place cannot hold the program up.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return key;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    key.state_ = Key::State::Reading;
    key.file_ = file;
    std::string data;
    if (static_cast<std::uint64_t>(status.st_size) <= kMaxKeyFileSize && readSmallFile(fd, data)) {
      parseKeyFile(data, key.values_);
    }
  }
  ::close(fd);
  return key;
}

bool readNumber(const Key& key, const char* name, std::uint32_t& value) {
  if (key.state_ != Key::State::Reading) return false;
  const auto found = key.values_.find(name);
  if (found == key.values_.end() || found->second.kind == StoredValue::Kind::Other) return false;
  const std::string& text = found->second.data;
  long long number = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, number, 10);
  if (error != std::errc() || stop != end || text.empty()) return false;
  if (number < -2147483648LL || number > 4294967295LL) return false;
  value = static_cast<std::uint32_t>(number);
  return true;
}

bool readString(const Key& key, const char* name, std::size_t room, std::string& value) {
  if (key.state_ != Key::State::Reading) return false;
  const auto found = key.values_.find(name);
  if (found == key.values_.end() || found->second.kind == StoredValue::Kind::Other) return false;
  const std::string& data = found->second.data;
  const bool terminated = !data.empty() && data.back() == '\0';
  if (data.size() + (terminated ? 0 : 1) > room) return false;
  value.assign(data.c_str());  // up to the first zero byte
  return true;
}

Key createKey(KeyName name, Refusal* refusal) {
  Refusal refused = Refusal::None;
  if (refusal == nullptr) refusal = &refused;
  *refusal = Refusal::None;
  Key key;
  std::string file = keyFile(name);
  if (file.empty()) return key;
  if (!makeFolders(folderOf(file))) return key;
  struct stat status {};
  if (::lstat(file.c_str(), &status) == 0) {
    // A link is followed to what it names, which alone is written; a dangling one stays.
    if (S_ISLNK(status.st_mode)) {
      char* real = ::realpath(file.c_str(), nullptr);
      if (real == nullptr) {
        *refusal = Refusal::NotOwn;
        return key;
      }
      file = real;
      std::free(real);
      if (::stat(file.c_str(), &status) != 0) return key;
    }
    // Only a regular file of the user's own is written over, and only one the loader could
    // have read: a larger one may hold what the user wants kept.
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
      *refusal = Refusal::NotOwn;
      return key;
    }
    if (static_cast<std::uint64_t>(status.st_size) > kMaxKeyFileSize) {
      *refusal = Refusal::TooLarge;
      return key;
    }
    if (::access(file.c_str(), W_OK) != 0) return key;
  } else if (errno != ENOENT) {
    return key;
  }
  if (::access(folderOf(file).c_str(), W_OK | X_OK) != 0) return key;
  key.state_ = Key::State::Writing;
  key.file_ = file;
  return key;
}

bool writeNumber(Key& key, const char* name, std::uint32_t value) {
  if (key.state_ != Key::State::Writing || !isPlainName(name)) return false;
  key.values_[name] = {StoredValue::Kind::Text, std::to_string(value)};
  return true;
}

bool writeString(Key& key, const char* name, std::string_view value) {
  if (key.state_ != Key::State::Writing || !isPlainName(name)) return false;
  const auto kind = isUtf8(value) ? StoredValue::Kind::Text : StoredValue::Kind::Bytes;
  key.values_[name] = {kind, std::string(value)};
  return true;
}

bool closeKey(Key& key) {
  const Key::State state = std::exchange(key.state_, Key::State::Closed);
  const bool saved = state == Key::State::Writing ? commit(key.file_, key.values_)
                                                  : state == Key::State::Reading;
  key.file_.clear();
  key.values_.clear();
  return saved;
}

bool deleteKey(KeyName key) {
  const std::string file = keyFile(key);
  return !file.empty() && ::unlink(file.c_str()) == 0;
}

}  // namespace halvic::store
