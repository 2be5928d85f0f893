#include "window/settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/platform/config_home.h"

namespace halvic {

void PrintTo(const Settings& s, std::ostream* os) {
  auto path = [](const std::string& p) {
    return p.size() > 80 ? "<" + std::to_string(p.size()) + " bytes>" : ::testing::PrintToString(p);
  };
  *os << "{in " << s.inputEncoding << ", out " << s.outputEncoding << ", " << path(s.inputPath)
      << ", " << path(s.outputPath) << ", mode " << s.modeControl << "}";
}

namespace {

namespace fs = std::filesystem;
using SettingsTest = halvic::testing::ConfigHomeTest;

// Every field away from its default, so that a load must set each one.
Settings stale() { return {kKamenicky, kAscii, "stale in", "stale out", kTreeButton}; }

Settings loaded() {
  Settings s = stale();
  loadSettings(s);
  return s;
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.insert(fs::relative(entry.path(), folder));
  }
  return {names.begin(), names.end()};
}

const std::string kFull =
    "[General]\nincode=104\ninsoubor=/home/jana/dopisy/*.txt\noutcode=105\n"
    "outsoubor=/home/jana/utf\nradio=3\n";
const Settings kFullSettings{kMacintosh, kKamenicky, "/home/jana/dopisy/*.txt",
                             "/home/jana/utf", kTreeButton};

TEST_F(SettingsTest, StoredValuesLoadAsTheirFields) {
  const std::string fitting(PATH_MAX - 1, 'p');
  const std::string overLimit(PATH_MAX, 'p');
  auto with = [](auto change) {
    Settings s;
    change(s);
    return s;
  };
  struct Case {
    std::string values;
    Settings expected;
  };
  const Case cases[] = {
      {"", Settings{}},  // a key holding none of the values
      {"incode=101", with([](Settings& s) { s.inputEncoding = kWindows1250; })},
      {"incode=105", with([](Settings& s) { s.inputEncoding = kKamenicky; })},
      {"outcode=106", with([](Settings& s) { s.outputEncoding = kAscii; })},
      {"outcode=101", with([](Settings& s) { s.outputEncoding = kWindows1250; })},
      // UTF-8 continues the numbering on both sides.
      {"incode=107", with([](Settings& s) { s.inputEncoding = kUtf8; })},
      {"outcode=107", with([](Settings& s) { s.outputEncoding = kUtf8; })},
      // And detection after it, an input choice only.
      {"incode=108", with([](Settings& s) { s.inputEncoding = kAutoDetect; })},
      // Out of the written ranges: taken as stored, minus 101.
      {"incode=0", with([](Settings& s) { s.inputEncoding = -101; })},
      {"incode=106", with([](Settings& s) { s.inputEncoding = kAscii; })},
      {"outcode=4294967295", with([](Settings& s) { s.outputEncoding = -102; })},
      {"radio=1", with([](Settings& s) { s.modeControl = kSingleFileButton; })},
      {"radio=2", with([](Settings& s) { s.modeControl = kDirectoryButton; })},
      {"radio=3", with([](Settings& s) { s.modeControl = kTreeButton; })},
      // Any other number is kept as the mode itself.
      {"radio=0", with([](Settings& s) { s.modeControl = 0; })},
      {"radio=4", with([](Settings& s) { s.modeControl = 4; })},
      {"radio=1012", with([](Settings& s) { s.modeControl = kDirectoryButton; })},
      {"radio=-1", with([](Settings& s) { s.modeControl = -1; })},
      // Values of the wrong type keep their defaults.
      {"incode=abc", Settings{}},
      {"outcode=1,2", Settings{}},
      {"radio=2.5", Settings{}},
      {"radio=@Rect(1 2 3 4)", Settings{}},
      {"insoubor=a,b", Settings{}},
      {"outsoubor=@Size(1 2)", Settings{}},
      {"insoubor=103", with([](Settings& s) { s.inputPath = "103"; })},
      // Paths whatever their length, those the platform cannot open included, with a
      // terminating zero or without.
      {"insoubor=" + fitting, with([&](Settings& s) { s.inputPath = fitting; })},
      {"insoubor=" + overLimit, with([&](Settings& s) { s.inputPath = overLimit; })},
      {"outsoubor=@ByteArray(" + fitting + "\\0)", with([&](Settings& s) { s.outputPath = fitting; })},
      {"outsoubor=@ByteArray(" + overLimit + ")",
       with([&](Settings& s) { s.outputPath = overLimit; })},
      {"outsoubor=@ByteArray(" + overLimit + "\\0)",
       with([&](Settings& s) { s.outputPath = overLimit; })},
      // Each value on its own.
      {"incode=abc\noutcode=103\ninsoubor=/a\noutsoubor=@Rect(1 2 3 4)\nradio=3",
       with([](Settings& s) {
         s.outputEncoding = kPcLatin2;
         s.inputPath = "/a";
         s.modeControl = kTreeButton;
       })},
  };
  for (const Case& c : cases) {
    put(current(), "[General]\n" + c.values + "\n");
    EXPECT_EQ(loaded(), c.expected) << c.values.substr(0, 80);
  }
}

TEST_F(SettingsTest, NeitherKeyGivesTheDefaultsAndCreatesNothing) {
  EXPECT_EQ(loaded(), Settings{});
  EXPECT_EQ(Settings{}, (Settings{kPcLatin2, kWindows1250, "", "", kSingleFileButton}));
  EXPECT_TRUE(namesIn(root_) == std::vector<std::string>{"config"});
}

TEST_F(SettingsTest, TheOlderKeyIsTakenOverAndDeletedAtLoad) {
  // The current key cannot be opened when it is missing, or when something else is in its
  // place.
  for (bool folderInItsPlace : {false, true}) {
    if (folderInItsPlace) fs::create_directories(current());
    put(older(), kFull);
    EXPECT_EQ(loaded(), kFullSettings);
    EXPECT_FALSE(exists(older()));  // gone even though nothing has been saved
    EXPECT_EQ(fs::is_directory(current()), folderInItsPlace);
    EXPECT_EQ(loaded(), Settings{});  // taken over once only
  }
}

TEST_F(SettingsTest, WithBothKeysOnlyTheCurrentIsReadAndTheOlderStays) {
  put(current(), "[General]\nradio=2\n");
  put(older(), kFull);
  Settings expected;
  expected.modeControl = kDirectoryButton;
  EXPECT_EQ(loaded(), expected);
  EXPECT_EQ(contentOf(older()), kFull);
}

TEST_F(SettingsTest, SaveWritesTheFiveValuesAsQSettingsDoes) {
  saveSettings(kFullSettings);
  EXPECT_EQ(contentOf(current()), kFull);
  // The program-wide record is what the defaults save.
  settings = kFullSettings;
  fs::remove_all(config_ + "/Vemlor");
  saveSettings();
  settings = Settings{};
  loadSettings();
  EXPECT_EQ(settings, kFullSettings);
}

TEST_F(SettingsTest, SaveThenLoadGivesTheSameSettings) {
  const std::string awkward[] = {
      "",
      "/home/jana/Dokumenty/Příliš žluťoučký kůň/*.txt",
      "  leading and trailing spaces  ",
      "/trailing/space ",
      "/quotes/\"a\"/'b'/\"",
      "/x=y;z#w/a,b/[General]",
      "\\back\\slashes\\",
      "@ByteArray(a)",
      "/tab\there/new\nline",
      "/not/utf8/caf\xe9/\xff\xfe",
      std::string(PATH_MAX - 1, 'q'),
      // Longer than the platform opens: the window keeps such a path, so must the store.
      std::string(PATH_MAX, 'q'),
      "/" + std::string(4999, 'q'),
      "/not/utf8/" + std::string(4990, '\xe8'),
  };
  for (const std::string& path : awkward) {
    for (const Settings& s : {Settings{kWindows1250, kAscii, path, "/out", kSingleFileButton},
                              Settings{kPcLatin2, kMacintosh, "/in", path, kDirectoryButton}}) {
      saveSettings(s);
      EXPECT_EQ(loaded(), s);
    }
  }
  // UTF-8 is stored as 107; encodings beyond the list come back as they went out.
  saveSettings({kUtf8, kUtf8, "/in", "/out", kSingleFileButton});
  EXPECT_NE(contentOf(current()).find("incode=107\n"), std::string::npos) << contentOf(current());
  // Detection, 108.
  saveSettings({kAutoDetect, kUtf8, "/in", "/out", kTreeButton});
  EXPECT_NE(contentOf(current()).find("incode=108\n"), std::string::npos) << contentOf(current());
  EXPECT_EQ(loaded().inputEncoding, kAutoDetect);
  for (Encoding e : {-101, -1, 6, 7, INT32_MIN, INT32_MAX}) {
    const Settings s{e, e, "/in", "/out", kTreeButton};
    saveSettings(s);
    EXPECT_EQ(loaded(), s) << e;
  }
}

TEST_F(SettingsTest, ASaveTooLargeToLoadBackKeepsTheLastSettings) {
  saveSettings(kFullSettings);
  Settings huge = kFullSettings;
  huge.inputPath = "/" + std::string(2 * 1024 * 1024, 'q');
  saveSettings(huge);
  EXPECT_EQ(loaded(), kFullSettings);
}

TEST_F(SettingsTest, AModeOfNoButtonIsSavedAsSingleFile) {
  for (std::int32_t mode : {0, 1, 2, 3, 1010, 1014, -1}) {
    Settings s;
    s.modeControl = mode;
    saveSettings(s);
    EXPECT_NE(contentOf(current()).find("\nradio=1\n"), std::string::npos) << mode;
    EXPECT_EQ(loaded().modeControl, kSingleFileButton) << mode;
  }
}

TEST_F(SettingsTest, ASaveWhereNothingCanBeWrittenChangesNothing) {
  // The configuration folder, or the key's own folder, is a file.
  const std::string file = root_ + "/file";
  put(file, "x");
  ::setenv("XDG_CONFIG_HOME", file.c_str(), 1);
  saveSettings(kFullSettings);
  EXPECT_EQ(contentOf(file), "x");
  ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  put(config_ + "/Vemlor", "x");
  saveSettings(kFullSettings);
  EXPECT_EQ(contentOf(config_ + "/Vemlor"), "x");
  EXPECT_EQ(namesIn(root_), (std::vector<std::string>{"config", "config/Vemlor", "file"}));
}

TEST_F(SettingsTest, ASaveIntoAReadOnlyFolderChangesNothing) {
  put(current(), kFull);
  const std::string folder = config_ + "/Vemlor";
  for (const std::string& f : {root_, config_}) fs::permissions(f, fs::perms(0755));
  fs::permissions(folder, fs::perms(0555));
  // As root, permissions do not hold: the save runs as an ordinary user in a child.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    saveSettings(Settings{});
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(contentOf(current()), kFull);
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"Halvic32.conf"});
}

TEST_F(SettingsTest, GarbageStoresLoadAsDefaultsWhereNothingCanBeRead) {
  std::mt19937 random(3);
  std::string binary(64 * 1024, '\0');
  for (char& byte : binary) byte = static_cast<char>(random());
  const std::string garbage[] = {
      binary,
      std::string(1000, '\0'),
      "[General]\n" + std::string(1000, '\0'),
      "[Fremd]\nincode=103\nradio=2\n",  // the right values in an unknown group
      "=\n==\n[]\n[[General]]\n\\\n\"\n@\n",
  };
  for (const std::string& content : garbage) {
    put(current(), content);
    EXPECT_EQ(loaded(), Settings{}) << ::testing::PrintToString(content.substr(0, 40));
  }
  // A save over garbage leaves a clean store.
  EXPECT_EQ(saveSettings(kFullSettings), SaveResult::Saved);
  EXPECT_EQ(contentOf(current()), kFull);
  // Huge: not even read, and so not written over either.
  const std::uint64_t huge = 3 * 1024 * 1024 * 1024ULL;
  fs::resize_file(current(), huge);
  EXPECT_EQ(loaded(), Settings{});
  EXPECT_EQ(saveSettings(kFullSettings), SaveResult::TooLarge);
  EXPECT_EQ(fs::file_size(current()), huge);
}

TEST_F(SettingsTest, ATruncatedStoreLoadsWhatItStillHolds) {
  for (std::size_t length = 0; length <= kFull.size(); ++length) {
    put(current(), kFull.substr(0, length));
    const Settings s = loaded();
    EXPECT_EQ(kFullSettings.inputPath.rfind(s.inputPath, 0), 0u) << length;
    EXPECT_EQ(kFullSettings.outputPath.rfind(s.outputPath, 0), 0u) << length;
    EXPECT_TRUE(s.modeControl == kSingleFileButton || s.modeControl == kTreeButton) << length;
  }
  EXPECT_EQ(loaded(), kFullSettings);
}

}  // namespace
}  // namespace halvic
