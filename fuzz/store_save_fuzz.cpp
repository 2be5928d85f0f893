// Save then load: any values written to the store, and any settings saved, read back as they
// were written, whatever their bytes (zero bytes, bytes that are not UTF-8, quotes, escapes,
// line breaks) and names.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "window/settings.h"
#include "fuzz/check.h"
#include "platform/store.h"

namespace halvic::fuzz {
namespace {

constexpr std::size_t kAnyRoom = std::numeric_limits<std::size_t>::max();

// The names the store takes: letters, digits, "_", "-" and ".".
bool isPlainName(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-' || c == '.';
    if (!plain) return false;
  }
  return true;
}

void checkStore(Input& in) {
  std::map<std::string, std::variant<std::string, std::uint32_t>> written;
  {
    store::Key key = store::createKey(store::KeyName::Current);
    FUZZ_CHECK(key.isOpen());
    for (int count = in.byte() % 8; count > 0; --count) {
      const std::string name = in.text();
      // A name with a zero byte is, as a C string, the part before it.
      const std::string cName = name.c_str();
      const bool plain = isPlainName(cName);
      if (in.byte() & 1) {
        const std::uint32_t number = in.number();
        FUZZ_CHECK(store::writeNumber(key, name.c_str(), number) == plain);
        if (plain) written[cName] = number;
      } else {
        const std::string text = in.text();
        FUZZ_CHECK(store::writeString(key, name.c_str(), text) == plain);
        if (plain) written[cName] = text;
      }
    }
    FUZZ_CHECK(store::closeKey(key));
  }
  store::Key key = store::openKey(store::KeyName::Current);
  FUZZ_CHECK(key.isOpen());
  for (const auto& [name, value] : written) {
    std::string text;
    if (const auto* number = std::get_if<std::uint32_t>(&value)) {
      std::uint32_t again = 0;
      FUZZ_CHECK(store::readNumber(key, name.c_str(), again) && again == *number);
      FUZZ_CHECK(store::readString(key, name.c_str(), kAnyRoom, text));
      FUZZ_CHECK(text == std::to_string(*number));
      continue;
    }
    const std::string& stored = std::get<std::string>(value);
    FUZZ_CHECK(store::readString(key, name.c_str(), kAnyRoom, text));
    FUZZ_CHECK(text == stored.c_str());  // up to the first zero byte
    // The whole value is kept: it needs its own length in room, and one for a terminator
    // unless it ends in one.
    const bool terminated = !stored.empty() && stored.back() == '\0';
    const std::size_t room = stored.size() + (terminated ? 0 : 1);
    FUZZ_CHECK(store::readString(key, name.c_str(), room, text));
    FUZZ_CHECK(!store::readString(key, name.c_str(), room - 1, text));
  }
}

void checkSettings(Input& in) {
  Settings saved;
  saved.inputEncoding = static_cast<Encoding>(in.number());
  saved.outputEncoding = static_cast<Encoding>(in.number());
  saved.inputPath = in.text();
  saved.outputPath = in.text();
  saved.modeControl = static_cast<std::int32_t>(in.number());
  saveSettings(saved);
  Settings loaded;
  loadSettings(loaded);
  Settings expected = saved;
  // A path is its text up to the terminating zero; a mode that is none of the buttons is
  // saved as the first.
  expected.inputPath = saved.inputPath.c_str();
  expected.outputPath = saved.outputPath.c_str();
  if (saved.modeControl != kDirectoryButton && saved.modeControl != kTreeButton)
    expected.modeControl = kSingleFileButton;
  FUZZ_CHECK(loaded == expected);
}

}  // namespace
}  // namespace halvic::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  halvic::fuzz::Input in(data, size);
  halvic::fuzz::checkStore(in);
  halvic::fuzz::checkSettings(in);
  return 0;
}
