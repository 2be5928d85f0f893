// The settings in the registry, read and written through the real registry calls. Each test
// moves HKEY_CURRENT_USER to a scratch key of its own, so no test touches the user's settings.

#include "window/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/store.h"
#include "platform/win32/wide.h"
// After the program's headers, whose constants bear the names windows.h makes macros of.
#include <windows.h>

namespace halvic {
namespace {

const wchar_t* const kCurrent = L"Software\\Vemlor\\Halvic32";
const wchar_t* const kOlder = L"Software\\Halvic32";

class RegistrySettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = L"Software\\HalvicTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(GetTickCount64());
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, scratch_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &root_, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, root_), ERROR_SUCCESS);
  }
  void TearDown() override {
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(root_);
    RegDeleteTreeW(HKEY_CURRENT_USER, scratch_.c_str());
  }

  static bool exists(const wchar_t* key) {
    HKEY k;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
  }
  static void set(const wchar_t* key, const wchar_t* name, DWORD type, const void* data,
                  DWORD size) {
    HKEY k;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k,
                              nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
    RegCloseKey(k);
  }
  static void setNumber(const wchar_t* key, const wchar_t* name, DWORD value) {
    set(key, name, REG_DWORD, &value, sizeof value);
  }
  static void setText(const wchar_t* key, const wchar_t* name, const std::wstring& text) {
    set(key, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * 2));
  }

  struct Stored {
    DWORD type = 0;
    std::vector<BYTE> data;
  };
  static Stored get(const wchar_t* key, const wchar_t* name) {
    Stored s;
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &s.type, nullptr,
                     &size) != ERROR_SUCCESS)
      return {};
    s.data.resize(size);
    RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &s.type,
                 s.data.data(), &size);
    return s;
  }
  static std::vector<BYTE> dword(DWORD value) {
    const auto* p = reinterpret_cast<const BYTE*>(&value);
    return {p, p + 4};
  }
  static std::vector<BYTE> sz(const std::wstring& text) {
    const auto* p = reinterpret_cast<const BYTE*>(text.c_str());
    return {p, p + (text.size() + 1) * 2};
  }

  std::wstring scratch_;
  HKEY root_ = nullptr;
};

TEST_F(RegistrySettingsTest, WithoutEitherKeyTheDefaultsHold) {
  Settings s;
  s.inputPath = "left over";
  loadSettings(s);
  EXPECT_EQ(s, Settings{});
  EXPECT_FALSE(exists(kCurrent));
}

// The five values with the types and contents the program has always written.
TEST_F(RegistrySettingsTest, SaveWritesEachValueWithItsType) {
  Settings s;
  s.inputEncoding = kMacintosh;
  s.outputEncoding = kAscii;
  s.inputPath = "C:\\soubory\\*.txt";
  s.outputPath = "D:\\výstup";
  s.modeControl = kTreeButton;
  saveSettings(s);

  const Stored incode = get(kCurrent, L"incode"), outcode = get(kCurrent, L"outcode"),
               radio = get(kCurrent, L"radio"), in = get(kCurrent, L"insoubor"),
               out = get(kCurrent, L"outsoubor");
  EXPECT_EQ(incode.type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(incode.data, dword(kMacintosh + 101));
  EXPECT_EQ(outcode.type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(outcode.data, dword(106));
  EXPECT_EQ(radio.type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(radio.data, dword(3));
  EXPECT_EQ(in.type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(in.data, sz(L"C:\\soubory\\*.txt"));
  EXPECT_EQ(out.type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(out.data, sz(L"D:\\v\u00fdstup"));

  Settings back;
  loadSettings(back);
  EXPECT_EQ(back, s);
}

// Paths in any script come back as they were saved: UTF-16 in the registry, UTF-8 inside.
TEST_F(RegistrySettingsTest, PathsOutsideTheAnsiCodePageRoundTrip) {
  Settings s;
  s.inputPath = "C:\\Příliš žluťoučký\\Ελληνικά\\日本語-\xF0\x9F\x99\x82.txt";
  s.outputPath = std::string(300, 'x');  // longer than the old 259 characters, never cut
  saveSettings(s);
  Settings back;
  loadSettings(back);
  EXPECT_EQ(back.inputPath, s.inputPath);
  EXPECT_EQ(back.outputPath, s.outputPath);
}

TEST_F(RegistrySettingsTest, TheOlderKeyIsTakenOverOnceAndDeleted) {
  setNumber(kOlder, L"incode", 101);
  setNumber(kOlder, L"outcode", 103);
  setText(kOlder, L"insoubor", L"C:\\star\u00e9");
  setNumber(kOlder, L"radio", 2);

  Settings s;
  loadSettings(s);
  EXPECT_EQ(s.inputEncoding, kWindows1250);
  EXPECT_EQ(s.outputEncoding, kPcLatin2);
  EXPECT_EQ(s.inputPath, "C:\\staré");
  EXPECT_EQ(s.outputPath, "");
  EXPECT_EQ(s.modeControl, kDirectoryButton);
  // Gone at the load, before and whether or not anything is saved.
  EXPECT_FALSE(exists(kOlder));
  EXPECT_FALSE(exists(kCurrent));

  saveSettings(s);
  Settings back;
  loadSettings(back);
  EXPECT_EQ(back, s);
  EXPECT_EQ(get(kCurrent, L"insoubor").data, sz(L"C:\\star\u00e9"));
}

TEST_F(RegistrySettingsTest, WithBothKeysOnlyTheCurrentIsReadAndTheOlderStays) {
  setNumber(kCurrent, L"incode", 104);
  setNumber(kOlder, L"incode", 101);
  setText(kOlder, L"insoubor", L"older");
  Settings s;
  loadSettings(s);
  EXPECT_EQ(s.inputEncoding, kMacintosh);
  EXPECT_EQ(s.inputPath, "");
  EXPECT_TRUE(exists(kOlder));
}

// A value is taken whatever type it was stored with, as long as its data fits: four bytes for
// a number.
TEST_F(RegistrySettingsTest, StoredTypesAreNotLookedAtOnlyTheRoom) {
  const DWORD four = 105;
  set(kCurrent, L"incode", REG_BINARY, &four, sizeof four);
  const ULONGLONG eight = 102;
  set(kCurrent, L"outcode", REG_QWORD, &eight, sizeof eight);
  setNumber(kCurrent, L"radio", 7);
  const char bytes[] = "C:\\data";
  set(kCurrent, L"outsoubor", REG_BINARY, bytes, sizeof bytes - 1);
  Settings s;
  loadSettings(s);
  EXPECT_EQ(s.inputEncoding, kKamenicky);
  EXPECT_EQ(s.outputEncoding, kWindows1250);  // eight bytes do not fit: the default
  EXPECT_EQ(s.modeControl, 7);                // kept as the number itself
  EXPECT_EQ(s.outputPath, "C:\\data");        // without a terminator, as with one
}

// Each value is written on its own: one that cannot be written is skipped, the rest still
// land, and the close reports that the save was not whole.
TEST_F(RegistrySettingsTest, AValueThatCannotBeWrittenLeavesTheOthers) {
  store::Key key = store::createKey(store::KeyName::Current);
  ASSERT_TRUE(key.isOpen());
  EXPECT_FALSE(store::writeNumber(key, "bad\xFF", 1));
  EXPECT_TRUE(store::writeNumber(key, "radio", 2));
  EXPECT_FALSE(store::closeKey(key));
  EXPECT_EQ(get(kCurrent, L"radio").data, dword(2));
}

}  // namespace
}  // namespace halvic
