#include "engine/detect.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/codepages.h"
#include "engine/detect_model.h"
#include "engine/detect_readings.h"

namespace halvic {
namespace {

// The code points of a UTF-8 text.
std::u32string codePoints(std::string_view utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (int k = 1; k < len; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out.push_back(cp);
    i += static_cast<std::size_t>(len);
  }
  return out;
}

// The text in a single-byte encoding; every character must be in its code page.
std::string encoded(std::string_view utf8, Encoding e) {
  std::string out;
  for (char32_t cp : codePoints(utf8)) {
    int byte = -1;
    for (int b = 0; b < 256 && byte < 0; ++b)
      if (kCodePages[e][b] == cp) byte = b;
    EXPECT_GE(byte, 0) << "U+" << std::hex << static_cast<unsigned>(cp) << " not in " << e;
    out.push_back(static_cast<char>(byte));
  }
  return out;
}

std::u16string decoded(std::string_view bytes, Encoding e) {
  std::u16string out;
  for (char c : bytes) out.push_back(kCodePages[e][static_cast<unsigned char>(c)]);
  return out;
}

Detection detect(std::string_view bytes) {
  return detectEncoding(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Fed in blocks of `block` bytes, by the scan of `kernel`.
Detection detectInBlocks(std::string_view bytes, std::size_t block, Kernel kernel) {
  Detector d;
  d.kernel = kernel;
  for (std::size_t i = 0; i < bytes.size(); i += block) {
    const std::size_t n = std::min(block, bytes.size() - i);
    detectFeed(d, reinterpret_cast<const std::uint8_t*>(bytes.data() + i), n);
  }
  detectFinish(d);
  return detectResult(d);
}

void expectSame(const Detection& a, const Detection& b) {
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.encoding, b.encoding);
  EXPECT_EQ(a.sameText, b.sameText);
  EXPECT_EQ(a.confidence, b.confidence);
  EXPECT_EQ(a.mixedFrom, b.mixedFrom);
  EXPECT_EQ(a.firstInvalid, b.firstInvalid);
}

// Sentences written for these tests, Czech and Slovak, long and short.
constexpr std::string_view kSentences[] = {
    "Včera večer jsme šli s dědečkem na procházku podél řeky a pozorovali labutě.",
    "Žádný učitel nemůže žákům vysvětlit všechno, co se v životě naučí sami.",
    "Na zahrádce za domem roste třešeň, jabloň a několik keřů rybízu.",
    "Ťukání na dveře ho probudilo uprostřed noci; nikdo tam však nestál.",
    "Ľudia v dedine sa tešili, že konečne príde jar a sneh sa roztopí.",
    "Môj starý otec rozprával, ako v mladosti chodieval pešo do mesta.",
    "Kôň sa pásol na lúke pri potoku a žriebä behalo okolo neho.",
    "Dnes ráno som stretol suseda, ktorý mi povedal, že zajtra bude pršať.",
    "Přijdu zítra večer.",
    "Ďakujem, mám sa dobre.",
    "Kde je nejbližší pošta?",
    "Čaká nás dlhá cesta.",
};

TEST(Detect, EachSingleByteEncodingOfRealSentences) {
  // Right when it is the encoding or reads the bytes as the same text. Every sentence of a
  // line's length is; of the few short ones (a dozen or two letters, little to go on) one
  // reading in twenty may go wrong.
  int shortCases = 0, shortMisses = 0;
  for (std::string_view sentence : kSentences) {
    for (Encoding e = 0; e < kSingleByteInputCount; ++e) {
      SCOPED_TRACE(std::string(sentence) + " in " + kDetectNames[e]);
      const std::string bytes = encoded(sentence, e);
      const Detection r = detect(bytes);
      ASSERT_EQ(r.kind, TextKind::SingleByte);
      EXPECT_GE(r.confidence, 0);
      EXPECT_LE(r.confidence, 100);
      EXPECT_TRUE(r.sameText >> r.encoding & 1);
      const bool right = decoded(bytes, r.encoding) == decoded(bytes, e);
      EXPECT_EQ(right, bool(r.sameText >> e & 1));
      if (sentence.size() > 40) {
        EXPECT_TRUE(right) << "read as " << kDetectNames[r.encoding];
      } else {
        ++shortCases;
        if (!right) {
          ++shortMisses;
          std::printf("short sentence missed: %s in %s, read as %s\n", std::string(sentence).c_str(),
                      kDetectNames[e], kDetectNames[r.encoding]);
        }
      }
    }
  }
  EXPECT_LE(shortMisses * 20, shortCases);
}

TEST(Detect, ByteIdenticalReadingsNameTheExpectedEncodingAndTheOthers) {
  // Only letters Windows 1250 and ISO 8859-2 place alike: both, Windows 1250 named.
  const Detection common = detect(encoded("Dobrý den, máme čas zítra večer.", kIsoLatin2));
  EXPECT_EQ(common.kind, TextKind::SingleByte);
  EXPECT_EQ(common.encoding, kWindows1250);
  EXPECT_EQ(common.sameText, (1 << kWindows1250) | (1 << kIsoLatin2));
  // One š, placed apart, ends that.
  const Detection apart = detect(encoded("Dobrý den, máme čas až zítra večer, šéfe.", kWindows1250));
  EXPECT_EQ(apart.encoding, kWindows1250);
  EXPECT_EQ(apart.sameText, 1 << kWindows1250);
  const Detection iso = detect(encoded("Dobrý den, máme čas až zítra večer, šéfe.", kIsoLatin2));
  EXPECT_EQ(iso.encoding, kIsoLatin2);
  EXPECT_EQ(iso.sameText, 1 << kIsoLatin2);
  // PC - Latin 2 and Kamenický share á, é, í, ó, ú: both, PC - Latin 2 named.
  const Detection dos = detect(encoded("Pán Novák má malé auto a úplně nový dům.", kPcLatin2).substr(0, 28));
  EXPECT_EQ(dos.kind, TextKind::SingleByte);
  EXPECT_EQ(dos.encoding, kPcLatin2);
  EXPECT_EQ(dos.sameText, (1 << kPcLatin2) | (1 << kKamenicky));
}

TEST(Detect, AsciiUtf8EmptyAndBinary) {
  EXPECT_EQ(detect("").kind, TextKind::Empty);
  EXPECT_EQ(detect("Just plain words.\r\n\tAnd a tab.\f").kind, TextKind::Ascii);
  for (std::string_view sentence : kSentences) EXPECT_EQ(detect(sentence).kind, TextKind::Utf8) << sentence;
  EXPECT_EQ(detect("\xEF\xBB\xBF" "abc").kind, TextKind::Utf8);  // a byte-order mark alone

  EXPECT_EQ(detect(std::string("text\0more", 9)).kind, TextKind::Binary);
  EXPECT_EQ(detect(std::string("P\xF8\xED" "li\x9A\0", 7)).kind, TextKind::Binary);
  // Control bytes other than TAB, LF, FF, CR, SUB and ESC: binary above 1 in 64.
  std::string text(63, 'a');
  text.push_back('\x07');
  EXPECT_EQ(detect(text).kind, TextKind::Ascii);
  text[10] = '\x01';
  EXPECT_EQ(detect(text).kind, TextKind::Binary);
  EXPECT_EQ(detect("\x1B[1mbold\x1B[0m and the end\x1A").kind, TextKind::Ascii);
  // A NUL after any amount of text.
  std::string late = encoded(kSentences[0], kWindows1250);
  while (late.size() < 200000) late += late;
  late += std::string(1, '\0');
  EXPECT_EQ(detectInBlocks(late, 4096, Kernel::Best).kind, TextKind::Binary);
}

TEST(Detect, MixedFilesNameTheForeignStretchAndWhereItStarts) {
  const std::string head = std::string(kSentences[0]) + "\n" + std::string(kSentences[4]) + "\n";
  struct Case {
    Encoding encoding;
    std::string_view tail;
    std::size_t firstHigh;  // in the tail
  };
  const Case cases[] = {
      {kWindows1250, "Žádný učitel nemůže žákům vysvětlit všechno.\n", 0},
      {kIsoLatin2, "Ťukání na dveře ho probudilo, nikdo tam však nestál.\n", 0},
      {kPcLatin2, "Na zahrádce za domem roste třešeň a jabloň.\n", 7},
      {kMacintosh, "Ľudia v dedine sa tešili, že príde jar.\n", 0},
      {kKamenicky, "Kde je nejbližší pošta? Přijdu zítra.\n", 13},
      // "ří" in Mac OS Central European is DE 92, valid UTF-8 (a Thaana letter): still the
      // stretch's own, not UTF-8 that it starts after.
      {kMacintosh, "Příliš mnoho.\n", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kDetectNames[c.encoding]);
    const std::string foreign = encoded(c.tail, c.encoding);
    const std::string text = head + foreign + "A zase UTF-8: " + std::string(kSentences[1]);
    const Detection r = detect(text);
    ASSERT_EQ(r.kind, TextKind::Mixed);
    EXPECT_TRUE(r.sameText >> c.encoding & 1);
    EXPECT_EQ(r.mixedFrom, head.size());
    EXPECT_EQ(r.firstInvalid, head.size() + c.firstHigh);
    expectSame(detectInBlocks(text, 5, Kernel::Best), r);
  }
  // One UTF-8 letter on the line before is UTF-8, though the foreign bytes start right after.
  const std::string one = "vypadají\n" + encoded("příliš odlišné", kKamenicky);
  const Detection single = detect(one);
  ASSERT_EQ(single.kind, TextKind::Mixed);
  EXPECT_EQ(single.encoding, kKamenicky);
  EXPECT_EQ(single.mixedFrom, std::string_view("vypadají\n").size());
  // UTF-8 on the line before the first byte that is not: the stretch starts after it.
  const std::string sameLine = "Jméno: " + encoded("Dvořák", kWindows1250) + "\n";
  const Detection line = detect(sameLine);
  ASSERT_EQ(line.kind, TextKind::Mixed);
  EXPECT_EQ(line.mixedFrom, std::string_view("Jmé").size());
  EXPECT_EQ(line.firstInvalid, std::string_view("Jméno: Dvo").size());
  // A sequence cut off by the end of the text.
  const std::string cut = std::string(kSentences[1]) + "\n\xC5";
  const Detection end = detect(cut);
  ASSERT_EQ(end.kind, TextKind::Mixed);
  EXPECT_EQ(end.firstInvalid, cut.size() - 1);
}

// Lines of a stretch that are valid UTF-8 by chance are the stretch's, where the model reads
// them so: Mac OS Central European "Příklad" is P DE 92 klad, a Thaana letter in UTF-8. They
// begin it though bytes that are not UTF-8 come later or never, after a short UTF-8 head and
// after one long enough to be beyond doubt.
TEST(Detect, LinesThatHappenToBeUtf8BeginTheStretchTheyBelongTo) {
  const std::string shortHead = std::string(kSentences[0]) + "\n";
  std::string longHead;
  for (int i = 0; i < 40; ++i) longHead += std::string(kSentences[i % 8]) + "\n";
  const std::string chance = encoded("Příklad: řádky\n", kMacintosh);
  const std::string broken = encoded("Vrátí hodnotu řádku.\n", kMacintosh);
  struct Case {
    std::string head;
    std::string tail;
    std::uint64_t firstInvalid;  // in the tail, or none
  };
  const Case cases[] = {
      {shortHead, chance + broken, chance.size() + 2},
      {longHead, chance + broken, chance.size() + 2},
      {shortHead, chance + "\n" + chance + "ASCII\n", kNoInvalidByte},
      {longHead, chance, kNoInvalidByte},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.head.size() << " + " << c.tail.size());
    const std::string text = c.head + c.tail;
    const Detection r = detect(text);
    ASSERT_EQ(r.kind, TextKind::Mixed);
    EXPECT_EQ(r.encoding, kMacintosh);
    EXPECT_EQ(r.mixedFrom, c.head.size());
    EXPECT_EQ(r.firstInvalid, c.firstInvalid == kNoInvalidByte ? kNoInvalidByte : c.head.size() + c.firstInvalid);
    for (const Kernel kernel : kernelsHere())
      for (std::size_t block : {1, 5, 64, 100})
        expectSame(detectInBlocks(text, block, kernel), r);
  }
  // Real UTF-8 text stays UTF-8, whatever its lines.
  EXPECT_EQ(detect(longHead + "Příklad: řádky\n").kind, TextKind::Utf8);
}

TEST(Detect, SequencesThatHappenToBeUtf8InASingleByteTextAreChance) {
  // In Mac OS Central European, "řá" is DE 87: valid UTF-8 for a Thaana letter.
  const std::string text = encoded("Dobrý hořák", kMacintosh);
  const Detection r = detect(text);
  EXPECT_EQ(r.kind, TextKind::SingleByte);
  EXPECT_EQ(r.encoding, kMacintosh);
  const std::string longer = encoded("Pořádek v řádcích: hořák, řádek, pořád.", kMacintosh);
  EXPECT_EQ(detect(longer).encoding, kMacintosh);
}

TEST(Detect, BlocksOfAnySizeAndThePlainScanGiveTheSameAnswer) {
  // A long text: Windows 1250 with a UTF-8 stretch deep inside, many chunks and blocks long.
  std::string text;
  for (int i = 0; i < 400; ++i) text += encoded(kSentences[i % 8], kWindows1250) + "\r\n";
  text += std::string(kSentences[2]) + "\n";
  for (int i = 0; i < 100; ++i) text += encoded(kSentences[i % 4], kWindows1250) + "\r\n";
  const Detection whole = detect(text);
  EXPECT_EQ(whole.kind, TextKind::Mixed);
  EXPECT_EQ(whole.encoding, kWindows1250);
  for (std::size_t block : {1, 2, 3, 7, 63, 64, 65, 127, 4093, 1 << 20}) {
    SCOPED_TRACE(block);
    expectSame(detectInBlocks(text, block, Kernel::Best), whole);
    expectSame(detectInBlocks(text, block, Kernel::Plain), whole);
  }
  // A reset detector is a fresh one.
  Detector d;
  const std::string other = encoded(kSentences[5], kPcLatin2);
  detectFeed(d, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  detectFinish(d);
  detectReset(d);
  detectFeed(d, reinterpret_cast<const std::uint8_t*>(other.data()), other.size());
  detectFinish(d);
  expectSame(detectResult(d), detect(other));
}

// One detector reset between files, as a job keeps one, answers each as a fresh one: after
// long texts whose counts went on into the totals (the first mostly Windows 1250, which its
// last counts alone would not say), and after short ones of other encodings.
TEST(Detect, AReusedDetectorAnswersEachFileAsAFreshOne) {
  const auto repeated = [](Encoding e, std::size_t size) {
    std::string text;
    for (int i = 0; text.size() < size; ++i) text += encoded(kSentences[i % 8], e) + "\n";
    return text;
  };
  const std::string files[] = {
      repeated(kWindows1250, 600'000) + repeated(kPcLatin2, 200'000),
      repeated(kPcLatin2, 400'000),
      encoded(kSentences[0], kWindows1250),
      encoded(kSentences[1], kPcLatin2),
      std::string(kSentences[2]),
      encoded(kSentences[3], kMacintosh) + std::string(kSentences[4]),
      "ASCII only\n",
      encoded(kSentences[5], kIsoLatin2),
      std::string("\0binary", 7),
      "",
      encoded(kSentences[6], kKamenicky),
  };
  ASSERT_EQ(detect(files[0]).encoding, kWindows1250);
  ASSERT_EQ(detect(files[1]).encoding, kPcLatin2);
  for (const Kernel kernel : kernelsHere()) {
    SCOPED_TRACE(kernelName(kernel));
    Detector d;
    d.kernel = kernel;
    for (const std::string& file : files) {
      SCOPED_TRACE(testing::Message() << file.size() << " bytes");
      detectReset(d);
      detectFeed(d, reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
      detectFinish(d);
      expectSame(detectResult(d), detect(file));
    }
  }
}

TEST(Detect, ALongTextCountsEveryPairWhereSixteenBitsWouldWrap) {
  // Every pair of the sentence 65,536 times over: counted in 16 bits with nothing carried out
  // before they fill, each would come back as none. The long text reads as the short one does.
  const std::string sentence = encoded("Žluťoučký kůň úpěl ďábelské ódy.\n", kWindows1250);
  std::string text;
  text.reserve(sentence.size() << 16);
  for (int i = 0; i < (1 << 16); ++i) text += sentence;
  const Detection one = detect(sentence);
  ASSERT_EQ(one.kind, TextKind::SingleByte);
  ASSERT_EQ(one.encoding, kWindows1250);
  for (const Kernel kernel : kernelsHere()) {
    SCOPED_TRACE(kernelName(kernel));
    const Detection many = detectInBlocks(text, 1 << 16, kernel);
    EXPECT_EQ(many.kind, one.kind);
    EXPECT_EQ(many.encoding, one.encoding);
    EXPECT_EQ(many.sameText, one.sameText);
    EXPECT_GE(many.confidence, one.confidence);
  }
  // Valid UTF-8 sequences too: were their counts lost, so few would be left that they are chance.
  std::string utf8;
  for (int i = 0; i < (1 << 16); ++i) utf8 += "Žluťoučký kůň.\n";
  EXPECT_EQ(detect(utf8).kind, TextKind::Utf8);
  utf8 += encoded("Dvořák\n", kWindows1250);
  const Detection mixed = detect(utf8);
  EXPECT_EQ(mixed.kind, TextKind::Mixed);
  EXPECT_EQ(mixed.encoding, kWindows1250);
}

TEST(Detect, ForeignBytesAtAnyOffsetOfALongUtf8TextGiveOneAnswer) {
  // The scan goes by in chunks of 64 bytes and runs of 32 chunks; where a UTF-8 stretch meets a
  // foreign one, the pairs at the chunk's end are sorted again by the next chunk's errors, some
  // counted, some left uncounted with their sequences. Every way of feeding must agree.
  std::string utf8;
  while (utf8.size() < 2200) utf8 += std::string(kSentences[0]) + "\n";
  // A foreign stretch that starts with a lead byte that breaks, its error bit reaching back; one
  // whose first such byte may end a chunk, its error bit in the next.
  for (const std::string_view start : {"čaj", "Dvořák"}) {
    const std::string foreign = encoded(std::string(start) + ", šéf\n", kWindows1250);
    for (const std::size_t at : {std::size_t{24}, std::size_t{2048 + 24}}) {
      for (std::size_t shift = 0; shift < 70; ++shift) {
        SCOPED_TRACE(testing::Message() << std::string(start) << " at " << at + shift);
        // UTF-8 letters right up to the foreign stretch, which starts a line.
        std::string text = utf8.substr(0, at + shift);
        while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
        if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
        text += "\xC5\x99\n";  // ř
        const std::size_t from = text.size();
        text += foreign + utf8;
        const Detection whole = detectInBlocks(text, text.size(), Kernel::Best);
        EXPECT_EQ(whole.kind, TextKind::Mixed);
        EXPECT_EQ(whole.encoding, kWindows1250);
        EXPECT_EQ(whole.mixedFrom, from);
        expectSame(detectInBlocks(text, text.size(), Kernel::Plain), whole);
        expectSame(detectInBlocks(text, 7, Kernel::Best), whole);
        expectSame(detectInBlocks(text, 100, Kernel::Plain), whole);
      }
    }
  }
}

// The cases where a reading once came out wrong, and what each must be.
TEST(Detect, ChanceUtf8AgainstRealUtf8) {
  struct Case {
    const char* what;
    std::string bytes;
    TextKind kind;
    Encoding encoding;  // SingleByte, Mixed: the one named, or one giving the same text
  };
  const Case cases[] = {
      // One Slovak "ĹŽ" or "ĹĽ" in Windows 1250 is valid UTF-8 ("Ŏ", "ť"), the file no less single-byte.
      {"ĹŽ", encoded("Maximálna DĹŽKA súboru je prekročená.", kWindows1250), TextKind::SingleByte, kWindows1250},
      {"ĹĽ", encoded("Dĺžka riadku: DĹĽKA", kWindows1250), TextKind::SingleByte, kWindows1250},
      {"Č…", encoded("Pozor, Čí je to Č…", kWindows1250), TextKind::SingleByte, kWindows1250},
      // Short UTF-8 in another script: far likelier as itself than as single-byte letters.
      {"eight Cyrillic", "Slovo: Приветик", TextKind::Utf8, -1},
      {"nine Cyrillic", "Slovo: Приветики", TextKind::Utf8, -1},
      {"Greek", "Καλημέρα", TextKind::Utf8, -1},
      {"Ukrainian name", "Zavolej Олексію zítra", TextKind::Utf8, -1},
      {"one Latin letter", "Dobrý den", TextKind::Utf8, -1},
      // Mac CE "řá" is DE 87, a Thaana letter inside a Latin word.
      {"hořák", encoded("hořák", kMacintosh), TextKind::SingleByte, kMacintosh},
      // A UTF-8 line, then a Windows 1250 one whose "ĚŽ" and "ÍŽ" are valid UTF-8 by chance.
      {"mixed", "Příliš žluťoučký kůň\n" + encoded("CO MŮŽE BÝT TĚŽŠÍ NEŽ PROHLÍŽEČ?\n", kWindows1250),
       TextKind::Mixed, kWindows1250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Detection r = detect(c.bytes);
    EXPECT_EQ(r.kind, c.kind);
    if (c.encoding >= 0) {
      EXPECT_TRUE(r.encoding == c.encoding || (r.sameText >> c.encoding & 1))
          << "read as " << kDetectNames[r.encoding];
    }
  }
}

// Slovak letters that another encoding places where a Czech or Slovak text seldom has them.
TEST(Detect, SlovakLettersAgainstTheirNamesakesInTheOtherEncodings) {
  struct Case {
    const char* text;
    Encoding e;
  };
  const Case cases[] = {
      {"Chcem sa hrať.", kIsoLatin2},          // ť BB, Windows 1250 »
      {"Vložka do knihy", kIsoLatin2},         // ž BE, Windows 1250 ľ
      {"Počkaj… ešte chvíľu", kWindows1250},   // … 85, PC - Latin 2 ů
      {"Cena 5\u00a0Kč za kus", kIsoLatin2},   // no-break space A0, PC - Latin 2 á
      {"Nadpis kontingenčnej tabuľky", kWindows1250},  // ľ BE, ISO 8859-2 ž
      // Where the letters before tell: "až" as a word, never "aľ"; Czech, which has no ľ, and
      // Slovak alike.
      {"Hodnota 1 až 3.", kIsoLatin2},
      {"Povolené hodnoty sú 0 až 255.", kIsoLatin2},
      {"Tato funkce vyžaduje heslo.", kIsoLatin2},
      {"Tlač dokumentu zlyhala.", kPcLatin2},  // č 9F, Kamenický ť: "tlač", not "tlať"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string bytes = encoded(c.text, c.e);
    const Detection r = detect(bytes);
    ASSERT_EQ(r.kind, TextKind::SingleByte);
    EXPECT_EQ(decoded(bytes, r.encoding), decoded(bytes, c.e)) << "read as " << kDetectNames[r.encoding];
  }
}

// A short Czech text against readings full of letters neither language has: DOS 852 "kůň" is
// Mac CE "kÖŚ", whose two foreign capitals after a small letter must cost more than a rare pair
// of Czech letters.
TEST(Detect, CzechLettersAgainstForeignOnesInAShortText) {
  for (const char* text : {"kůň", "Je to kůň.", "kůň.txt", "úkol.txt"}) {
    SCOPED_TRACE(text);
    const std::string bytes = encoded(text, kPcLatin2);
    const Detection r = detect(bytes);
    ASSERT_EQ(r.kind, TextKind::SingleByte);
    EXPECT_EQ(decoded(bytes, r.encoding), decoded(bytes, kPcLatin2)) << "read as " << kDetectNames[r.encoding];
  }
}

// Fed as a file is: blocks of a million bytes, each in pieces of 64 KiB.
Detection detectAsAFile(std::string_view bytes) {
  Detector d;
  constexpr std::size_t kBlock = 1000000, kPiece = 64 * 1024;
  for (std::size_t i = 0; i < bytes.size(); i += kBlock) {
    const std::size_t block = std::min(kBlock, bytes.size() - i);
    for (std::size_t at = 0; at < block; at += kPiece)
      detectFeed(d, reinterpret_cast<const std::uint8_t*>(bytes.data() + i + at), std::min(kPiece, block - at));
  }
  detectFinish(d);
  return detectResult(d);
}

TEST(Detect, TheAnswerDoesNotDependOnWhereChunksAndBlocksEnd) {
  // Each text after k bytes of ASCII letters: the same answer for every k from 1 on, whether the
  // text's bytes meet the scan's 64-byte chunks, the 64 KiB pieces or the million-byte blocks
  // at one place or another.
  const std::string texts[] = {
      "\xC3\n",  // a lead and a line end
      encoded("Žluťoučký kůň", kWindows1250),
      encoded("Príliš ľahké", kIsoLatin2),
      encoded("hořák", kMacintosh),
      encoded("o ť ž ľ a", kIsoLatin2),  // runs a byte apart: two may end a chunk together
      "Slovo: Приветик",
      "emoji \xF0\x9F\x98\x80 tu",
      "Příliš žluťoučký kůň\n" + encoded("ĚŽ ÍŽ úpěl\n", kWindows1250),
      // A UTF-8 letter right before the foreign bytes, on their line: the stretch starts after
      // it, wherever a chunk ends.
      "Jméno: dědečk" + encoded("ů a ďas\n", kPcLatin2),
  };
  std::vector<std::size_t> lengths;
  for (std::size_t k = 1; k < 128; ++k) lengths.push_back(k);
  for (std::size_t edge : {std::size_t{64 * 1024}, std::size_t{1000000}})
    for (std::size_t k = edge - 70; k < edge + 10; ++k) lengths.push_back(k);
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    Detection first;
    for (std::size_t k : lengths) {
      SCOPED_TRACE(k);
      Detection r = detectAsAFile(std::string(k, 'a') + text);
      if (r.kind == TextKind::Mixed) {
        r.mixedFrom -= k;
        r.firstInvalid -= k;
      }
      if (k == 1)
        first = r;
      else
        expectSame(r, first);
    }
  }
}

// Every letter of both alphabets, in both cases, is a class of its own, folded to lower case;
// and in each code page that has it, its byte is of that class.
TEST(Detect, TheModelsClassOfEveryLetter) {
  const std::u32string lower = U"abcdefghijklmnopqrstuvwxyzáäčďéěíĺľňóôŕřšťúůýž";
  const std::u32string upper = U"ABCDEFGHIJKLMNOPQRSTUVWXYZÁÄČĎÉĚÍĹĽŇÓÔŔŘŠŤÚŮÝŽ";
  ASSERT_EQ(lower.size(), upper.size());
  const ByteClasses& bytes = byteClasses();
  for (std::size_t i = 0; i < lower.size(); ++i) {
    for (const auto& [letter, letterCase] : {std::pair{lower[i], model::kLower}, std::pair{upper[i], model::kUpper}}) {
      SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(letter));
      const std::uint8_t packed = packedClassOf(letter);
      EXPECT_EQ(model::classOf(packed), static_cast<int>(i) + 1);
      EXPECT_EQ(model::caseOf(packed), letterCase);
      for (Encoding e = 0; e < kSingleByteInputCount; ++e)
        for (int b = 0; b < 256; ++b)
          if (kCodePages[e][b] == letter) {
            EXPECT_EQ(bytes[e][b], packed) << kDetectNames[e];
          }
    }
  }
  // Beside them, the signs a reading of the same byte in another encoding gives.
  EXPECT_NE(model::classOf(packedClassOf(U'»')), model::classOf(packedClassOf(U'"')));
  EXPECT_NE(model::classOf(packedClassOf(U'\u00a0')), model::classOf(packedClassOf(U' ')));
  EXPECT_EQ(model::classOf(packedClassOf(U'П')), model::kOtherLetterClass);
  // Letters of neither language share a class, Latin or not, but keep their case.
  const int otherLatin = model::classOf(packedClassOf(U'ü'));
  EXPECT_GT(otherLatin, static_cast<int>(lower.size()));
  EXPECT_NE(otherLatin, model::kOtherLetterClass);
  for (const auto& [letter, cls, letterCase] :
       {std::tuple{U'Ö', otherLatin, model::kUpper}, std::tuple{U'ö', otherLatin, model::kLower},
        std::tuple{U'Ś', otherLatin, model::kUpper}, std::tuple{U'П', model::kOtherLetterClass, model::kUpper},
        std::tuple{U'п', model::kOtherLetterClass, model::kLower}}) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(letter));
    EXPECT_EQ(model::classOf(packedClassOf(letter)), cls);
    EXPECT_EQ(model::caseOf(packedClassOf(letter)), letterCase);
  }
}

// A plain UTF-8 checker: the offset of the first byte that is not part of a valid sequence.
std::size_t firstInvalidByte(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    int len = 0;
    unsigned lo = 0x80, hi = 0xBF;
    if (c < 0x80) len = 1;
    else if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) len = 3, lo = 0xA0;
    else if (c == 0xED) len = 3, hi = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) len = 3;
    else if (c == 0xF0) len = 4, lo = 0x90;
    else if (c == 0xF4) len = 4, hi = 0x8F;
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) return i;
    for (int k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return i;
    }
    i += static_cast<std::size_t>(len);
  }
  return std::string::npos;
}

TEST(Detect, TheUtf8CheckAgreesWithAPlainOneOnRandomBytes) {
  // Pieces of valid and broken sequences, so that errors fall everywhere in the 64-byte chunks.
  const std::vector<std::string> pieces = {
      "a", " ", "\n", "\xC3\xA1", "\xC5\xBE", "\xE2\x80\x9E", "\xF0\x9F\x98\x80", "\xED\x9F\xBF",
      "\xEF\xBF\xBD", "\xF4\x8F\xBF\xBF", "\xC3", "\xE2\x80", "\x80", "\xBF", "\xC0\xAF",
      "\xE0\x9F\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5", "\xFF", "\xF0\x8F\xBF\xBF"};
  std::mt19937 random(7);
  for (int round = 0; round < 400; ++round) {
    std::string s;
    const int valid = round % 2;  // half the rounds valid all through, then one break
    const std::size_t length = 1 + random() % 300;
    while (s.size() < length) {
      const std::string& p = pieces[random() % (valid ? 10 : pieces.size())];
      s += p;
    }
    const std::size_t expected = firstInvalidByte(s);
    for (const Kernel kernel : kernelsHere()) {
      Detector d;
      d.kernel = kernel;
      detectFeed(d, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
      detectFinish(d);
      SCOPED_TRACE(testing::Message() << "round " << round << " " << kernelName(kernel));
      EXPECT_EQ(d.at.invalid == 0, expected == std::string::npos);
      if (expected != std::string::npos) {
        EXPECT_EQ(d.at.firstInvalid, expected);
      }
    }
  }
}

}  // namespace
}  // namespace halvic
