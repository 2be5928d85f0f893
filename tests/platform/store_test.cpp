/*
 * Drives the key store through real files under a configuration folder of the test's own. Tests of
 * reading put a file there by hand, then go through openKey() and readNumber() or readString().
 * Tests of saving go through createKey() and the write calls to closeKey(), whose result says
 * whether the save took, and then look at the bytes, modes and names on disk. QSettings is the
 * reference for the INI form, both for what is written and for how odd input reads. Further tests
 * put folders, links and foreign files in the key's place, or cut a save short, and expect the old
 * state whole.
 */
#include "platform/store.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QVariant>

#include "tests/platform/config_home.h"

namespace halvic::store {
namespace {

namespace fs = std::filesystem;
using StoreTest = halvic::testing::ConfigHomeTest;

// Ends the group with one newline, so the result is also, byte for byte, what a save of that
// single value leaves.
std::string general(const std::string& line) { return "[General]\n" + line + "\n"; }

// The set sorts the names, as a directory lists them in no set order. Comparing the result with
// the key file's name alone shows that a save left no temporary file beside it.
std::vector<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return {names.begin(), names.end()};
}

// stat() follows links, so a link gives its target's mode. The mask keeps the set-id and sticky
// bits, so one set by mistake fails the comparison too.
mode_t modeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// Looks at closeKey() alone: a key that createKey() refused goes on through the write and comes
// out as false here, which the tests of refused saves rely on.
bool saveNumber(KeyName name, const char* value, std::uint32_t number) {
  Key key = createKey(name);
  writeNumber(key, value, number);
  return closeKey(key);
}

TEST_F(StoreTest, KeyFilesFollowTheEnvironmentAtEachCall) {
  EXPECT_EQ(keyFile(KeyName::Current), config_ + "/Vemlor/Halvic32.conf");
  EXPECT_EQ(keyFile(KeyName::Older), config_ + "/Halvic32.conf");
  ::setenv("XDG_CONFIG_HOME", (root_ + "/elsewhere").c_str(), 1);
  EXPECT_EQ(keyFile(KeyName::Older), root_ + "/elsewhere/Halvic32.conf");
  // Unset, empty or relative: the home's .config.
  for (const char* value : {static_cast<const char*>(nullptr), "", "relative/config"}) {
    // setenv() takes no null pointer, so the null entry stands for the variable not being set at
    // all.
    if (value != nullptr) {
      ::setenv("XDG_CONFIG_HOME", value, 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
    EXPECT_EQ(keyFile(KeyName::Current), root_ + "/.config/Vemlor/Halvic32.conf")
        << (value ? value : "(unset)");
  }
}

TEST_F(StoreTest, NumbersAreDecimalThirtyTwoBitValues) {
  struct Case {
    const char* line;
    std::optional<std::uint32_t> expected;
  };
  // The range taken joins the signed and the unsigned one, -2147483648 to 4294967295, and a
  // negative number is kept modulo 2^32: -1 becomes 4294967295. One step past either end is
  // refused, not wrapped. Blanks around a bare value are dropped, but inside quotes they belong to
  // it, so " 42" is no number.
  const Case cases[] = {
      {"n=103", 103},
      {"n=0", 0},
      {"n = 7 ", 7},
      {"n=4294967295", 4294967295u},
      {"n=-1", 4294967295u},
      {"n=-2147483648", 2147483648u},
      {"n=\"42\"", 42},
      {"n=@ByteArray(42)", 42},
      {"n=4294967296", std::nullopt},
      {"n=-2147483649", std::nullopt},
      {"n=99999999999999999999999", std::nullopt},
      {"n=abc", std::nullopt},
      {"n=", std::nullopt},
      {"n=0x67", std::nullopt},
      {"n=+5", std::nullopt},
      {"n=3.0", std::nullopt},
      {"n=\" 42\"", std::nullopt},
      {"n=1,2", std::nullopt},  // a list
      {"n=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x3)", std::nullopt},
      {"n=@Rect(1 2 3 4)", std::nullopt},
      {"other=5", std::nullopt},
  };
  for (const Case& c : cases) {
    put(older(), general(c.line));
    const Key key = openKey(KeyName::Older);
    ASSERT_TRUE(key.isOpen()) << c.line;
    // No case expects 12345, so a refused read that still wrote to its output shows up below.
    std::uint32_t value = 12345;
    EXPECT_EQ(readNumber(key, "n", value), c.expected.has_value()) << c.line;
    EXPECT_EQ(value, c.expected.value_or(12345)) << c.line;
  }
}

TEST_F(StoreTest, TextsMustFitTheirRoomWithATerminator) {
  struct Case {
    const char* line;
    std::optional<std::string> expected;
  };
  // The room of 8 counts the terminator: "1234567" needs 7 + 1 and fits, "12345678" needs 9 and is
  // refused. A stored zero byte ends the text before it is measured, so "1234567\0" fits as well
  // and "ab\0cd" gives "ab".
  const Case cases[] = {
      {"s=1234567", "1234567"},
      {"s=12345678", std::nullopt},
      {"s=@ByteArray(1234567\\0)", "1234567"},  // stored with its terminator
      {"s=@ByteArray(12345678\\0)", std::nullopt},
      {"s=@ByteArray(ab\\0cd)", "ab"},
      {"s=", ""},
      {"s=103", "103"},
      {"s=a,b", std::nullopt},
      {"s=@Rect(1 2 3 4)", std::nullopt},
      {"other=x", std::nullopt},
  };
  for (const Case& c : cases) {
    put(older(), general(c.line));
    const Key key = openKey(KeyName::Older);
    ASSERT_TRUE(key.isOpen()) << c.line;
    std::string value = "untouched";
    EXPECT_EQ(readString(key, "s", 8, value), c.expected.has_value()) << c.line;
    EXPECT_EQ(value, c.expected.value_or("untouched")) << c.line;
  }
}

// Texts that stress the INI form: quoting, escapes, "@" forms, groups, bytes that are not UTF-8.
std::vector<std::string> awkwardTexts() {
  // A hex escape in C++ takes in every hex digit after it, so the control byte's literal ends
  // before "abc" and a new one begins. No text here holds a zero byte; reading stops at one, and
  // the round trip would fail.
  return {
      "",
      "/home/jana/dopisy/*.txt",
      "  leading and trailing  ",
      "trailing only ",
      " ",
      "\"quoted\" and \"",
      "a=b;c#d",
      "back\\slash\\",
      "comma, then more",
      "Příliš žluťoučký kůň úpěl ďábelské ódy",
      "@at",
      "@@",
      "@ByteArray(not bytes)",
      "@Variant(nor a variant)",
      "tab\tnew\nline\rreturn",
      std::string("\x01" "abc\x7f" "f", 6),  // control bytes before hex digits
      "\xff\xfe latin-1 caf\xe9",
      "cut \xc3",
      "\xff bytes, quoted; \"=\" ) (",
      " \xff ",
      "[General]\nincode=1\n[Other]",
      "; comment",
      "%General",
      std::string(4095, 'x'),
  };
}

TEST_F(StoreTest, WrittenTextsReadBackByteForByte) {
  const std::vector<std::string> texts = awkwardTexts();
  {
    // The scope ends this key before the file is opened again, so the values below come from the
    // disk.
    Key key = createKey(KeyName::Current);
    ASSERT_TRUE(key.isOpen());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      EXPECT_TRUE(writeString(key, ("v" + std::to_string(i)).c_str(), texts[i]));
    }
    ASSERT_TRUE(closeKey(key));
  }
  const Key key = openKey(KeyName::Current);
  ASSERT_TRUE(key.isOpen());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::string value;
    // 8192 leaves room for the longest text, 4095 bytes and its terminator, so a failure here is
    // never for want of room.
    EXPECT_TRUE(readString(key, ("v" + std::to_string(i)).c_str(), 8192, value)) << i;
    EXPECT_EQ(value, texts[i]) << i;
  }
}

// For names and paths that are UTF-8; other bytes would turn into replacement characters. Values
// go through qtValue() instead.
QString qtString(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// What QSettings holds for a text: a string when it is UTF-8, bytes otherwise.
QVariant qtValue(const std::string& text) {
  const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
  // fromUtf8() puts U+FFFD for what it cannot decode, so a text that is not UTF-8 comes back
  // changed: the byte E9 returns as EF BF BD. Such a text is handed over as bytes.
  if (QString::fromUtf8(bytes).toUtf8() == bytes) return QString::fromUtf8(bytes);
  return bytes;
}

// The bytes of a value QSettings read, or nothing for a missing value or one of another type.
std::optional<std::string> bytesOf(const QVariant& value) {
  QByteArray bytes;
  if (value.typeId() == QMetaType::QByteArray) {
    bytes = value.toByteArray();
  } else if (value.typeId() == QMetaType::QString) {
    bytes = value.toString().toUtf8();
  } else {
    // A list, as "a,b" reads, or a rectangle ends here, to be matched by a readString() that
    // refuses.
    return std::nullopt;
  }
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

TEST_F(StoreTest, AKeyFileIsTheFileQSettingsWritesAndReads) {
  const std::vector<std::string> texts = awkwardTexts();
  const std::string qtFile = root_ + "/qt.conf";
  {
    Key key = createKey(KeyName::Current);
    QSettings qt(qtString(qtFile), QSettings::IniFormat);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::string name = "v" + std::to_string(i);
      writeString(key, name.c_str(), texts[i]);
      qt.setValue(qtString(name), qtValue(texts[i]));
    }
    writeNumber(key, "n", 4294967295u);
    qt.setValue("n", 4294967295u);
    ASSERT_TRUE(closeKey(key));
    // QSettings holds its changes in memory for a while; without the sync the file might not be
    // there to compare.
    qt.sync();
    ASSERT_EQ(qt.status(), QSettings::NoError);
  }
  // Comparing bytes holds the group line, the order of the values and each escape to QSettings'
  // form, not just the values' meaning.
  EXPECT_EQ(contentOf(current()), contentOf(qtFile));
  const QSettings qt(qtString(current()), QSettings::IniFormat);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(bytesOf(qt.value(qtString("v" + std::to_string(i)))), texts[i]) << i;
  }
}

TEST_F(StoreTest, HandWrittenFilesReadAsQSettingsReadsThem) {
  // No expected answers stand here: QSettings gives them at run time, so a new case needs just its
  // line. Each is put below a "[General]" line, and one that opens a group of its own moves "s"
  // out of it.
  const std::string lines[] = {
      "s=plain",
      "s = spaced out  \t ",
      "s=\"  quoted  \"  ",
      "s=\"a\" \"b\"",
      "s=a\"b\"c",
      "s=tail  \\",
      "s=esc\\x41\\101\\n\\q\\x",
      "s=\\x00e9\\x10000",
      "s=a;comment",
      "s=\"a;b\"",
      "s=a,b",
      "s=\"a,b\"",
      "s=\"a\",",
      "s=@@x",
      "s=@x",
      "s=@ByteArray(\\xff\\0z)",
      "s=@ByteArray(caf\xc3\xa9 \xe2\x82\xac)",
      "s=@String(a\\0b)",
      "s=@Rect(1 2 3 4)",
      "s=@Invalid()",
      "s=\"multi\nline\"",
      "s=contin\\\nued",
      "s=crlf\r\nt=x",
      "%73=escaped name",
      "S=upper case",
      "s=first\ns=second",
      "; s=comment",
      "  ;s=comment",
      "s",
      "s=caf\xc3\xa9",
      "s=\\\xc3\xa9 \\\xe2\x82\xac",
      "s=@ByteArray(\\\xc3\xa9)",
      "[general]\ns=lower-case group",
      "[ General ]\ns=spaced group",
      "[Other]\ns=elsewhere",
      "[%General]\ns=not general",
      "[General\ns=unclosed group",
      "s==x",
      "s=\\\"q\\\"",
      "s=\"unclosed",
      "a\\s=sub-key",
      "s=\"\"",
      "s=",
  };
  for (std::size_t i = 0; i < std::size(lines); ++i) {
    const std::string content = "[General]\n" + lines[i] + "\n";
    // A file of its own for QSettings each time, past its cache of parsed files.
    const std::string qtFile = root_ + "/hand" + std::to_string(i) + ".conf";
    put(qtFile, content);
    put(older(), content);
    const QSettings qt(qtString(qtFile), QSettings::IniFormat);
    // QSettings finds a name without a group in [General], the group the store's own values stand
    // in.
    std::optional<std::string> expected = bytesOf(qt.value("s"));
    if (expected) expected = std::string(expected->c_str());  // read up to a zero byte
    const Key key = openKey(KeyName::Older);
    std::string value;
    const bool read = readString(key, "s", 4096, value);
    // A refusal counts as nothing, the same as a missing value or one of another type on the
    // QSettings side. Success with an empty text stays distinct from it.
    EXPECT_EQ(read ? std::optional<std::string>(value) : std::nullopt, expected) << lines[i];
  }
}

TEST_F(StoreTest, OnlyAnExistingRegularFileIsAKey) {
  EXPECT_FALSE(openKey(KeyName::Current).isOpen());
  EXPECT_FALSE(deleteKey(KeyName::Current));
  fs::create_directories(current());  // a folder in the key's place
  ASSERT_EQ(::mkfifo(older().c_str(), 0600), 0);
  for (KeyName name : {KeyName::Current, KeyName::Older}) {
    EXPECT_FALSE(openKey(name).isOpen());  // the FIFO must not hold this up
    EXPECT_FALSE(createKey(name).isOpen());
  }
  EXPECT_FALSE(deleteKey(KeyName::Current));
  EXPECT_TRUE(fs::is_directory(current()));
  // Deleting asks less than opening: the FIFO that could not be opened as a key is removed, while
  // the folder stays.
  EXPECT_TRUE(deleteKey(KeyName::Older));
  EXPECT_FALSE(exists(older()));
}

TEST_F(StoreTest, AConfigurationFolderNameNeedNotBeUtf8) {
  // The byte FF occurs in no UTF-8 text, so a path that passed through a QString on its way would
  // name another folder.
  const std::string folder = root_ + "/conf\xff";
  ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  ASSERT_TRUE(saveNumber(KeyName::Older, "n", 6));
  EXPECT_EQ(contentOf(folder + "/Halvic32.conf"), general("n=6"));
  const Key key = openKey(KeyName::Older);
  std::uint32_t value = 0;
  EXPECT_TRUE(readNumber(key, "n", value) && value == 6);
}

TEST_F(StoreTest, ASaveHoldsExactlyTheValuesSet) {
  // All of this must be gone after the save, the other group too: a save replaces the file and
  // does not merge into it.
  put(current(), "[General]\nextra=old\nincode=999\n\n[Other]\nx=1\n");
  ASSERT_TRUE(saveNumber(KeyName::Current, "incode", 103));
  EXPECT_EQ(contentOf(current()), "[General]\nincode=103\n");
  Key key = createKey(KeyName::Current);
  // A name with a slash or a blank, or an empty one, is refused at the write itself, without
  // waiting for closeKey().
  EXPECT_FALSE(writeNumber(key, "a/b", 1));
  EXPECT_FALSE(writeString(key, "", "x"));
  EXPECT_FALSE(writeString(key, "a b", "x"));
}

// Too large to be read, and so kept: a save does not write over it, and says why.
TEST_F(StoreTest, AnOversizedFileHasNoValuesToReadAndIsNotWrittenOver) {
  put(current(), general("extra=junk"));
  const std::uint64_t huge = 2 * 1024 * 1024 * 1024ULL;
  // Growing the file leaves its first line in place, so a reader that took just the beginning
  // would find "extra" and fail the test. The size, 2147483648, is also one more than a signed
  // 32-bit number holds.
  fs::resize_file(current(), huge);
  {
    const Key key = openKey(KeyName::Current);
    // An open key tells that a regular file is there, not that its values can be read.
    ASSERT_TRUE(key.isOpen());
    std::string value;
    EXPECT_FALSE(readString(key, "extra", 100, value));
  }
  Refusal refusal = Refusal::None;
  EXPECT_FALSE(createKey(KeyName::Current, &refusal).isOpen());
  EXPECT_EQ(refusal, Refusal::TooLarge);
  EXPECT_FALSE(saveNumber(KeyName::Current, "incode", 103));
  EXPECT_EQ(fs::file_size(current()), huge);
  EXPECT_EQ(namesIn(config_ + "/Vemlor"), std::vector<std::string>{"Halvic32.conf"});
}

TEST_F(StoreTest, ASaveNeverWritesAFileTooLargeToReadBack) {
  // "[General]\n", "s=", the value as written, "\n": 13 bytes beside a plain value; a byte
  // that is not UTF-8 is written as four.
  const std::size_t most = kMaxKeyFileSize - 13;
  struct Case {
    std::string value;
    bool fits;
  };
  // The 12 is "@ByteArray(" with its 11 bytes and the closing ")". Each E8 then takes four bytes
  // in the file, so the division gives the most that fit, and one more passes the limit even when
  // up to three bytes were left over.
  const Case cases[] = {
      {std::string(most, 'x'), true},
      {std::string(most + 1, 'x'), false},
      {std::string((most - 12) / 4, '\xe8'), true},  // "@ByteArray(" and ")" around it
      {std::string((most - 12) / 4 + 1, '\xe8'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.size());
    put(current(), general("s=old"));
    Key key = createKey(KeyName::Current);
    // The write takes even a value that is too long; the refusal comes from closeKey().
    ASSERT_TRUE(writeString(key, "s", c.value));
    EXPECT_EQ(closeKey(key), c.fits);
    const Key read = openKey(KeyName::Current);
    std::string value;
    // SIZE_MAX lifts the limit on room. A check that added one to it for the terminator would wrap
    // to zero and refuse everything.
    ASSERT_TRUE(readString(read, "s", SIZE_MAX, value));
    EXPECT_EQ(value, c.fits ? c.value : "old");
    EXPECT_EQ(namesIn(config_ + "/Vemlor"), std::vector<std::string>{"Halvic32.conf"});
  }
}

TEST_F(StoreTest, SavingMakesAPrivateFileAndKeepsTheModeItFinds) {
  ASSERT_TRUE(saveNumber(KeyName::Current, "incode", 103));
  EXPECT_EQ(modeOf(config_ + "/Vemlor"), 0700u);
  EXPECT_EQ(modeOf(current()), 0600u);
  // Differs from the 0600 a new file gets, so a save that put a fresh file in place without
  // carrying the mode over would be noticed.
  ASSERT_EQ(::chmod(current().c_str(), 0640), 0);
  ASSERT_TRUE(saveNumber(KeyName::Current, "incode", 104));
  EXPECT_EQ(modeOf(current()), 0640u);
  EXPECT_EQ(namesIn(config_ + "/Vemlor"), std::vector<std::string>{"Halvic32.conf"});
}

TEST_F(StoreTest, SavingThroughALinkWritesItsTarget) {
  const std::string target = root_ + "/dotfiles/Halvic32.conf";
  put(target, general("radio=2"));
  fs::create_symlink(target, older());
  ASSERT_TRUE(saveNumber(KeyName::Older, "incode", 104));
  // A new file renamed over the link's own name would replace the link and leave the target with
  // its old value.
  EXPECT_TRUE(fs::is_symlink(older()));
  EXPECT_EQ(contentOf(target), "[General]\nincode=104\n");
}

// What stands in the key file's place is written over only when it is, or links to, a regular
// file of the user's own; anything else is left as it is and the save is refused, saying so.
TEST_F(StoreTest, OnlyARegularFileOfTheUsersOwnIsWrittenThroughALink) {
  const std::string foreign = root_ + "/foreign.conf";
  put(foreign, general("radio=2"));
  // Not the user's: as root a file given away, otherwise one of the system's.
  std::string notOurs = foreign;
  // Just root may give a file away, and root's own files would pass as the user's, so the two
  // cases need different files.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  } else {
    notOurs = "/etc/passwd";
  }
  fs::create_directories(root_ + "/a-folder");
  struct Case {
    const char* name;
    std::string target;
  };
  const Case cases[] = {
      {"dangling", root_ + "/nothing-here.conf"},
      {"to a folder", root_ + "/a-folder"},
      {"to a file not the user's", notOurs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the link of the round before, not what it points to. The folder is made next because
    // the first round finds none.
    fs::remove(current());
    fs::create_directories(config_ + "/Vemlor");
    fs::create_symlink(c.target, current());
    // Stays empty for the dangling link and the folder, which have no content to compare; the
    // check below is then skipped.
    const auto before = fs::exists(c.target) && fs::is_regular_file(c.target)
                            ? contentOf(c.target)
                            : std::string();
    Refusal refusal = Refusal::None;
    EXPECT_FALSE(createKey(KeyName::Current, &refusal).isOpen());
    EXPECT_EQ(refusal, Refusal::NotOwn);
    EXPECT_FALSE(saveNumber(KeyName::Current, "incode", 103));
    EXPECT_TRUE(fs::is_symlink(current()));
    EXPECT_EQ(fs::read_symlink(current()), c.target);
    if (!before.empty()) {
      EXPECT_EQ(contentOf(c.target), before);
    }
    // Matters for the folder: a save that followed the link and left a file inside would make it
    // non-empty.
    EXPECT_FALSE(fs::exists(c.target) && fs::is_directory(c.target) && !fs::is_empty(c.target));
  }
  // A plain file in the key's place that is not the user's is refused the same way.
  if (::geteuid() == 0) {
    // The last round's link has to go first, or writing to this name would reach the file it
    // points to.
    fs::remove(current());
    put(current(), general("radio=3"));
    ASSERT_EQ(::chown(current().c_str(), 65534, 65534), 0);
    Refusal refusal = Refusal::None;
    EXPECT_FALSE(createKey(KeyName::Current, &refusal).isOpen());
    EXPECT_EQ(refusal, Refusal::NotOwn);
    EXPECT_EQ(contentOf(current()), general("radio=3"));
  }
}

// Holds the file size limit low, as a full disk would, for as long as it lives.
class FileSizeLimit {
 public:
  // Lowers the soft limit and leaves the hard one, so the destructor can raise it again without
  // privileges. The signal is ignored before the limit falls, since SIGXFSZ ends the process by
  // default; ignored, it lets the write fail with an error instead. The limit holds for the whole
  // process, so an object should live just around the call under test.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = bytes;
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &low);
  }
  // Goes back in the reverse order: the limit is lifted while the signal is still ignored.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit saved_{};
  void (*oldHandler_)(int) = nullptr;
};

TEST_F(StoreTest, ASaveThatRunsOutOfRoomLeavesTheOldFileWhole) {
  put(current(), "[General]\nincode=103\ninsoubor=/home/jana/dopisy/*.txt\n");
  const std::string before = contentOf(current());
  bool saved = true;
  {
    Key key = createKey(KeyName::Current);
    ASSERT_TRUE(key.isOpen());
    writeString(key, "insoubor", std::string(3000, 'x'));
    // Set after the key is filled and gone at the end of the scope, so it covers closeKey() and
    // not the checks, whose own output it could cut. The 3000-byte value cannot fit in 1000 bytes,
    // so the save has to fail.
    const FileSizeLimit limit(1000);
    saved = closeKey(key);
  }
  EXPECT_FALSE(saved);
  EXPECT_EQ(contentOf(current()), before);
  EXPECT_EQ(namesIn(config_ + "/Vemlor"), std::vector<std::string>{"Halvic32.conf"});
}

TEST_F(StoreTest, ASaveKilledAtAnyMomentLeavesOneWholeVersion) {
  // Each version repeats one letter, so a file cut short or mixed from both equals neither.
  const std::string versions[] = {std::string(3000, 'a'), std::string(3000, 'b')};
  auto save = [](const std::string& path) {
    Key key = createKey(KeyName::Current);
    writeString(key, "insoubor", path);
    writeNumber(key, "incode", 103);
    return closeKey(key);
  };
  ASSERT_TRUE(save(versions[0]));
  // The fixed seed repeats the same waits in each run, 5000 to 24999 microseconds, though where
  // the kill lands in a save still varies.
  std::mt19937 random(11);
  std::set<std::string> seen;
  for (int round = 0; round < 20; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The loop has no end, so the child never returns into the test framework; the kill is its
      // way out. It starts with versions[1], as the file holds versions[0] before the first round.
      for (unsigned i = 1;; ++i) save(versions[i % 2]);
    }
    ::usleep(5000 + random() % 20000);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The child has been waited for by now, so nothing writes to the file while it is read.
    const Key key = openKey(KeyName::Current);
    ASSERT_TRUE(key.isOpen());
    std::string path;
    std::uint32_t incode = 0;
    ASSERT_TRUE(readString(key, "insoubor", 8192, path)) << round;
    EXPECT_TRUE(path == versions[0] || path == versions[1]) << round;
    EXPECT_TRUE(readNumber(key, "incode", incode) && incode == 103) << round;
    seen.insert(path);
  }
  EXPECT_EQ(seen.size(), 2u);  // the child did save, again and again
}

}  // namespace
}  // namespace halvic::store
