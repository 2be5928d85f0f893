#pragma once
// The per-user store: keys holding named values, in the manner of a registry. A key is an INI
// file in the user's configuration folder ($XDG_CONFIG_HOME, by default ~/.config), read
// afresh from the environment at every call; its values sit in the [General] group, written
// and read in the form QSettings writes and reads. A key exists when its file exists.
// On Windows (win32/store.cpp) a key is the registry key itself, under HKEY_CURRENT_USER
// (Software\Vemlor\Halvic32 and the older Software\Halvic32), numbers as REG_DWORD and texts
// as REG_SZ; values are written as they are set, and a key is deleted as the registry does.
//
// Every call reports failure only by its result; nothing is thrown, nothing is shown.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace halvic::store {

enum class KeyName {
  Current,  // Vemlor/Halvic32.conf
  Older,    // Halvic32.conf, straight in the configuration folder
};

// The file that holds the key, or "" when there is no configuration folder to be found; on
// Windows the registry key's full name.
std::string keyFile(KeyName key);

// A key file larger than this is taken as damaged: none of its values can be read.
inline constexpr std::uint64_t kMaxKeyFileSize = 1024 * 1024;

// Why a key was not made ready for writing, where the user is to be told; the other failures
// (no folder, one that cannot be written into) are silent.
enum class Refusal {
  None,
  TooLarge,  // the key file is larger than kMaxKeyFileSize: it could not be read, and is kept
  NotOwn,    // the key file, or what its link names, is not a regular file of the user's
};

// One value as it stands in the file, or as it is to be written.
struct StoredValue {
  enum class Kind {
    Text,   // plain or quoted text: a string, or a number written as text
    Bytes,  // bytes that are not UTF-8, written as @ByteArray(...)
    Other,  // anything else the file may hold (a list, a rectangle, ...): read as nothing
  };
  Kind kind = Kind::Other;
  std::string data;  // UTF-8 text or raw bytes
};

// An open key: for reading, the values the file held when it was opened; for writing, the
// values set so far, which reach the file only when the key is closed. Move-only; a key that
// goes out of scope open is closed.
class Key {
 public:
  Key() = default;
  Key(Key&& other) noexcept;
  Key& operator=(Key&& other) noexcept;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key();

  bool isOpen() const { return state_ != State::Closed; }

 private:
  enum class State { Closed, Reading, Writing };
  State state_ = State::Closed;
#ifdef _WIN32
  void* key_ = nullptr;  // the HKEY
  bool failed_ = false;  // a value could not be written
#else
  std::string file_;
  std::map<std::string, StoredValue> values_;
#endif

  friend Key openKey(KeyName);
  friend Key createKey(KeyName, Refusal*);
  friend bool readNumber(const Key&, const char*, std::uint32_t&);
  friend bool readString(const Key&, const char*, std::size_t, std::string&);
  friend bool writeNumber(Key&, const char*, std::uint32_t);
  friend bool writeString(Key&, const char*, std::string_view);
  friend bool closeKey(Key&);
};

// Opens an existing key for reading. The key is not open when its file is missing, is not a
// regular file or cannot be read.
Key openKey(KeyName key);

// A 32-bit number: the value must be a decimal integer from -2147483648 to 4294967295 (a
// negative one is taken modulo 2^32). Anything else, or a missing value, fails.
bool readNumber(const Key& key, const char* name, std::uint32_t& value);

// A text of at most `room` bytes with its terminating zero, taken up to its first zero byte.
// A value stored without a terminating zero counts one for it, so text of `room` bytes or
// more fails; so do a missing value and one that is not text. On failure `value` is left as
// it was.
bool readString(const Key& key, const char* name, std::size_t room, std::string& value);

// Prepares the key for writing, creating its folder (0700) when missing. A key file that is a
// link is written where the link points, the link itself left as it is. Fails, and nothing
// can be written, when the folder cannot be made or written into, or the key file may not be
// written; `refusal`, when given, says why where the user is to be told.
Key createKey(KeyName key, Refusal* refusal = nullptr);

// Sets a value in a key opened for writing; the file changes only at closeKey. Names are
// plain: letters, digits, "_", "-" and "."; any other name fails.
bool writeNumber(Key& key, const char* name, std::uint32_t value);
bool writeString(Key& key, const char* name, std::string_view value);

// Closes the key. For a key opened for writing this is the save: the file is written anew
// with exactly the values set, in full beside the old one, synced and renamed over it, so
// the old file stays whole if anything fails. A key file that would be larger than
// kMaxKeyFileSize, and so could not be read back, is not written: the save fails. False when
// the save failed, or the key was not open.
bool closeKey(Key& key);

// Removes the key's file.
bool deleteKey(KeyName key);

}  // namespace halvic::store
