#include "platform/store.h"
#include "platform/store_ini.h"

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
