// The settings store's reader on any key file: it never fails to open a regular file, and
// what it reads, saved again, reads back the same, through the store and through the settings.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <string>

#include "window/settings.h"
#include "fuzz/check.h"
#include "platform/store.h"

namespace halvic::fuzz {
namespace {

// The names the settings use, and one more that the seeds use for anything.
constexpr const char* kNames[] = {"incode", "outcode", "insoubor", "outsoubor", "radio", "x"};
constexpr std::size_t kAnyRoom = std::numeric_limits<std::size_t>::max();

void putKeyFile(const std::uint8_t* data, std::size_t size) {
  std::ofstream out(store::keyFile(store::KeyName::Current), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  FUZZ_CHECK(out.good());
}

// What a save of `from` must load as: a mode that is none of the buttons is saved as the
// first.
Settings normalised(Settings s) {
  if (s.modeControl != kDirectoryButton && s.modeControl != kTreeButton)
    s.modeControl = kSingleFileButton;
  return s;
}

}  // namespace
}  // namespace halvic::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvic;
  using namespace halvic::fuzz;
  putKeyFile(data, size);

  std::map<std::string, std::string> texts;
  std::map<std::string, std::uint32_t> numbers;
  {
    store::Key key = store::openKey(store::KeyName::Current);
    FUZZ_CHECK(key.isOpen());
    for (const char* name : kNames) {
      std::string text;
      if (store::readString(key, name, kAnyRoom, text)) texts[name] = text;
      std::uint32_t number = 0;
      if (store::readNumber(key, name, number)) {
        numbers[name] = number;
        FUZZ_CHECK(texts.count(name));  // a number is a text too
      }
    }
    FUZZ_CHECK(store::closeKey(key));
  }
  Settings loaded;
  loadSettings(loaded);

  // Each text saved again reads back as it was read, with its exact length (a failed read
  // leaving the text alone), and so does a number, as the text that held it and as a number
  // of its own.
  {
    store::Key key = store::createKey(store::KeyName::Current);
    FUZZ_CHECK(key.isOpen());
    for (const auto& [name, text] : texts) FUZZ_CHECK(store::writeString(key, name.c_str(), text));
    for (const auto& [name, number] : numbers)
      FUZZ_CHECK(store::writeNumber(key, (name + "-n").c_str(), number));
    FUZZ_CHECK(store::closeKey(key));
  }
  {
    store::Key key = store::openKey(store::KeyName::Current);
    FUZZ_CHECK(key.isOpen());
    for (const auto& [name, text] : texts) {
      std::string again;
      FUZZ_CHECK(store::readString(key, name.c_str(), kAnyRoom, again));
      FUZZ_CHECK(again == text);
      FUZZ_CHECK(store::readString(key, name.c_str(), text.size() + 1, again));
      FUZZ_CHECK(!store::readString(key, name.c_str(), text.size(), again) && again == text);
      std::uint32_t number = 0;
      if (numbers.count(name))
        FUZZ_CHECK(store::readNumber(key, name.c_str(), number) && number == numbers[name]);
    }
    for (const auto& [name, number] : numbers) {
      std::uint32_t again = 0;
      FUZZ_CHECK(store::readNumber(key, (name + "-n").c_str(), again) && again == number);
    }
  }

  // The settings as loaded from the hostile file load again as saved.
  saveSettings(loaded);
  Settings again;
  loadSettings(again);
  FUZZ_CHECK(again == normalised(loaded));
  return 0;
}
