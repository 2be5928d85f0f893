#include <gtest/gtest.h>

#include "jobs/converter.h"

namespace halvic {
namespace {

struct SplitCase {
  const char* text;
  const char* directory;
  const char* pattern;
};

class SplitSourceText : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitSourceText, GivesDirectoryAndPattern) {
  const SplitCase& c = GetParam();
  const SourceSplit split = splitSourceText(c.text);
  EXPECT_EQ(split.directory, c.directory) << "text: " << c.text;
  EXPECT_EQ(split.pattern, c.pattern) << "text: " << c.text;
}

#ifdef _WIN32
// Windows: "\\" and "/" both separate; a directory gets a "\\".
INSTANTIATE_TEST_SUITE_P(
    Texts, SplitSourceText,
    ::testing::Values(
        SplitCase{"c:\\soubory\\*.txt", "c:\\soubory\\", "*.txt"},
        SplitCase{"c:\\soubory", "c:\\soubory\\", "*.*"},
        SplitCase{"c:\\soubory\\", "c:\\soubory\\", "*.*"},
        SplitCase{"c:\\a?c\\soubory", "c:\\a?c\\soubory\\", "*.*"},
        SplitCase{"c:\\soubory\\x.txt", "c:\\soubory\\x.txt\\", "*.*"},
        SplitCase{"d:/mixed\\dir/*.t?t", "d:/mixed\\dir/", "*.t?t"},
        SplitCase{"d:\\mixed/dir", "d:\\mixed/dir\\", "*.*"},
        SplitCase{"\\\\server\\share\\*", "\\\\server\\share\\", "*"},
        SplitCase{"*.txt", ".\\", "*.txt"},
        SplitCase{"data", "data\\", "*.*"},
        SplitCase{"", "", ""}));
#else
INSTANTIATE_TEST_SUITE_P(
    Texts, SplitSourceText,
    ::testing::Values(
        // A wildcard after the last separator makes the rest the pattern.
        SplitCase{"/soubory/*.txt", "/soubory/", "*.txt"},
        SplitCase{"/soubory/dopis?.t*", "/soubory/", "dopis?.t*"},
        SplitCase{"rel/dir/*", "rel/dir/", "*"},
        // With or without a final separator, a directory.
        SplitCase{"/soubory", "/soubory/", "*.*"},
        SplitCase{"/soubory/", "/soubory/", "*.*"},
        // A wildcard only before the last separator is part of the directory.
        SplitCase{"/a?c/soubory", "/a?c/soubory/", "*.*"},
        SplitCase{"/a*c/soubory/", "/a*c/soubory/", "*.*"},
        // A file name without a wildcard is taken as a directory.
        SplitCase{"/soubory/x.txt", "/soubory/x.txt/", "*.*"},
        // The first character counts like any other.
        SplitCase{"/data", "/data/", "*.*"},
        SplitCase{"/*.txt", "/", "*.txt"},
        SplitCase{"/", "/", "*.*"},
        SplitCase{"*.txt", "./", "*.txt"},
        SplitCase{"?", "./", "?"},
        SplitCase{"data", "data/", "*.*"},
        SplitCase{"", "", ""}));
#endif

}  // namespace
}  // namespace halvic
