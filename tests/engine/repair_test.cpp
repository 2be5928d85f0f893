#include "engine/repair.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/codepages.h"
#include "tests/engine/czech_sample.h"
#include "text/utf8.h"

namespace halvic {
namespace {

const std::vector<std::string> kSentences = {
    "příliš žluťoučký kůň",
    "Příliš žluťoučký kůň úpěl ďábelské ódy.",
    "Kŕdeľ šťastných ďatľov učí pri ústí Váhu mĺkveho koňa obhrýzať kôru a žrať čerstvé mäso.",
    "Ve čtvrtek ráno jsme vyjeli z Brna do Ostravy, kde nás čekala schůze výboru.\n"
    "Řešili jsme rozpočet na příští rok a také opravu střechy školní budovy.\n"
    "Úterní porada se přesouvá na středu; ČÍSLO účtu zůstává stejné.\n",
};

// The bytes in a code page, each character looked up there.
std::string encodeIn(const std::string& text, const CodePage& page) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    i += utf8::decode(std::string_view(text).substr(i), c);
    int byte = -1;
    for (int b = 0; b < 256; ++b)
      if (page[b] == c) byte = b;
    EXPECT_GE(byte, 0) << "not in the code page: U+" << std::hex << static_cast<unsigned>(c);
    out.push_back(static_cast<char>(byte));
  }
  return out;
}

// Bytes read through a code page and written out as UTF-8.
std::string readThrough(const std::string& bytes, const CodePage& page) {
  std::string out;
  for (unsigned char b : bytes) utf8::append(out, page[b]);
  return out;
}

CodePage westernPage(bool windows) {
  CodePage page{};
  for (int b = 0; b < 256; ++b) page[b] = static_cast<char16_t>(b);
  if (windows) {
    page[0x80] = 0x20AC, page[0x8A] = 0x0160, page[0x8E] = 0x017D, page[0x9A] = 0x0161;
    page[0x9E] = 0x017E, page[0x99] = 0x2122, page[0x9D] = 0x009D, page[0x84] = 0x201E;
    page[0x82] = 0x201A, page[0x83] = 0x0192, page[0x85] = 0x2026, page[0x86] = 0x2020;
    page[0x87] = 0x2021, page[0x88] = 0x02C6, page[0x89] = 0x2030, page[0x8B] = 0x2039;
    page[0x8C] = 0x0152, page[0x91] = 0x2018, page[0x92] = 0x2019, page[0x93] = 0x201C;
    page[0x94] = 0x201D, page[0x95] = 0x2022, page[0x96] = 0x2013, page[0x97] = 0x2014;
    page[0x98] = 0x02DC, page[0x9B] = 0x203A, page[0x9C] = 0x0153, page[0x9F] = 0x0178;
  }
  return page;
}

TEST(Repair, KnownFormsOfBrokenText) {
  const std::string broken = "pĹ™Ă­liĹˇ ĹľluĹĄouÄŤkĂ˝";
  const Breakage b = findBreakage(broken);
  ASSERT_TRUE(b.broken);
  EXPECT_EQ(breakageName(b), "utf-8 read as cp1250");
  EXPECT_EQ(repairBroken(broken, b), "příliš žluťoučký");
  const std::string dos = readThrough(encodeIn("příliš žluťoučký kůň", kCodePages[kPcLatin2]),
                                      kCodePages[kWindows1250]);
  EXPECT_EQ(dos, "pýˇliç §luśouźkě k…ĺ");
  const Breakage d = findBreakage(dos);
  ASSERT_TRUE(d.broken);
  EXPECT_EQ(breakageName(d), "cp852 read as cp1250");
  // Short, its only changed letters Slovak ones in a Czech text.
  const std::string latin2 = "moľnost mít uľivatelské rozhraní ve zvoleném jazyce.";
  const Breakage l = findBreakage(latin2);
  ASSERT_TRUE(l.broken);
  EXPECT_EQ(breakageName(l), "iso-8859-2 read as cp1250");
  EXPECT_EQ(readThrough(repairBroken(latin2, l), kCodePages[kIsoLatin2]),
            "možnost mít uživatelské rozhraní ve zvoleném jazyce.");
}

TEST(Repair, EveryWayOfBreakingIsUndoneExactly) {
  std::vector<std::pair<std::string, CodePage>> pages;
  for (int e = 0; e < kSingleByteInputCount; ++e)
    pages.emplace_back(kRepairTableNames[e], kCodePages[e]);
  pages.emplace_back("windows-1252", westernPage(true));
  pages.emplace_back("iso-8859-1", westernPage(false));
  for (const std::string& sentence : kSentences) {
    for (std::size_t t = 0; t < pages.size(); ++t) {
      const std::string broken = readThrough(sentence, pages[t].second);
      const Breakage b = findBreakage(broken);
      // Windows 1252 and ISO 8859-1 read the Czech letters' bytes alike but for a few.
      const bool western = t >= kSingleByteInputCount;
      ASSERT_TRUE(b.broken) << pages[t].first << ": " << sentence;
      EXPECT_EQ(b.original, kUtf8);
      if (!western) {
        EXPECT_EQ(b.readAs, static_cast<int>(t)) << sentence;
      }
      EXPECT_EQ(repairBroken(broken, b), sentence) << pages[t].first;
    }
    for (Encoding original = 0; original < kSingleByteInputCount; ++original)
      for (Encoding readAs = 0; readAs < kSingleByteInputCount; ++readAs) {
        const std::string bytes = encodeIn(sentence, kCodePages[original]);
        const std::string broken = readThrough(bytes, kCodePages[readAs]);
        if (original == readAs || broken == sentence) continue;
        const Breakage b = findBreakage(broken);
        const std::string way = std::string(kRepairTableNames[original]) + " read as " +
                                kRepairTableNames[readAs] + ": " + sentence;
        ASSERT_TRUE(b.broken) << way;
        // What it is taken for must give back the same text.
        EXPECT_EQ(readThrough(repairBroken(broken, b), kCodePages[b.original]), sentence) << way;
      }
  }
}

TEST(Repair, CleanTextsStayClean) {
  for (const char* clean : {
           "Příliš žluťoučký kůň úpěl ďábelské ódy.",
           "Müller und Söhne aßen Brötchen; Grüße aus Köln.",
           "Déjà vu : l'été à Montréal, café crème et crêpes.",
           "Zażółć gęślą jaźń, łódź płynie.",
           "Árvíztűrő tükörfúrógép, gyönyörű időjárás.",
           "© 2024 Firma s.r.o., cena 25 € za kus, teplota 20 °C, ½ litru.",
           "Â la carte; Ã in a name; Â© stands as written",
           "Die Straße ist naß. Ça va? Ñandú, Øresund, Þórr.",
           sample::kCzechText.data(),
           "Cena: 100 Kč, sleva ½, teplota −5 °C, „uvozovky“ a ‚jednoduché‘ – pomlčka…",
           // Other languages' letters and quotes, which another code page reads as Czech ones.
           "asignarles una «extensión» propia, en este caso",
           "Par défaut « true », mais automatiquement désactivé",
           "entsprechend anzupassen, außer",
           "Zukünftige Versionen könnten neue Zeilentypen",
           "när en särskild fil används",
           "ta opcja wskaże jakiego",
           "caractere literal de espaço em branco (ex. espaço)",
           "ait /var/spool/mail içindeki dosya kontrol edilir",
           "näyttää neljä tietoa, joita voidaan muuttaa",
           // Words a misread of a letter or two would make Czech, in sentences that are not.
           "éditeur de texte",
           "und eine unkomprimierte Version der selben Handbuchseite nebeneinander existieren. "
           "Alle außer der jüngsten werden ignoriert.",
           "Jest rozpowszechniany pod wersją 2 Powszechnej Publicznej Licencji GNU.",
           "catman opisują hierarchie stron",
           "Si ces tests échouent (si vous avez par exemple certains",
           // Slovak, whose ľ and č misreads would make Czech letters.
           "keď zmeníte akýkoľvek ovládací prvok formulára, ktorý je viazaný na akékoľvek",
           "Nič nebolo vybrané.",
       }) {
    const Breakage b = findBreakage(clean);
    EXPECT_FALSE(b.broken) << clean << " taken for " << breakageName(b);
    EXPECT_FALSE(b.partly) << clean;
  }
}

// UTF-8 read as Windows 1250 and cut inside a character's bytes cannot be undone so; that it
// reads better as DOS text gone into box lines must not make it broken the other way.
TEST(Repair, TextCutInsideABrokenCharacterIsNotUndoneAnotherWay) {
  const std::string cut = "PĹ™Ă­liĹˇ ĹľluĹĄouÄŤkĂ˝ kĹŻĹ";
  const Breakage b = findBreakage(cut);
  EXPECT_FALSE(b.broken) << breakageName(b);
}

TEST(Repair, PartlyBrokenTextIsToldNotRepaired) {
  const std::string clean = "Příliš žluťoučký kůň úpěl ďábelské ódy.\n";
  const std::string broken = readThrough(kSentences[3], kCodePages[kWindows1250]);
  const Breakage b = findBreakage(clean + clean + broken);
  EXPECT_FALSE(b.broken);
  ASSERT_TRUE(b.partly);
  // The first broken character: "Ve" then " ÄŤ", the bytes of č read one by one.
  EXPECT_EQ(b.partlyFrom, 2 * clean.size() + 3);
}

}  // namespace
}  // namespace halvic
