#include "engine/detect_readings.h"

#include <algorithm>
#include <bit>
#include <string_view>
#include <vector>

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

}  // namespace halvic

namespace halvic::model {

namespace {

// The sorted entries as rows, one for each language, class before and middle class that has
// any, of the differences by the class after; row 0, of noughts, for the others. Looked up for
// every byte of every run in every encoding, where a search through the entries cost most of
// a short text's detection.
struct ContextRows {
  std::vector<std::uint16_t> row = std::vector<std::uint16_t>(kLanguageCount * kClassCount * kClassCount);
  std::vector<std::int8_t> cost = std::vector<std::int8_t>(kClassCount);
};

const ContextRows& contextRows() {
  static const ContextRows rows = [] {
    ContextRows r;
    for (int i = 0; i < kContextCount; ++i) {
      const std::uint32_t key = kContexts[i] >> 8;
      const std::size_t head = (key >> 18) * kClassCount * kClassCount + (key >> 12 & 63) * kClassCount + (key >> 6 & 63);
      if (r.row[head] == 0) {
        r.row[head] = static_cast<std::uint16_t>(r.cost.size() / kClassCount);
        r.cost.resize(r.cost.size() + kClassCount);
      }
      // The entries are sorted and a triple is listed once.
      r.cost[std::size_t{r.row[head]} * kClassCount + (key & 63)] = static_cast<std::int8_t>(kContexts[i] & 0xFF);
    }
    return r;
  }();
  return rows;
}

// contextCost with the rows at hand.
inline int contextCostIn(const ContextRows& rows, int language, int before, int middle, int after) {
  const std::size_t head = (static_cast<std::size_t>(language) * kClassCount + static_cast<std::size_t>(before)) * kClassCount +
                           static_cast<std::size_t>(middle);
  return rows.cost[std::size_t{rows.row[head]} * kClassCount + static_cast<std::size_t>(after)];
}

}  // namespace

int contextCost(int language, int before, int middle, int after) {
  return contextCostIn(contextRows(), language, before, middle, after);
}

void prepareContexts() { contextRows(); }

}  // namespace halvic::model

namespace halvic {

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
    {0x1E00, kRare},     {0x1F00, kGreek},      {0x2000, kSymbols},  {0x2C00, kRare},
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

void readAsUtf8(std::uint8_t twoBefore, std::uint8_t before, const std::uint8_t* data, std::size_t n,
                std::uint8_t after, RunReadings& r) {
  const std::string_view text(reinterpret_cast<const char*>(data), n);
  // A byte above 0x7F two before is the end of a character that cannot be read alone here.
  const bool known = twoBefore < 0x80;
  const char32_t two = known ? twoBefore : U'\n';
  Character twoBack{two, packedClassOf(two)};
  Character previous{before, packedClassOf(before)};
  std::uint64_t costs[model::kLanguageCount] = {};
  const model::ContextRows& rows = model::contextRows();
  for (std::size_t i = 0; i <= n;) {
    Character next{after, 0};
    std::size_t length = 1;
    if (i < n) {
      length = utf8::decode(text.substr(i), next.code);
      if (length == 0) return;  // not UTF-8
    }
    next.packed = packedClassOf(next.code);
    for (int l = 0; l < model::kLanguageCount; ++l) {
      std::int64_t cost = utf8PairCost(l, previous, next);
      if ((i > 0 || known) && !beyondLatin(twoBack.packed) && !beyondLatin(previous.packed) &&
          !beyondLatin(next.packed))
        cost += model::contextCostIn(rows, l, model::classOf(twoBack.packed), model::classOf(previous.packed),
                                   model::classOf(next.packed));
      costs[l] += static_cast<std::uint64_t>(std::max<std::int64_t>(cost, 0));
    }
    twoBack = previous;
    previous = next;
    i += length;
  }
  r.utf8 = true;
  std::copy(std::begin(costs), std::end(costs), r.asUtf8);
}

}  // namespace

RunReadings readRun(std::uint8_t twoBefore, std::uint8_t before, const std::uint8_t* data, std::size_t n,
                    std::uint8_t after, bool singleByte, Encoding only) {
  RunReadings r;
  readAsUtf8(twoBefore, before, data, n, after, r);
  if (!singleByte && !r.utf8) return r;
  const ByteClasses& classes = byteClasses();
  const model::ContextRows& rows = model::contextRows();
  const int first = only >= 0 ? only : 0, last = only >= 0 ? only + 1 : kSingleByteInputCount;
  for (int e = first; e < last; ++e) {
    std::uint8_t twoBack = classes[e][twoBefore], previous = classes[e][before];
    for (std::size_t i = 0; i <= n; ++i) {
      const std::uint8_t next = classes[e][i < n ? data[i] : after];
      for (int l = 0; l < model::kLanguageCount; ++l) {
        std::int64_t cost = pairCost(l, previous, next);
        cost += model::contextCostIn(rows, l, model::classOf(twoBack), model::classOf(previous), model::classOf(next));
        r.asSingleByte[e][l] += static_cast<std::uint64_t>(std::max<std::int64_t>(cost, 0));
      }
      twoBack = previous;
      previous = next;
    }
  }
  return r;
}

namespace {

template <class Cost>
std::uint64_t cheaper(const Cost (&costs)[model::kLanguageCount]) {
  return *std::min_element(std::begin(costs), std::end(costs));
}

// The line being read is whole: whether it reads as each encoding or as UTF-8, and whether far
// more likely so.
void finishLine(RunJudge& j) {
  if (j.line == RunJudge::kNoLine) return;
  const std::uint64_t utf8 = cheaper(j.lineUtf8);
  bool farAny = false;
  bool far[kSingleByteInputCount] = {};
  for (int e = 0; e < kSingleByteInputCount; ++e) {
    const std::uint64_t single = cheaper(j.lineSingle[e]);
    // As the mixed route's conversion reads a line: UTF-8 where that is no less likely.
    if (utf8 <= single)
      j.stretchFrom[e] = RunJudge::kNoLine;
    else if (j.stretchFrom[e] == RunJudge::kNoLine)
      j.stretchFrom[e] = j.line;
    far[e] = single + kFarMoreLikely < utf8;
    farAny = farAny || far[e];
  }
  for (int e = 0; e < kSingleByteInputCount; ++e) {
    if (far[e] && j.farFrom[e] == RunJudge::kNoLine) j.farFrom[e] = j.stretchFrom[e];
    const std::uint64_t single = cheaper(j.lineSingle[e]);
    if (!farAny && single > utf8) j.lineEvidence[e] += single - utf8;
    for (int l = 0; l < model::kLanguageCount; ++l) {
      if (farAny) j.farSingle[e][l] += j.lineSingle[e][l];
      j.lineSingle[e][l] = 0;
    }
  }
  if (farAny)
    for (int b = 0x80; b < 256; ++b) j.farSeen[b] = j.farSeen[b] || (j.lineSeen[b >> 6] >> (b & 63) & 1);
  for (std::uint64_t& cost : j.lineUtf8) cost = 0;
  j.lineSeen = {};
  j.line = RunJudge::kNoLine;
}

// A run that is not UTF-8, or near bytes that are not, on the line `line`: the lines before
// it are all there is to read.
void endLines(RunJudge& j, std::uint64_t line) {
  if (!j.lines) return;
  if (j.line != line) finishLine(j);
  j.lines = false;
}

// A valid run's readings (RunReadings, or a memo's slot) go to its line's.
template <class Readings>
void addToLine(RunJudge& j, const RunJudge::Run& run, std::size_t n, const Readings& r) {
  if (!j.lines) return;
  if (run.line == RunJudge::kNoLine) return endLines(j, run.line);
  if (run.line != j.line) {
    finishLine(j);
    j.line = run.line;
  }
  for (int l = 0; l < model::kLanguageCount; ++l) {
    j.lineUtf8[l] += r.asUtf8[l];
    for (int e = 0; e < kSingleByteInputCount; ++e) j.lineSingle[e][l] += r.asSingleByte[e][l];
  }
  for (std::size_t i = 0; i < n; ++i) j.lineSeen[run.bytes[i] >> 6] |= std::uint64_t{1} << (run.bytes[i] & 63);
}

// The bytes of a run that are read: without the last character of one cut short, which the
// cut may have split.
std::size_t readLength(const RunJudge::Run& run) {
  std::size_t n = std::min(run.length, RunJudge::kRunBytes);
  if (run.length >= RunJudge::kRunBytes) {
    std::size_t end = n;
    while (end > 0 && utf8::isContinuation(static_cast<char>(run.bytes[end - 1]))) --end;
    if (end > 0) n = end - 1;
  }
  return n;
}

// The memo's slot for the run, and its key, or null where the run is not one the memo keeps.
RunMemo::Slot* slotFor(RunMemo* memo, std::uint8_t twoBefore, std::uint8_t before, const std::uint8_t* data,
                       std::size_t n, std::uint8_t after, std::uint64_t& key) {
  if (!memo || n == 0 || n > RunMemo::kLongest || before >= 0x80 || after >= 0x80) return nullptr;
  key = n | std::uint64_t{before} << 3 | std::uint64_t{after} << 10 | std::uint64_t{twoBefore} << 49;
  for (std::size_t i = 0; i < n; ++i) key |= std::uint64_t{data[i]} << (17 + 8 * i);
  static_assert(RunMemo::kSlots == std::size_t{1} << 12);
  return &memo->slots[(key * 0x9E3779B97F4A7C15u) >> 52];
}

// Keeps the readings in the slot, if they fit its 16 bits.
void remember(RunMemo::Slot& slot, std::uint64_t key, const RunReadings& r) {
  std::uint64_t most = *std::max_element(std::begin(r.asUtf8), std::end(r.asUtf8));
  for (const auto& costs : r.asSingleByte) most = std::max(most, *std::max_element(std::begin(costs), std::end(costs)));
  if (most > UINT16_MAX) return;
  slot.key = key;
  slot.utf8 = r.utf8;
  for (int l = 0; l < model::kLanguageCount; ++l) {
    slot.asUtf8[l] = static_cast<std::uint16_t>(r.asUtf8[l]);
    for (int e = 0; e < kSingleByteInputCount; ++e)
      slot.asSingleByte[e][l] = static_cast<std::uint16_t>(r.asSingleByte[e][l]);
  }
}

// The readings in every encoding of a run read in all of them, data[0..n), into those sums.
template <class Readings>
void addInEvery(RunJudge& j, const Readings& r, const std::uint8_t* data, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) j.seen[data[i]] = true;
  for (int e = 0; e < kSingleByteInputCount; ++e)
    for (int l = 0; l < model::kLanguageCount; ++l) j.allAsSingleByte[e][l] += r.asSingleByte[e][l];
}

// A run's readings (RunReadings, or a memo's slot) into the judge's sums: `n` of its bytes were
// read, in every encoding if `exact`.
template <class Readings>
void addReadings(RunJudge& j, const Readings& r, const RunJudge::Run& run, std::size_t n, bool exact) {
  if (exact) addInEvery(j, r, run.bytes.data(), n);
  if (!r.utf8 || run.bad) return endLines(j, run.line);
  addToLine(j, run, n, r);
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
  // Past the runs read in full, a text settled now has its lines no longer read.
  if (beyondDoubt && !exact && j.lines) {
    finishLine(j);
    j.linesCut = true;
    j.lines = false;
  }
}

// Calls `use` with the readings of the run data[0..n) between `before` and `after`, `twoBefore`
// before `before` (RunReadings, or a memo's slot, which holds all of those readRun gives).
template <class Use>
void withReadings(RunMemo* memo, std::uint8_t twoBefore, std::uint8_t before, const std::uint8_t* data,
                  std::size_t n, std::uint8_t after, bool singleByte, Use use) {
  std::uint64_t key = 0;
  RunMemo::Slot* slot = slotFor(memo, twoBefore, before, data, n, after, key);
  if (slot && slot->key == key) return use(*slot);
  const RunReadings r = readRun(twoBefore, before, data, n, after, singleByte);
  // The single-byte readings of a run that is not UTF-8 are there only when asked for.
  if (slot && (singleByte || r.utf8)) remember(*slot, key, r);
  use(r);
}

// The run has ended, and its error bits are all known.
void closeRun(RunJudge& j, const RunJudge::Run& run) {
  if (!judgeReads(j)) return;
  if (j.settled) {  // for its line alone
    if (run.bad) return endLines(j, run.line);
    if (j.runs++ >= RunJudge::kExactRuns) {
      j.linesCut = true;
      j.lines = false;
      return;
    }
    const std::size_t n = readLength(run);
    return withReadings(j.memo, run.twoBefore, run.before, run.bytes.data(), n, run.after, false,
                        [&](const auto& r) {
      if (!r.utf8) return endLines(j, run.line);
      addToLine(j, run, n, r);
    });
  }
  const bool exact = j.runs++ < RunJudge::kExactRuns;
  if (!exact && run.bad) return endLines(j, run.line);
  const std::size_t n = readLength(run);
  withReadings(j.memo, run.twoBefore, run.before, run.bytes.data(), n, run.after, exact,
               [&](const auto& r) { addReadings(j, r, run, n, exact); });
}

// Bits from..to-1, within 0..64.
constexpr std::uint64_t bitsBetween(std::size_t from, std::size_t to) {
  const std::uint64_t below = to >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1;
  return from >= 64 ? 0 : below & ~((std::uint64_t{1} << from) - 1);
}

// The error bits from p[from] on, up to `count` of them, that count for a run before them: up
// to a line end, which they may be on (a sequence cut by it), but not past it. `*more` says how
// many of the next chunk's count too.
bool errorsAfter(const std::uint8_t* p, std::size_t from, std::size_t count, std::uint64_t error,
                 unsigned* more) {
  bool bad = false;
  for (std::size_t k = from; k < from + count; ++k) {
    if (k == 64) {
      *more = static_cast<unsigned>(from + count - 64);
      return bad;
    }
    bad = bad || (error >> k & 1);
    if (p[k] == '\n') break;
  }
  *more = 0;
  return bad;
}

// The run being read has ended at p[t] (t < 64): it stands apart if no error bit falls within
// four bytes after it either, some of which may be the next chunk's.
void endRun(RunJudge& j, const std::uint8_t* p, std::size_t t, std::uint64_t error) {
  RunJudge::Run& run = j.run;
  run.after = p[t];
  j.open = false;
  unsigned more = 0;
  run.bad = errorsAfter(p, t, 5, error, &more) || run.bad;
  if (more == 0) return closeRun(j, run);
  run.needBits = more;
  j.waiting[j.waitingCount++] = run;
}

// The bits of the runs of `runs` that hold a bit of `marks`.
constexpr std::uint64_t runsHolding(std::uint64_t marks, std::uint64_t runs) {
  // Each step carries the marks down and up over twice as many bytes of their run.
  std::uint64_t down = marks, up = marks, below = runs, above = runs;
  for (unsigned width = 1; width < 64; width *= 2) {
    down |= below & down >> width;
    below &= below >> width;
    up |= above & up << width;
    above &= above << width;
  }
  return down | up;
}
static_assert(runsHolding(0b0100'0000'0100, 0b0111'0011'1110) == 0b0111'0011'1110);
static_assert(runsHolding(0b0000'0000'1000, 0b0111'0011'1110) == 0b0000'0011'1110);

// The bits set in x, without a call where the processor is not known to count them.
constexpr std::uint64_t bitCount(std::uint64_t x) {
  x -= x >> 1 & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + (x >> 2 & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return x * 0x0101010101010101u >> 56;
}

// The first bit of the run of `runs` that holds bit b.
inline std::size_t runStart(std::uint64_t runs, std::size_t b) {
  return b + 1 - static_cast<std::size_t>(std::countl_one(runs << (63 - b)));
}

// Runs that count for no more than their number, as closeRun takes them once the text is not
// UTF-8 in full, nor settled as UTF-8 in parts, nor read line by line any more, and past the
// runs read in every encoding: a run counts then only if it is UTF-8 and stands apart.
struct BrokenRuns {
  std::uint64_t passed;  // broken, read whole, and over before the chunk's last five bytes
  std::uint64_t late;    // broken and over within them: the next chunk's first bits concern them
  std::uint64_t unread;  // begun in a chunk the judge was not handed: never read
};

// Of the runs from bit `i` on: those that UTF-8 breaks in or right after. Any error bit on a
// run's bytes makes it bad, whatever bytes before it the break comes of, as it does the runs
// judgeChunk reads one by one; so does one on the byte after it.
BrokenRuns brokenRuns(const std::uint8_t* p, std::uint64_t high, std::uint64_t error, std::size_t i) {
  const std::uint64_t runs = high & bitsBetween(i, 64);
  const std::uint64_t ends = runs << 1 & ~high;
  const std::uint64_t marks = (error & runs) | (error & ends) >> 1;
  // Runs of kRunBytes bytes or more, read by their start alone.
  std::uint64_t row = runs;
  for (std::size_t width = 1; width < RunJudge::kRunBytes; width *= 2) row &= row << width;
  static_assert(RunJudge::kRunBytes == 32);
  const std::uint64_t unread =
      i == 0 && p[-1] >= 0x80 ? bitsBetween(0, static_cast<std::size_t>(std::countr_one(runs))) : 0;
  const std::uint64_t broken = runsHolding(marks, runs) & ~(row ? runsHolding(row, runs) : 0) & ~unread;
  // Those over within the last five bytes: the runs from the one that holds the first of them.
  const std::uint64_t last = runs & ~bitsBetween(0, 59);
  const std::uint64_t late = last ? runs & ~bitsBetween(0, runStart(runs, static_cast<std::size_t>(std::countr_zero(last)))) : 0;
  const std::uint64_t open = runs >> 63 ? runs & ~bitsBetween(0, runStart(runs, 63)) : 0;
  return {broken & ~late, broken & late & ~open, unread};
}

}  // namespace

void judgeChunk(RunJudge& j, const std::uint8_t* p, std::size_t len, std::uint64_t high,
                std::uint64_t error, std::uint64_t errorBefore, std::uint64_t base,
                std::uint64_t line) {
  if (!judgeReads(j)) return;
  high &= bitsBetween(0, len);
  for (std::size_t w = 0; w < j.waitingCount; ++w) {
    unsigned more = 0;
    RunJudge::Run& run = j.waiting[w];
    run.bad = errorsAfter(p, 0, run.needBits, error, &more) || run.bad;
    closeRun(j, run);
  }
  j.waitingCount = 0;
  std::size_t i = 0;
  if (j.open) {
    RunJudge::Run& run = j.run;
    const std::size_t t = static_cast<std::size_t>(std::countr_one(high));
    for (std::size_t k = 0; k < t && run.length < RunJudge::kRunBytes; ++k) run.bytes[run.length++] = p[k];
    if (t == 64) {
      run.bad = run.bad || error != 0;
      return;
    }
    // Bytes that are not UTF-8 in the run, read or not (it is read by its start): however the
    // chunks cut it.
    run.bad = run.bad || (error & bitsBetween(0, t)) != 0;
    endRun(j, p, t, error);
    i = t + 1;
  }
  std::uint64_t rest = high & bitsBetween(i, 64);
  if (!j.settled && !j.lines && j.runs + 64 <= RunJudge::kExactRuns) {
    // Where every run of the chunk is read in every encoding, the broken runs that are read
    // whole add their readings there and no more, whatever the bytes near them.
    const BrokenRuns broken = brokenRuns(p, high, error, i);
    for (std::uint64_t starts = broken.passed & ~(broken.passed << 1); starts != 0; starts &= starts - 1) {
      const std::size_t s = static_cast<std::size_t>(std::countr_zero(starts));
      const std::size_t n = static_cast<std::size_t>(std::countr_one(high >> s));
      const auto at = static_cast<std::ptrdiff_t>(s);  // signed: the bytes before the chunk
      ++j.runs;
      withReadings(j.memo, p[at - 2], p[at - 1], p + s, n, p[s + n], true,
                   [&](const auto& r) { addInEvery(j, r, p + s, n); });
    }
    rest &= ~(broken.passed | broken.unread);
  } else if (!j.settled && !j.lines && j.runs >= RunJudge::kExactRuns) {
    const BrokenRuns broken = brokenRuns(p, high, error, i);
    j.runs += bitCount(broken.passed & ~(broken.passed << 1));
    // As endRun leaves them: closed now, or with the next chunk where its first bits concern them.
    for (std::uint64_t ends = broken.late << 1 & ~high; ends != 0; ends &= ends - 1) {
      unsigned more = 0;
      errorsAfter(p, static_cast<std::size_t>(std::countr_zero(ends)), 5, error, &more);
      if (more == 0) {
        ++j.runs;
        continue;
      }
      RunJudge::Run& waiting = j.waiting[j.waitingCount++];
      waiting.bad = true;
      waiting.needBits = more;
    }
    rest &= ~(broken.passed | broken.late | broken.unread);
  }
  std::size_t linesTo = 0;  // the line ends before p[linesTo] are in `line`
  while (rest != 0 && judgeReads(j)) {
    const std::size_t s = static_cast<std::size_t>(std::countr_zero(rest));
    if (line != RunJudge::kNoLine)
      for (; linesTo < s; ++linesTo)
        if (p[linesTo] == '\n') line = base + linesTo + 1;
    const std::size_t t = s + static_cast<std::size_t>(std::countr_one(high >> s));
    rest &= ~bitsBetween(0, t);
    if (s == 0 && p[-1] >= 0x80) continue;  // begun in a chunk the judge was not handed
    // Signed: before a run at the chunk's start, s - 1 in size_t would wrap round.
    const auto at = static_cast<std::ptrdiff_t>(s);
    RunJudge::Run& run = j.run;
    run.before = p[at - 1];
    run.twoBefore = p[at - 2];
    run.length = 0;
    run.line = line;
    // Error bits up to three bytes before the run are of bytes next to it, unless a line end
    // comes between.
    run.bad = false;
    for (std::ptrdiff_t back = 1; back <= 3 && p[at - back] != '\n'; ++back)
      run.bad = run.bad || (back <= at ? error >> (at - back) : errorBefore >> (64 + at - back)) & 1;
    for (std::size_t k = s; k < t && run.length < RunJudge::kRunBytes; ++k) run.bytes[run.length++] = p[k];
    if (t == 64) {
      j.open = true;
      run.bad = run.bad || (error >> s) != 0;
      return;
    }
    run.bad = run.bad || (error & bitsBetween(s, t)) != 0;
    endRun(j, p, t, error);
  }
}

void judgeFinish(RunJudge& j) {
  for (std::size_t w = 0; w < j.waitingCount; ++w) closeRun(j, j.waiting[w]);
  j.waitingCount = 0;
  if (j.open) {
    j.run.after = '\n';
    j.open = false;
    closeRun(j, j.run);
  }
  if (j.lines) finishLine(j);
}

bool readsAsUtf8(const std::uint8_t* line, std::size_t n, Encoding from) {
  std::uint64_t utf8[model::kLanguageCount] = {}, single[model::kLanguageCount] = {};
  for (std::size_t i = 0; i < n;) {
    if (line[i] < 0x80) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < n && line[end] >= 0x80) ++end;
    const RunReadings r = readRun(i > 1 ? line[i - 2] : '\n', i > 0 ? line[i - 1] : '\n', line + i, end - i,
                                  end < n ? line[end] : '\n', false, from);
    if (!r.utf8) return false;
    for (int l = 0; l < model::kLanguageCount; ++l) {
      utf8[l] += r.asUtf8[l];
      single[l] += r.asSingleByte[from][l];
    }
    i = end;
  }
  return *std::min_element(std::begin(utf8), std::end(utf8)) <=
         *std::min_element(std::begin(single), std::end(single));
}

std::uint64_t bestUtf8(const RunJudge& j) { return cheaper(j.asUtf8); }

std::uint64_t bestSingleByte(const RunJudge& j, Encoding e) { return cheaper(j.asSingleByte[e]); }

}  // namespace halvic
