// The per-user store in the registry: HKEY_CURRENT_USER\Software\Vemlor\Halvic32 and the older
// HKEY_CURRENT_USER\Software\Halvic32. Numbers are REG_DWORD, texts REG_SZ in UTF-16 with their
// terminating zero; a value is read whatever type it was stored with, as long as its data fits.

#include "platform/store.h"

#include <utility>
#include <vector>

#include "platform/win32/wide.h"
// After the program's headers, whose constants bear the names windows.h makes macros of.
#include <windows.h>

namespace halvic::store {

namespace {

// The one place that maps a KeyName to its path; any value other than Current gets the older key.
const wchar_t* subkeyOf(KeyName key) {
  return key == KeyName::Current ? L"Software\\Vemlor\\Halvic32" : L"Software\\Halvic32";
}

HKEY asHkey(void* raw) { return static_cast<HKEY>(raw); }

// The types whose data the wide registry calls hand over as UTF-16; readString takes data of other
// types as plain bytes.
bool isTextType(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

}  // namespace

// Built from the same subkeyOf that the registry calls use, so the text names the key they work
// on.
std::string keyFile(KeyName key) {
  return "HKEY_CURRENT_USER\\" + win32::narrow(subkeyOf(key));
}

// The source is left Closed with a null handle, so that only one Key ever closes the handle.
Key::Key(Key&& other) noexcept
    : state_(std::exchange(other.state_, State::Closed)),
      key_(std::exchange(other.key_, nullptr)),
      failed_(std::exchange(other.failed_, false)) {}

Key& Key::operator=(Key&& other) noexcept {
  if (this != &other) {
    // The key held until now must be closed before its handle is overwritten, or the handle would
    // leak. The result is dropped here, as in the destructor, so a caller who must know whether
    // the writes held calls closeKey first.
    closeKey(*this);
    state_ = std::exchange(other.state_, State::Closed);
    key_ = std::exchange(other.key_, nullptr);
    failed_ = std::exchange(other.failed_, false);
  }
  return *this;
}

Key::~Key() { closeKey(*this); }

Key openKey(KeyName name) {
  Key key;
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, subkeyOf(name), 0, KEY_READ, &handle) != ERROR_SUCCESS)
    return key;
  key.key_ = handle;
  key.state_ = Key::State::Reading;
  return key;
}

bool readNumber(const Key& key, const char* name, std::uint32_t& value) {
  if (key.state_ != Key::State::Reading || name == nullptr) return false;
  std::wstring wideName;
  if (!win32::widen(name, wideName)) return false;
  // Starts at zero because shorter data fills only the low bytes: the two bytes 34 12 read as
  // 0x1234. Data longer than four bytes makes the query fail.
  DWORD number = 0;
  DWORD size = sizeof number;
  if (RegQueryValueExW(asHkey(key.key_), wideName.c_str(), nullptr, nullptr,
                       reinterpret_cast<BYTE*>(&number), &size) != ERROR_SUCCESS)
    return false;
  value = number;
  return true;
}

// Asks for the size first, then for the data, and leaves value untouched on failure. A room of 4
// takes "abc" and refuses "abcd".
bool readString(const Key& key, const char* name, std::size_t room, std::string& value) {
  if (key.state_ != Key::State::Reading || name == nullptr || room == 0) return false;
  std::wstring wideName;
  if (!win32::widen(name, wideName)) return false;
  const HKEY handle = asHkey(key.key_);
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(handle, wideName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
    return false;
  // The extra character keeps the buffer non-empty for a value without data, as a null pointer
  // would ask for the size alone. A value that grows between the two queries makes the second
  // fail.
  std::vector<BYTE> data(size + sizeof(wchar_t));
  if (RegQueryValueExW(handle, wideName.c_str(), nullptr, &type, data.data(), &size) !=
      ERROR_SUCCESS)
    return false;
  std::string text;
  if (isTextType(type)) {
    std::wstring wide(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
    // Cut at the first zero, since stored text may end with one, several or none; a REG_MULTI_SZ
    // yields just its first string.
    text = win32::narrow(wide.substr(0, wide.find(L'\0')));
  } else {
    text.assign(reinterpret_cast<const char*>(data.data()), size);
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  }
  // Room for the text and its terminating zero.
  if (text.size() >= room) return false;
  value = std::move(text);
  return true;
}

Key createKey(KeyName name, Refusal* refusal) {
  // A registry key has no size limit or links of its own to refuse.
  if (refusal) *refusal = Refusal::None;
  Key key;
  HKEY handle = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, subkeyOf(name), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, &handle, nullptr) != ERROR_SUCCESS)
    return key;
  key.key_ = handle;
  key.state_ = Key::State::Writing;
  return key;
}

namespace {

bool setValue(void* key, const char* name, DWORD type, const void* data, DWORD size) {
  std::wstring wideName;
  return name != nullptr && win32::widen(name, wideName) &&
         RegSetValueExW(asHkey(key), wideName.c_str(), 0, type, static_cast<const BYTE*>(data),
                        size) == ERROR_SUCCESS;
}

}  // namespace

bool writeNumber(Key& key, const char* name, std::uint32_t value) {
  if (key.state_ != Key::State::Writing) return false;
  const DWORD number = value;
  const bool set = setValue(key.key_, name, REG_DWORD, &number, sizeof number);
  // One failed write stays on record through later successes, until closeKey reports it.
  key.failed_ = key.failed_ || !set;
  return set;
}

bool writeString(Key& key, const char* name, std::string_view value) {
  if (key.state_ != Key::State::Writing) return false;
  // The path as the user gave it; bytes that are no UTF-8 are shown as U+FFFD.
  const std::wstring wide = win32::widenShown(value);
  // In bytes, the terminating zero included: "abc" gives (3 + 1) * 2 = 8.
  const DWORD size = static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t));
  const bool set = setValue(key.key_, name, REG_SZ, wide.c_str(), size);
  key.failed_ = key.failed_ || !set;
  return set;
}

bool closeKey(Key& key) {
  if (!key.isOpen()) return false;
  // Worked out before the reset below clears failed_; a key opened for reading has no writes to
  // fail.
  const bool wrote = key.state_ != Key::State::Writing || !key.failed_;
  const bool closed = RegCloseKey(asHkey(key.key_)) == ERROR_SUCCESS;
  key.key_ = nullptr;
  key.state_ = Key::State::Closed;
  key.failed_ = false;
  return wrote && closed;
}

// Removes the last key of the path with its values and leaves its parent; fails if the key is
// absent or has subkeys.
bool deleteKey(KeyName key) {
  return RegDeleteKeyW(HKEY_CURRENT_USER, subkeyOf(key)) == ERROR_SUCCESS;
}

}  // namespace halvic::store
