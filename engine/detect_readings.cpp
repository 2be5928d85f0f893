#include "engine/detect_readings.h"

#include <algorithm>
#include <string_view>

#include "engine/codepages.h"
#include "text/utf8.h"

namespace halvic {

std::uint8_t packedClassOf(char32_t code) {
  int lo = 0, hi = model::kClassRunCount - 1;  // the last run whose first is <= code
  while (lo < hi) {
    const int mid = (lo + hi + 1) / 2;
    if (model::kClassRuns[mid].first <= code)
      lo = mid;
    else
      hi = mid - 1;
  }
  return model::kClassRuns[lo].packed;
}

const ByteClasses& byteClasses() {
  static const ByteClasses tables = [] {
    ByteClasses t{};
    for (int e = 0; e < kSingleByteInputCount; ++e)
      for (int b = 0; b < 256; ++b) t[e][b] = packedClassOf(kCodePages[e][b]);
    return t;
  }();
  return tables;
}

unsigned pairCost(int language, std::uint8_t a, std::uint8_t b) {
  const model::Language& l = model::kLanguages[language];
  return l.pair[model::classOf(a) * model::kClassCount + model::classOf(b)] +
         l.casePair[model::caseOf(a) * 3 + model::caseOf(b)];
}

namespace {

// What the UTF-8 reading's characters beyond Latin text are: letters of which script, or
// symbols; and whether few texts use them.
enum Script : std::uint8_t { kLatin, kGreek, kCyrillic, kArmenian, kHebrew, kArabic, kIndic,
                             kThai, kLao, kGeorgian, kHangul, kEthiopic, kKhmer, kCjk, kSymbols,
                             kRare, kRareSymbols };
struct ScriptRun {
  char32_t first;
  Script script;
};
// From `first` up to the next run's first.
constexpr ScriptRun kScripts[] = {
    {0x0000, kLatin},    {0x0370, kGreek},      {0x0400, kCyrillic}, {0x0530, kArmenian},
    {0x0590, kHebrew},   {0x0600, kArabic},     {0x0700, kRare},     {0x0750, kArabic},
    {0x0780, kRare},     {0x08A0, kArabic},     {0x0900, kIndic},    {0x0E00, kThai},
    {0x0E80, kLao},      {0x0F00, kRare},       {0x10A0, kGeorgian}, {0x1100, kHangul},
    {0x1200, kEthiopic}, {0x13A0, kRare},       {0x1780, kKhmer},    {0x1800, kRare},
    {0x1E00, kLatin},    {0x1F00, kGreek},      {0x2000, kSymbols},  {0x2C00, kRare},
    {0x2E80, kCjk},      {0x3000, kSymbols},    {0x3040, kCjk},      {0xA000, kRare},
    {0xAC00, kHangul},   {0xD7B0, kRare},       {0xE000, kRareSymbols}, {0xF900, kCjk},
    {0xFB00, kRare},     {0xFE00, kSymbols},    {0xFE30, kCjk},      {0xFE70, kArabic},
    {0xFF00, kCjk},      {0xFFF0, kRareSymbols}, {0x10000, kRare},   {0x1F000, kSymbols},
    {0x1FB00, kRare},    {0x20000, kCjk},       {0x2FA20, kRare}};

Script scriptOf(char32_t code) {
  const auto* after = std::upper_bound(std::begin(kScripts), std::end(kScripts), code,
                                       [](char32_t c, const ScriptRun& r) { return c < r.first; });
  return after[-1].script;
}

bool isLetterClass(int cls) { return cls >= 1 && cls <= model::kOtherLetterClass; }

// Characters outside the model's Czech and Slovak classes are read by the script rules.
bool beyondLatin(std::uint8_t packed) {
  const int cls = model::classOf(packed);
  return cls == model::kOtherLetterClass || cls == model::kForeignClass;
}

// Quarter bits, beside the model's pair costs of Czech and Slovak text (a common letter pair
// costs 12 to 20 there).
constexpr unsigned kSameScriptLetter = 16;   // a letter after a letter of its script
constexpr unsigned kWordStart = 32;          // a letter after a space or punctuation
constexpr unsigned kScriptInWord = 96;       // a letter after a letter of another script
constexpr unsigned kSymbol = 40;             // a symbol of another script
constexpr unsigned kRareScript = 48;         // on top, for a script few texts use
constexpr unsigned kAfterLetter = 8;         // a space or punctuation after a letter

struct Character {
  char32_t code;
  std::uint8_t packed;
};

unsigned utf8PairCost(int language, const Character& x, const Character& y) {
  const bool farX = beyondLatin(x.packed), farY = beyondLatin(y.packed);
  if (!farX && !farY) return pairCost(language, x.packed, y.packed);
  const Script sx = scriptOf(x.code), sy = scriptOf(y.code);
  const bool letterX = farX ? sx != kSymbols && sx != kRareSymbols : isLetterClass(model::classOf(x.packed));
  const bool letterY = farY ? sy != kSymbols && sy != kRareSymbols : isLetterClass(model::classOf(y.packed));
  if (farY) {
    unsigned cost = !letterY ? kSymbol : !letterX ? kWordStart : sx == sy ? kSameScriptLetter : kScriptInWord;
    if (sy == kRare || sy == kRareSymbols) cost += kRareScript;
    return cost;
  }
  if (!letterY) return kAfterLetter;
  return letterX ? kScriptInWord : kWordStart;
}

}  // namespace

namespace {

void readAsUtf8(std::uint8_t before, const std::uint8_t* data, std::size_t n, std::uint8_t after,
                RunReadings& r) {
  const std::string_view text(reinterpret_cast<const char*>(data), n);
  Character previous{before, packedClassOf(before)};
  std::uint64_t costs[model::kLanguageCount] = {};
  for (std::size_t i = 0; i <= n;) {
    Character next{after, 0};
    std::size_t length = 1;
    if (i < n) {
      length = utf8::decode(text.substr(i), next.code);
      if (length == 0) return;  // not UTF-8
    }
    next.packed = packedClassOf(next.code);
    for (int l = 0; l < model::kLanguageCount; ++l) costs[l] += utf8PairCost(l, previous, next);
    previous = next;
    i += length;
  }
  r.utf8 = true;
  std::copy(std::begin(costs), std::end(costs), r.asUtf8);
}

}  // namespace

RunReadings readRun(std::uint8_t before, const std::uint8_t* data, std::size_t n, std::uint8_t after,
                    bool singleByte) {
  RunReadings r;
  readAsUtf8(before, data, n, after, r);
  if (!singleByte && !r.utf8) return r;
  const ByteClasses& classes = byteClasses();
  for (int e = 0; e < kSingleByteInputCount; ++e) {
    std::uint8_t previous = classes[e][before];
    for (std::size_t i = 0; i <= n; ++i) {
      const std::uint8_t next = classes[e][i < n ? data[i] : after];
      for (int l = 0; l < model::kLanguageCount; ++l) r.asSingleByte[e][l] += pairCost(l, previous, next);
      previous = next;
    }
  }
  return r;
}

namespace {

std::uint64_t cheaper(const std::uint64_t (&costs)[model::kLanguageCount]) {
  return *std::min_element(std::begin(costs), std::end(costs));
}

// A run has ended before the byte `after`. A run longer than kRunBytes is read by its first
// bytes up to a character's end.
void judgeRun(RunJudge& j, std::uint8_t after) {
  std::size_t n = j.length;
  if (n == RunJudge::kRunBytes) {
    // Without the last character, which the cut may have split.
    std::size_t end = n;
    while (end > 0 && utf8::isContinuation(static_cast<char>(j.run[end - 1]))) --end;
    if (end > 0) n = end - 1;
  }
  const bool exact = j.runs++ < RunJudge::kExactRuns;
  const RunReadings r = readRun(j.before, j.run.data(), n, after, exact);
  if (exact)
    for (int e = 0; e < kSingleByteInputCount; ++e)
      for (int l = 0; l < model::kLanguageCount; ++l) j.allAsSingleByte[e][l] += r.asSingleByte[e][l];
  if (!r.utf8) return;
  ++j.validRuns;
  for (int l = 0; l < model::kLanguageCount; ++l) j.asUtf8[l] += r.asUtf8[l];
  const std::uint64_t utf8 = cheaper(r.asUtf8);
  bool beyondDoubt = true;
  for (int e = 0; e < kSingleByteInputCount; ++e) {
    for (int l = 0; l < model::kLanguageCount; ++l) j.asSingleByte[e][l] += r.asSingleByte[e][l];
    const std::uint64_t single = cheaper(r.asSingleByte[e]);
    if (single > utf8) j.utf8Evidence[e] += single - utf8;
    beyondDoubt = beyondDoubt && j.utf8Evidence[e] >= kBeyondDoubt &&
                  bestSingleByte(j, e) >= bestUtf8(j) + kBeyondDoubt;
  }
  j.settled = beyondDoubt;
}

}  // namespace

void judgeFeed(RunJudge& j, const std::uint8_t* data, std::size_t n) {
  if (j.settled || n == 0) return;
  std::size_t i = 0;
  while (i < n) {
    if (!j.open) {
      // ASCII goes by eight bytes at a time.
      while (i + 8 <= n) {
        std::uint64_t eight = 0;
        for (int k = 0; k < 8; ++k) eight |= std::uint64_t{data[i + k]} << (8 * k);
        if (eight & 0x8080808080808080u) break;
        i += 8;
      }
      while (i < n && data[i] < 0x80) ++i;
      if (i == n) break;
      j.before = i > 0 ? data[i - 1] : j.last;
      j.open = true;
      j.length = 0;
    }
    while (i < n && data[i] >= 0x80) {
      j.seen[data[i]] = true;
      if (j.length < RunJudge::kRunBytes) j.run[j.length++] = data[i];
      ++i;
    }
    if (i == n) break;
    j.open = false;
    judgeRun(j, data[i]);
    if (j.settled) return;
  }
  j.last = data[n - 1];
}

void judgeFinish(RunJudge& j) {
  if (j.open && !j.settled) judgeRun(j, '\n');
  j.open = false;
}

std::uint64_t bestUtf8(const RunJudge& j) { return cheaper(j.asUtf8); }

std::uint64_t bestSingleByte(const RunJudge& j, Encoding e) { return cheaper(j.asSingleByte[e]); }

}  // namespace halvic
