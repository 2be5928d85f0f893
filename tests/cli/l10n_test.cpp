// halvic-cli's catalogue as the build compiles it: the window's numbered texts come back from it
// byte for byte, and the reader that Windows looks texts up with finds every text and never
// reads past a damaged catalogue.

#include <clocale>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/l10n.h"
#include "cli/progress.h"
#include "resources/resources.h"

namespace halvic::cli {
namespace {

std::vector<unsigned char> czechCatalogue() {
  std::ifstream in(HALVIC_CZECH_CATALOGUE, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string czechOf(const std::vector<unsigned char>& catalogue, const char* english) {
  const Translation t = lookUp(catalogue.data(), catalogue.size(), english);
  return t.text ? std::string(t.text, t.size) : "(none)";
}

TEST(CliCatalogue, NumberedTextsComeBackAsTheWindowHasThem) {
  const std::vector<unsigned char> catalogue = czechCatalogue();
  ASSERT_FALSE(catalogue.empty()) << HALVIC_CZECH_CATALOGUE;
  int printed = 0;
  for (int number = 0; number < 100; ++number) {
    const auto name = static_cast<res::Text>(number);
    const char* english = englishOf(name);
    if (!english) continue;
    ++printed;
    ASSERT_NE(res::text(number), nullptr) << number;
    EXPECT_EQ(czechOf(catalogue, english), res::text(number)) << number;
  }
  // The job errors' texts are among them.
  for (const JobError code :
       {JobError::SizeUnavailable, JobError::ReadFailed, JobError::WriteFailed,
        JobError::OpenInputFailed, JobError::OpenOutputFailed, JobError::WalkFailed})
    EXPECT_NE(englishOf(*res::textOf(code)), nullptr) << static_cast<int>(code);
  EXPECT_GE(printed, 9);
}

// The plural forms Windows picks by its own rule are the ones the catalogue's header states.
TEST(CliCatalogue, HeaderStatesTheCzechPluralRule) {
  const std::string header = czechOf(czechCatalogue(), "");
  EXPECT_NE(header.find("Plural-Forms: nplurals=3; plural=(n==1) ? 0 : (n>=2 && n<=4) ? 1 : 2;\n"),
            std::string::npos)
      << header;
  EXPECT_NE(header.find("charset=UTF-8"), std::string::npos) << header;
}

TEST(CliCatalogue, ReaderFindsEveryTextAndNoneThatIsNotThere) {
  const std::vector<unsigned char> catalogue = czechCatalogue();
  EXPECT_EQ(czechOf(catalogue, "Could not open the input file!"),
            "Nepodařilo se otevřít vstupní soubor!");
  // A text with plural forms: all three, one after another.
  const char forms[] = "%s soubor\0%s soubory\0%s souborů";
  EXPECT_EQ(czechOf(catalogue, "%s file"), std::string(forms, sizeof forms - 1));
  EXPECT_EQ(czechOf(catalogue, "An error occurred during the conversion!"),
            "Při konverzi nastala chyba!");
  for (const char* absent :
       {"Could not open the input file", "could not open the input file!", "~", " "})
    EXPECT_EQ(czechOf(catalogue, absent), "(none)") << absent;
}

// Every cut and every damaged word of a real catalogue: the reader finds the text or nothing,
// and never reads outside the bytes (the sanitizers' runs hold it to that).
TEST(CliCatalogue, DamagedCatalogueGivesNothingAndIsNeverOverread) {
  const std::vector<unsigned char> whole = czechCatalogue();
  ASSERT_GT(whole.size(), 28u);
  const char* key = "Could not open the output file!";
  for (std::size_t size = 0; size < whole.size(); ++size) {
    // Exactly `size` bytes on the heap, so that a read past them is seen.
    std::vector<unsigned char> cut(whole.begin(), whole.begin() + static_cast<long>(size));
    cut.shrink_to_fit();
    const Translation t = lookUp(cut.data(), cut.size(), key);
    if (t.text) {
      EXPECT_EQ(std::string(t.text, t.size), "Nepodařilo se otevřít výstupní soubor!");
    }
  }
  for (std::size_t at = 0; at < 28; ++at) {
    std::vector<unsigned char> damaged = whole;
    damaged[at] ^= 0x80;
    lookUp(damaged.data(), damaged.size(), key);
  }
}

// Numbers as the locale writes them, when the locale exists here (the CLI tests make it).
TEST(CliNumbers, StyleFollowsTheLocale) {
  struct Case {
    const char* locale;
    const char* point;
    const char* separator;
  };
  for (const Case& c : {Case{"C", ".", ""}, Case{"cs_CZ.UTF-8", ",", "\u202F"},
                        Case{"sk_SK.UTF-8", ",", "\u202F"}, Case{"en_US.UTF-8", ".", ","}}) {
    SCOPED_TRACE(c.locale);
    const locale_t locale = newlocale(LC_ALL_MASK, c.locale, static_cast<locale_t>(0));
    if (!locale) {
      ADD_FAILURE() << "no locale " << c.locale;
      continue;
    }
    const locale_t before = uselocale(locale);
    const NumberStyle style = localeNumberStyle();
    uselocale(before);
    freelocale(locale);
    EXPECT_EQ(style.decimalPoint, c.point);
    EXPECT_EQ(style.thousandsSeparator, c.separator);
  }
}

}  // namespace
}  // namespace halvic::cli
