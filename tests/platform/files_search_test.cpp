// Directories made and removed, and the listing of a directory's names that match a pattern.

#include "platform/files.h"
#include "tests/platform/files_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/platform/reference_matcher.h"

namespace halvic::files {
namespace {

// Runs the directory functions and the search against a real scratch folder, then the matcher on
// plain strings. SearchTest fills the folder with plain files, links, a FIFO and a subdirectory,
// and its searchAll drives a search from first through next to the end, gathering names and kinds
// for the tests to compare. The matcher is called directly, first with a table of fixed answers
// and then with random pairs that ReferenceMatcher judges as well.
TEST_F(FilesTest, DirectoriesAreCreatedOneLevelAndRemovedOnlyWhenEmpty) {
  const std::string dir = path("out/");
  EXPECT_EQ(createDirectory(dir.c_str()), DirectoryResult::Created);
  errno = 0;
  EXPECT_EQ(createDirectory(dir.c_str()), DirectoryResult::AlreadyExists);
  EXPECT_EQ(errno, EEXIST);
  errno = 0;
  EXPECT_EQ(createDirectory(path("a/b/").c_str()), DirectoryResult::Failed);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(fs::exists(path("a")));

  put("out/file", "x");
  EXPECT_FALSE(removeDirectory(dir.c_str()));
  EXPECT_EQ(contentOf("out/file"), "x");
  fs::remove(path("out/file"));
  EXPECT_TRUE(removeDirectory(dir.c_str()));
  EXPECT_FALSE(fs::exists(dir));
}

class SearchTest : public FilesTest {
 protected:
  // The base has to run first, since path and put build on the root_ it sets.
  void SetUp() override {
    FilesTest::SetUp();
    for (const char* name : {"README", "notes.txt", "Zprava.TXT", "Čaj.txt", "a.b.c"})
      put(name, "x");
    fs::create_directory(path("sub"));
    fs::create_symlink(path("notes.txt"), path("to-file"));
    fs::create_symlink(path("sub"), path("to-dir"));
    // The target is never created, so this link leads nowhere.
    fs::create_symlink(path("missing"), path("broken"));
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    // The search puts the pattern straight after the directory text, so the slash has to be part
    // of it.
    dir_ = root_ + "/";
  }

  // Every entry the search delivers, by name, with its kind.
  std::map<std::string, EntryKind> searchAll(const char* pattern, SearchResult& firstResult) {
    std::map<std::string, EntryKind> found;
    Search search;
    DirectoryEntry entry;
    firstResult = search.first(dir_.c_str(), pattern, entry);
    // The caller reads firstResult to tell a search without matches from one that failed; both
    // return an empty map.
    if (firstResult != SearchResult::Found) return found;
    SearchResult result = SearchResult::Found;
    // first has already filled entry, so the body records it before asking for the next one.
    while (result == SearchResult::Found) {
      // emplace reports false for a name already in the map, so an entry delivered twice fails the
      // test.
      EXPECT_TRUE(found.emplace(entry.name, entry.kind).second) << entry.name;
      result = search.next(entry);
    }
    EXPECT_EQ(result, SearchResult::NoMoreEntries);
    // Asking again past the end has to give the same answer, not an error or a restart.
    EXPECT_EQ(search.next(entry), SearchResult::NoMoreEntries);
    return found;
  }

  std::string dir_;
};

TEST_F(SearchTest, PatternsMatchWithoutRegardToCase) {
  const std::set<std::string> everything = {".",      "..",     "README", "notes.txt",
                                            "Zprava.TXT", "Čaj.txt", "a.b.c", "sub",
                                            "to-file", "to-dir", "broken", "fifo"};
  const std::map<std::string, std::set<std::string>> cases = {
      {"*", everything},
      {"*.*", everything},
      {"*.txt", {"notes.txt", "Zprava.TXT", "Čaj.txt"}},
      {"ČAJ.TXT", {"Čaj.txt"}},
      {"čaj.*", {"Čaj.txt"}},
      {"?aj.txt", {"Čaj.txt"}},
      {"?????.txt", {"notes.txt"}},
      {"readme.*", {"README"}},
      {"?", {"."}},
      {"..", {".."}},
      {"*.b.*", {"a.b.c"}},
      {"to-*", {"to-file", "to-dir"}},
      {"*.", {".", "..", "README", "sub", "to-file", "to-dir", "broken", "fifo"}},
      {"readme.", {"README"}},
  };
  for (const auto& [pattern, expected] : cases) {
    SCOPED_TRACE(pattern);
    SearchResult first;
    std::set<std::string> names;
    for (const auto& [name, kind] : searchAll(pattern.c_str(), first)) names.insert(name);
    EXPECT_EQ(first, SearchResult::Found);
    EXPECT_EQ(names, expected);
  }
}

// A link to a regular file is reported as File, but one to a directory as Other, like the broken
// link and the FIFO.
TEST_F(SearchTest, KindsNeverFollowALinkToADirectory) {
  SearchResult first;
  const auto found = searchAll("*", first);
  const std::map<std::string, EntryKind> expected = {
      {".", EntryKind::Directory},     {"..", EntryKind::Directory},
      {"sub", EntryKind::Directory},   {"notes.txt", EntryKind::File},
      {"to-file", EntryKind::File},    {"to-dir", EntryKind::Other},
      {"broken", EntryKind::Other},    {"fifo", EntryKind::Other},
  };
  for (const auto& [name, kind] : expected) {
    SCOPED_TRACE(name);
    // at() throws for a missing name, so the test stops here with the name in the trace instead.
    ASSERT_TRUE(found.count(name));
    EXPECT_EQ(found.at(name), kind);
  }
}

TEST_F(SearchTest, OutcomesAreKeptApart) {
  // One object serves all the searches below, so first has to work again after a search that
  // matched nothing or failed.
  Search search;
  DirectoryEntry entry;
  errno = 0;
  EXPECT_EQ(search.first(dir_.c_str(), "*.doc", entry), SearchResult::NoMatch);
  errno = 0;
  EXPECT_EQ(search.first(path("missing/").c_str(), "*", entry), SearchResult::Failed);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  // README is a regular file; the slash after it makes the system treat it as a directory and
  // answer ENOTDIR.
  EXPECT_EQ(search.first(path("README/").c_str(), "*", entry), SearchResult::Failed);
  EXPECT_EQ(errno, ENOTDIR);

  Search unopened;
  // Without a first there is nothing to continue, which is a failure and not the end of a list.
  EXPECT_EQ(unopened.next(entry), SearchResult::Failed);

  // An unreadable directory fails too (root reads everything, so only check as a user).
  if (::geteuid() != 0) {
    fs::create_directory(path("locked"));
    fs::permissions(path("locked"), fs::perms::none);
    EXPECT_EQ(search.first(path("locked/").c_str(), "*", entry), SearchResult::Failed);
    EXPECT_EQ(errno, EACCES);
    // Access is given back so that TearDown can remove the directory.
    fs::permissions(path("locked"), fs::perms::owner_all);
  }
}

TEST(MatchesPattern, CharactersAndLettersOfEitherCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // The whole name has to be used up: "a*b*c" rejects "aXbYcZ" because Z is left over. A stray
  // byte counts as one character for "?", yet "\xC3*" does not match "Ã", whose first byte is the
  // same but belongs to a two-byte character. The literals "\xFF" "abc" and "\xC3" "bc" are split
  // because a hex escape would otherwise swallow the letters after it, which are hex digits too.
  const Case cases[] = {
      {"*", "", true},
      {"?", "", false},
      {"??", "č", false},  // one character, two bytes
      {"?", "ř", true},
      {"ŘEŘICHA.TXT", "řeřicha.txt", true},
      {"ľúbosť", "ĽÚBOSŤ", true},
      {"ŮŽASNÉ", "úžasné", false},  // ů and ú are different letters
      {"ÖL?", "öle", true},
      {"straße", "STRASSE", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYcZ", false},
      {"*a", "aaa", true},
      {"*.txt", "txt", false},
      {"*.", "name", true},  // a final "." stands for no extension
      {"*.", "a.txt", false},
      {"*.", "name.", true},
      {"abc.", "ABC", true},
      {"abc.", "abcd", false},
      {"?.", "ab", false},
      {".", "x", false},
      {"*.*.", "ab", false},
      {"notes.*", "notes", true},
      {"*.*", "", true},
      {"*x*.*", "abc", false},
      {"\xFF*", "\xFF" "abc", true},  // bytes that are not UTF-8 still match themselves
      {"?bc", "\xC3" "bc", true},
      {"\xC3*", "Ã", false},
      // Names may hold the wildcard characters themselves; the pattern's are still wildcards.
      {"*", "*", true},
      {"*", "*old", true},
      {"*.*", "*notes.txt", true},
      {"*.*", "*old", true},
      {"*.txt", "*.txt", true},
      {"**", "*", true},
      {"*a", "*a", true},
      {"*a", "a*", false},
      {"a*", "a*", true},
      {"?", "*", true},
      {"*", "?", true},
      {"*.*", "what?", true},
      {"?*", "??", true},
      {"*", "[x]", true},
      {"[*].txt", "[x].txt", true},
      {"[x]", "x", false},  // "[" is an ordinary character, never a set
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matchesPattern(c.pattern, c.name), c.matches)
        << "pattern \"" << c.pattern << "\", name \"" << c.name << "\"";
  }
}

TEST(MatchesPattern, AgreesWithAReferenceOnRandomNamesAndPatterns) {
  using testing::ReferenceMatcher;
  using Text = ReferenceMatcher::Text;
  // Each element is one character held as a string, since "č" and "Č" take two bytes. So few
  // choices make repeats, case pairs and wildcards frequent.
  const Text alphabet = {"a", "A", "b", ".", "*", "?", "[", "č", "Č"};
  // The fixed seed gives the same pairs in each run, so a mismatch can be reproduced.
  std::mt19937 random(20240611);
  auto pick = [&] { return alphabet[random() % alphabet.size()]; };
  auto joined = [](const Text& text) {
    std::string s;
    for (const std::string& c : text) s += c;
    return s;
  };
  int mismatches = 0;
  for (int round = 0; round < 200000; ++round) {
    // Lengths run from 0 to 6, so empty patterns are tried too.
    Text pattern(random() % 7);
    for (std::string& c : pattern) c = pick();
    // Half the names are made from the pattern, so that many of them match.
    Text name;
    if (round % 2 == 0) {
      for (const std::string& c : pattern) {
        // A "*" becomes zero to two random characters, a "?" exactly one, and anything else is
        // copied: "a*." may give "a.", "ab." or "abč.".
        const unsigned times = c == "*" ? random() % 3 : 1;
        for (unsigned k = 0; k < times; ++k) name.push_back(c == "*" || c == "?" ? pick() : c);
      }
      // About a quarter of these names get one character drawn anew, which yields near misses. The
      // empty check comes first because the remainder by a size of zero is undefined.
      if (!name.empty() && random() % 4 == 0) name[random() % name.size()] = pick();
    } else {
      name.resize(random() % 7);
      for (std::string& c : name) c = pick();
    }
    const bool expected = ReferenceMatcher::matches(pattern, name);
    // The counter rises only on a disagreement, and only the first ten are printed, so a broken
    // matcher does not flood the log.
    if (matchesPattern(joined(pattern).c_str(), joined(name).c_str()) != expected &&
        ++mismatches <= 10) {
      ADD_FAILURE() << "pattern \"" << joined(pattern) << "\", name \"" << joined(name)
                    << "\": the reference says " << expected;
    }
  }
  // This reports the full total, including the mismatches that were not printed.
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace halvic::files
