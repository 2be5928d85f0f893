#include "window/settings.h"

#include <cstddef>
#include <limits>
#include <string_view>

#include "platform/store.h"

namespace halvic {

Settings settings;

namespace {

// Encodings are stored 101 higher than their position in the list.
constexpr std::uint32_t kEncodingOffset = 101;

// A stored path is taken whatever its length, so that loading gives back what saving wrote: the
// window keeps any path it is given, never cut, and one too long for the platform to open comes
// back as it was shown; the job refuses it when started.
constexpr std::size_t kPathRoom = std::numeric_limits<std::size_t>::max();

// The stored "radio" values 1, 2 and 3 stand for the three mode buttons. Any other stored
// number is kept as it is, so that nothing is made up for a value the program never wrote.
std::int32_t modeFromRadio(std::uint32_t radio) {
  if (const auto mode = modeOfNumber(radio)) return modeButton(*mode);
  return static_cast<std::int32_t>(radio);
}

// A mode that is none of the three buttons is saved as single file, the mode a missing value
// loads as, so that the store holds only what the program itself can show.
std::uint32_t radioFromMode(std::int32_t button) {
  return static_cast<std::uint32_t>(numberOf(modeOfButton(button).value_or(JobMode::SingleFile)));
}

void readEncoding(const store::Key& key, const char* name, Encoding& encoding) {
  std::uint32_t stored = 0;
  if (store::readNumber(key, name, stored)) {
    encoding = static_cast<Encoding>(stored - kEncodingOffset);
  }
}

}  // namespace

void loadSettings(Settings& into) {
  into = Settings{};
  store::KeyName found = store::KeyName::Current;
  store::Key key = store::openKey(found);
  if (!key.isOpen()) {
    found = store::KeyName::Older;
    key = store::openKey(found);
    if (!key.isOpen()) return;
  }
  // Each value on its own: one that cannot be read keeps its default.
  readEncoding(key, "incode", into.inputEncoding);
  readEncoding(key, "outcode", into.outputEncoding);
  store::readString(key, "insoubor", kPathRoom, into.inputPath);
  store::readString(key, "outsoubor", kPathRoom, into.outputPath);
  std::uint32_t radio = 0;
  if (store::readNumber(key, "radio", radio)) into.modeControl = modeFromRadio(radio);
  store::closeKey(key);
  // The older key is taken over once; its values reach the current key at the next save.
  if (found == store::KeyName::Older) store::deleteKey(store::KeyName::Older);
}

SaveResult saveSettings(const Settings& from) {
  store::Refusal refusal = store::Refusal::None;
  store::Key key = store::createKey(store::KeyName::Current, &refusal);
  if (!key.isOpen()) {
    switch (refusal) {
      case store::Refusal::TooLarge: return SaveResult::TooLarge;
      case store::Refusal::NotOwn: return SaveResult::NotOwnFile;
      case store::Refusal::None: return SaveResult::Failed;
    }
  }
  store::writeNumber(key, "incode", static_cast<std::uint32_t>(from.inputEncoding) + kEncodingOffset);
  store::writeNumber(key, "outcode",
                     static_cast<std::uint32_t>(from.outputEncoding) + kEncodingOffset);
  // A path is its text up to the terminating zero.
  store::writeString(key, "insoubor", std::string_view(from.inputPath.c_str()));
  store::writeString(key, "outsoubor", std::string_view(from.outputPath.c_str()));
  store::writeNumber(key, "radio", radioFromMode(from.modeControl));
  return store::closeKey(key) ? SaveResult::Saved : SaveResult::Failed;
}

std::string settingsFile() { return store::keyFile(store::KeyName::Current); }

}  // namespace halvic
