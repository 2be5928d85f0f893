#include "engine/repair.h"

#include <algorithm>
#include <memory>
#include <array>
#include <utility>
#include <vector>

#include "engine/codepages.h"
#include "engine/detect.h"
#include "engine/detect_readings.h"
#include "text/utf8.h"

namespace halvic {

const char* const kRepairTableNames[kRepairTableCount] = {
    "cp1250", "iso-8859-2", "cp852", "mac-ce", "kamenicky", "windows-1252", "iso-8859-1"};

namespace {

// Windows 1252 from 0x80 to 0x9F; its other bytes are ISO 8859-1's. Its five undefined bytes
// read as the C1 controls of their numbers, as the five code pages' do.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// A table both ways. Every byte reads as a character of its own, so a text that all encodes
// through a table gives back the same characters when read through it again.
struct Table {
  std::array<char16_t, 256> toChar{};
  std::array<std::pair<char16_t, std::uint8_t>, 128> high{};  // sorted by character

  int byteOf(char32_t c) const {
    if (c < 0x80) return static_cast<int>(c);
    const auto at = std::lower_bound(high.begin(), high.end(), std::pair<char16_t, std::uint8_t>(
                                         static_cast<char16_t>(c > 0xFFFF ? 0xFFFF : c), 0));
    return at != high.end() && at->first == c ? at->second : -1;
  }
};

const std::array<Table, kRepairTableCount>& tables() {
  static const std::array<Table, kRepairTableCount> all = [] {
    std::array<Table, kRepairTableCount> t{};
    for (int e = 0; e < kRepairTableCount; ++e) {
      for (int b = 0; b < 256; ++b)
        t[e].toChar[b] = e < kSingleByteInputCount ? kCodePages[e][b]
                         : e == kWindows1252Table && b >= 0x80 && b < 0xA0
                             ? kWindows1252High[b - 0x80]
                             : static_cast<char16_t>(b);
      for (int b = 0x80; b < 256; ++b)
        t[e].high[b - 0x80] = {t[e].toChar[b], static_cast<std::uint8_t>(b)};
      std::sort(t[e].high.begin(), t[e].high.end());
    }
    return t;
  }();
  return all;
}

using Chars = std::vector<char32_t>;

// A character's class as the judge scores it: a no-break space is a space, which a clean text
// holds often and which the model, trained on text without it, takes for a rare sign.
std::uint8_t classOf(char32_t c) {
  if (c == 0xA0) return static_cast<std::uint8_t>(model::kCaseless << 6 | model::kSeparator);
  if (c == 0xAB || c == 0xBB) return packedClassOf('"');
  return packedClassOf(c);
}

// Appends the characters of valid UTF-8 to `out`; false, and `out` unfinished, where it is not.
bool appendCharacters(std::string_view text, Chars& out) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    char32_t c = 0;
    const std::size_t n = utf8::decode(text.substr(i), c);
    if (n == 0) return false;
    out.push_back(c);
    i += n;
  }
  return true;
}

// Sums of the model's costs in each language, in quarter bits.
struct Cost {
  std::uint64_t language[model::kLanguageCount] = {};
  void add(std::uint8_t a, std::uint8_t b, std::uint64_t times = 1) {
    for (int l = 0; l < model::kLanguageCount; ++l) language[l] += times * pairCost(l, a, b);
  }
  void add(const Cost& other) {
    for (int l = 0; l < model::kLanguageCount; ++l) language[l] += other.language[l];
  }
  std::uint64_t best() const { return std::min(language[0], language[1]); }
};

// By how much the undone text must be more likely, in quarter bits. UTF-8 read through a table
// is told by its pairs of lead and continuation characters: six bits and three for each
// character above ASCII. A misread changes characters one for one and may turn the foreign
// letters of a clean text into Czech ones: eleven bits and five for each changed character that
// is a letter as it stands, but for the Czech and Slovak letters that other alphabets lack (a
// clean text in another language seldom holds them, a misread Czech one often), while a sign
// in the middle of a word costs the model enough of itself. Fitted on one half of the model's
// held-out text (bench/repair, REPAIR_SPLIT=dev) and the other languages' manual pages,
// keeping every clean text as it is.
constexpr std::uint64_t kUtf8Margin = 4 * 6, kUtf8Character = 4 * 3;
constexpr std::uint64_t kMisreadMargin = 4 * 11, kChangedLetter = 4 * 5;
// And three more for each that is one of the letters foreign to both languages, whose class the
// model charges for which of its letters it is.
constexpr std::uint64_t kChangedForeign = 4 * 3;
std::uint64_t marginFor(std::uint64_t high) { return kUtf8Margin + kUtf8Character * high; }
std::uint64_t misreadMargin(std::uint64_t letters, std::uint64_t foreign) {
  return kMisreadMargin + kChangedLetter * letters + kChangedForeign * foreign;
}

// UTF-8 read through a table, read back: the bytes each character stands for there, taken as
// UTF-8 as they come.
struct Utf8Undoer {
  std::uint8_t sequence[4] = {};
  int have = 0, need = 0;

  // The next byte; false where it cannot be UTF-8. `code` is set, and `done` true, when it ends
  // a character.
  bool take(std::uint8_t b, char32_t& code, bool& done) {
    done = false;
    if (need == 0) {
      if (b < 0x80) return code = b, done = true;
      need = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
      if (need == 0) return false;
      sequence[0] = b;
      have = 1;
      return true;
    }
    if ((b & 0xC0) != 0x80) return false;
    sequence[have++] = b;
    if (have < need) return true;
    const std::size_t n = utf8::decode(
        std::string_view(reinterpret_cast<const char*>(sequence), static_cast<std::size_t>(need)), code);
    need = have = 0;
    return n != 0 && (done = true);
  }
};

// The cost of one line undone as UTF-8 read through `table`, and the characters it changes;
// false where it cannot be undone so.
// `cut`, where given, tells a line that fails only by ending inside a character.
bool undoneUtf8Cost(const Chars& line, const Table& table, Cost& cost, bool* cut = nullptr) {
  Utf8Undoer undoer;
  std::uint8_t previous = model::kSeparator;
  bool previousHigh = false, undoneHigh = false;
  for (char32_t c : line) {
    const int b = table.byteOf(c);
    char32_t code = 0;
    bool done = false;
    if (b < 0 || !undoer.take(static_cast<std::uint8_t>(b), code, done)) return false;
    if (!done) continue;
    const std::uint8_t packed = classOf(code);
    if (code >= 0x80 || previousHigh) cost.add(previous, packed);
    previous = packed;
    previousHigh = code >= 0x80;
    undoneHigh = undoneHigh || previousHigh;
  }
  if (undoer.need != 0) {
    // Only after a character undone whole: a lone last letter tells nothing.
    if (cut) *cut = undoneHigh;
    return false;
  }
  if (previousHigh) cost.add(previous, model::kSeparator);
  return true;
}

// A letter of the Latin script, as the model's classes have it.
bool isLetter(std::uint8_t packed) {
  const int c = model::classOf(packed);
  return c >= 1 && c <= model::kOtherLetterClass - 1;
}

// A letter that a clean text in another language may hold as well: any but the Czech and
// Slovak ones that the Western and the Polish alphabets lack (č ď ě ĺ ľ ň ŕ ř š ť ů ž; the model's
// classes have áäčďéěíĺľňóôŕřšťúůýž after a-z).
bool isForeignLetter(std::uint8_t packed) {
  static constexpr bool kOurOwn[20] = {false, false, true,  true, false, true, false,
                                       true,  true,  true,  false, false, true, true,
                                       true,  true,  false, true,  false, true};
  const int c = model::classOf(packed) - 27;
  return isLetter(packed) && !(c >= 0 && c < 20 && kOurOwn[c]);
}

// Whether a letter is of neither language: of the other Latin letters' class, just before the
// other scripts' letters', or of that.
bool isLetterOfNeither(std::uint8_t packed) {
  const int c = model::classOf(packed);
  return c == model::kOtherLetterClass - 1 || c == model::kOtherLetterClass;
}

// The characters a misread undone changes that then stand beside a letter, counted once for
// each such neighbour: a text that a wrong code page broke had its letters changed inside words,
// while signs that a clean text holds between spaces («, », ±) change into letters standing
// alone, which tells nothing.
std::uint64_t inWords(std::uint8_t a, std::uint8_t b, bool aChanged, bool bChanged) {
  return isLetter(a) && isLetter(b) ? aChanged + bChanged : 0;
}

// The ways a single-byte text can have been converted from the wrong encoding.
constexpr int kMisreadCount = kSingleByteInputCount * (kSingleByteInputCount - 1);
struct Misread {
  Encoding readAs, original;
};
constexpr std::array<Misread, kMisreadCount> kMisreads = [] {
  std::array<Misread, kMisreadCount> m{};
  int i = 0;
  for (Encoding readAs = 0; readAs < kSingleByteInputCount; ++readAs)
    for (Encoding original = 0; original < kSingleByteInputCount; ++original)
      if (original != readAs) m[i++] = {readAs, original};
  return m;
}();

// The text's characters above ASCII, each a symbol after the 128 of ASCII: few enough in any
// real text (a text with more is not judged, which leaves it as it is). Neighbouring symbols are
// counted by pairs, since undoing a misread maps each character on its own.
constexpr int kMaxHigh = 256;
// Lines kept to be judged on their own when the whole is not broken; those after are not.
constexpr std::size_t kMaxSuspects = 4096;
constexpr int kSymbols = 128 + kMaxHigh;

struct Verdict {
  bool found = false;
  Encoding original = -1;
  int readAs = -1;
};

struct Judge {
  std::vector<std::uint16_t> symbolOf = std::vector<std::uint16_t>(0x10000, 0);  // 0: none yet
  std::vector<char32_t> high;
  std::vector<std::uint64_t> highCount;
  std::vector<std::uint32_t> pairs = std::vector<std::uint32_t>(kSymbols * kSymbols, 0);
  // Bit w: undoing misread w could make the pair cheaper by more than the margin for it
  // (bit 31: not worked out yet).
  std::vector<std::uint32_t> helps = std::vector<std::uint32_t>(kSymbols * kSymbols, 1u << 31);
  // Each symbol's class as it stands and under each misread undone, and whether undoing
  // changes it; the encodings readAs that hold it, a bit each.
  std::array<std::uint8_t, kSymbols> asIs{};
  std::array<std::array<std::uint8_t, kSymbols>, kMisreadCount> packed{};
  std::array<std::array<bool, kSymbols>, kMisreadCount> changed{};
  std::array<std::uint8_t, kSymbols> encodedIn{};
  // The misreads (a bit each) that may be undone where the symbol is: not those that make it a
  // line of a box, which no sentence holds and into which any text reads well enough.
  std::array<std::uint32_t, kSymbols> allowedIn{};
  // The pairs counted so far, each once: what the next text's judging puts back.
  std::vector<std::uint32_t> touched;

  Judge() {
    for (int s = 0; s < 128; ++s) {
      asIs[s] = classOf(static_cast<char32_t>(s));
      for (auto& p : packed) p[s] = asIs[s];
      encodedIn[s] = (1u << kSingleByteInputCount) - 1;
      allowedIn[s] = (1u << kMisreadCount) - 1;
    }
  }

  // The symbol of a character, or -1 where there are too many or it is beyond the BMP (which no
  // table holds, so that the text is not broken).
  int symbol(char32_t c) {
    if (c < 0x80) return static_cast<int>(c);
    if (c > 0xFFFF) return -1;
    std::uint16_t& s = symbolOf[c];
    if (s == 0) {
      if (high.size() == kMaxHigh) return -1;
      high.push_back(c);
      highCount.push_back(0);
      s = static_cast<std::uint16_t>(127 + high.size());
      const auto& t = tables();
      asIs[s] = classOf(c);
      encodedIn[s] = 0;
      allowedIn[s] = 0;
      for (Encoding e = 0; e < kSingleByteInputCount; ++e)
        if (t[e].byteOf(c) >= 0) encodedIn[s] |= 1u << e;
      for (int w = 0; w < kMisreadCount; ++w) {
        const auto [readAs, original] = kMisreads[w];
        const int b = t[readAs].byteOf(c);
        const char32_t undone = b < 0 ? c : t[original].toChar[b];
        packed[w][s] = classOf(undone);
        changed[w][s] = undone != c;
        if (undone < 0x2500 || undone > 0x259F) allowedIn[s] |= 1u << w;
      }
    }
    return s;
  }

  void count(int a, int b) {
    const int at = a * kSymbols + b;
    if (pairs[at]++ == 0) touched.push_back(static_cast<std::uint32_t>(at));
  }

  // Ready for another text: only what the last one touched is put back.
  void clear() {
    for (std::uint32_t at : touched) pairs[at] = 0, helps[at] = 1u << 31;
    touched.clear();
    for (char32_t c : high) symbolOf[c] = 0;
    high.clear();
    highCount.clear();
  }

  std::uint32_t helpsOf(int a, int b) {
    std::uint32_t& h = helps[a * kSymbols + b];
    if (h >> 31) {
      h = 0;
      for (int w = 0; w < kMisreadCount; ++w)
        for (int l = 0; l < model::kLanguageCount; ++l)
          if (pairCost(l, asIs[a], asIs[b]) >
              pairCost(l, packed[w][a], packed[w][b]) + (changed[w][b] ? kChangedLetter : 0))
            h |= 1u << w;
    }
    return h;
  }

  // The misreads whose readAs holds every symbol in `mask` (the AND of their encodedIn).
  static std::uint32_t misreadsIn(std::uint8_t encodable) {
    std::uint32_t m = 0;
    for (int w = 0; w < kMisreadCount; ++w)
      if (encodable >> kMisreads[w].readAs & 1) m |= 1u << w;
    return m;
  }
};

// Each line of the text, ends included.
template <typename F>
void forEachLine(std::string_view text, F&& f) {
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    f(start, text.substr(start, end - start));
    start = end;
  }
}

// The best way of undoing one line on its own, trying as UTF-8 if `asUtf8` and the misreads in
// `misreads` (a bit each).
Verdict judgeLine(const Chars& line, const Judge& judge, const std::vector<int>& symbols,
                  bool asUtf8, std::uint32_t misreads) {
  Verdict best;
  Cost asIsCost;
  std::uint64_t high = 0;
  int previous = '\n';
  for (int s : symbols) {
    if (s >= 128 || previous >= 128) asIsCost.add(judge.asIs[previous], judge.asIs[s]);
    high += s >= 128;
    previous = s;
  }
  if (previous >= 128) asIsCost.add(judge.asIs[previous], model::kSeparator);
  const std::uint64_t asIs = asIsCost.best();
  std::uint64_t bestCost = UINT64_MAX;
  const auto& t = tables();
  for (int readAs = 0; asUtf8 && readAs < kRepairTableCount; ++readAs) {
    Cost cost;
    if (!undoneUtf8Cost(line, t[readAs], cost)) continue;
    const std::uint64_t c = cost.best();
    if (c + marginFor(high) < asIs && c < bestCost) best = {true, kUtf8, readAs}, bestCost = c;
  }
  for (int w = 0; w < kMisreadCount; ++w) {
    if (!(misreads >> w & 1)) continue;
    Cost cost;
    std::uint64_t changed = 0;
    previous = '\n';
    std::uint64_t inWord = 0, letters = 0, foreign = 0;
    for (int s : symbols) {
      if (s >= 128 || previous >= 128) {
        cost.add(judge.packed[w][previous], judge.packed[w][s]);
        inWord += inWords(judge.packed[w][previous], judge.packed[w][s],
                          judge.changed[w][previous], judge.changed[w][s]);
      }
      changed += judge.changed[w][s];
      letters += judge.changed[w][s] && isForeignLetter(judge.asIs[s]);
      foreign += judge.changed[w][s] && isLetterOfNeither(judge.asIs[s]);
      previous = s;
    }
    if (previous >= 128) cost.add(judge.packed[w][previous], model::kSeparator);
    const std::uint64_t c = cost.best();
    if (changed > 0 && inWord >= changed && c + misreadMargin(letters, foreign) < asIs &&
        c < bestCost)
      best = {true, kMisreads[w].original, kMisreads[w].readAs}, bestCost = c;
  }
  return best;
}

}  // namespace

Breakage findBreakage(std::string_view text) {
  Breakage out;
  // One pass over the lines: the pairs of symbols counted, each way of undoing UTF-8 tried line
  // by line (a clean text's first letter above ASCII rules it out), and the lines kept that
  // could be broken on their own.
  const auto& t = tables();
  // Made once a thread, on the heap: its tables are large beside a short text.
  static thread_local std::unique_ptr<Judge> judgeOfThread;
  if (!judgeOfThread) judgeOfThread = std::make_unique<Judge>();
  Judge* const judge = judgeOfThread.get();
  judge->clear();
  Chars line;
  std::vector<int> symbols;
  bool judged = true, anyHigh = false;
  std::array<bool, kRepairTableCount> utf8Whole, utf8CutAtEnd{};
  utf8Whole.fill(true);
  std::array<Cost, kRepairTableCount> utf8Cost{};
  std::uint64_t highChars = 0;
  struct Suspect {
    std::size_t start, length;
    bool asUtf8;
    std::uint32_t misreads;
  };
  std::vector<Suspect> suspects;
  forEachLine(text, [&](std::size_t start, std::string_view bytes) {
    if (!judged) return;
    line.clear();
    if (!appendCharacters(bytes, line)) return void(judged = false);
    int previous = '\n';
    std::uint64_t lineHigh = 0;
    std::uint32_t helps = 0;
    std::uint8_t encodable = (1u << kSingleByteInputCount) - 1;
    std::uint32_t allowed = (1u << kMisreadCount) - 1;
    for (char32_t c : line) {
      const int s = judge->symbol(c);
      if (s < 0) return void(judged = false);
      if (s >= 128 || previous >= 128) {
        judge->count(previous, s);
        helps |= judge->helpsOf(previous, s);
      }
      if (s >= 128) {
        ++judge->highCount[s - 128], ++lineHigh;
        encodable &= judge->encodedIn[s];
        allowed &= judge->allowedIn[s];
      }
      previous = s;
    }
    if (previous >= 128) {
      judge->count(previous, '\n');
      helps |= judge->helpsOf(previous, '\n');
    }
    if (lineHigh == 0) return;  // undone the same every way
    highChars += lineHigh;
    anyHigh = true;
    bool asUtf8 = false;
    for (int readAs = 0; readAs < kRepairTableCount; ++readAs) {
      Cost cost;
      bool cut = false;
      const bool undone = undoneUtf8Cost(line, t[readAs], cost, &cut);
      asUtf8 = asUtf8 || undone;
      utf8CutAtEnd[readAs] = utf8Whole[readAs] && cut;
      if (utf8Whole[readAs]) {
        utf8Whole[readAs] = undone;
        utf8Cost[readAs].add(cost);
      }
    }
    const std::uint32_t misreads = helps & allowed & Judge::misreadsIn(encodable);
    if ((asUtf8 || misreads != 0) && suspects.size() < kMaxSuspects)
      suspects.push_back({start, bytes.size(), asUtf8, misreads});
  });
  if (!judged || !anyHigh) return out;

  // The text as a whole, from the pairs.
  const int symbolCount = 128 + static_cast<int>(judge->high.size());
  Cost asIs;
  std::array<Cost, kMisreadCount> misreadCost{};
  std::array<std::uint64_t, kMisreadCount> changed{}, inWord{}, letters{}, foreign{};
  std::uint8_t encodable = (1u << kSingleByteInputCount) - 1;
  std::uint32_t allowed = (1u << kMisreadCount) - 1;
  for (int s = 128; s < symbolCount; ++s) encodable &= judge->encodedIn[s], allowed &= judge->allowedIn[s];
  // UTF-8 read through a table and cut inside its last character cannot be undone so; that it
  // reads better undone as a misread does not make it one.
  const bool cutUtf8 =
      std::find(utf8CutAtEnd.begin(), utf8CutAtEnd.end(), true) != utf8CutAtEnd.end();
  const std::uint32_t misreads = cutUtf8 ? 0 : allowed & Judge::misreadsIn(encodable);
  for (const std::uint32_t at : judge->touched) {
    const int a = static_cast<int>(at / kSymbols), b = static_cast<int>(at % kSymbols);
    const std::uint32_t n = judge->pairs[at];
    asIs.add(judge->asIs[a], judge->asIs[b], n);
    for (int w = 0; w < kMisreadCount; ++w)
      if (misreads >> w & 1) {
        misreadCost[w].add(judge->packed[w][a], judge->packed[w][b], n);
        inWord[w] += n * inWords(judge->packed[w][a], judge->packed[w][b], judge->changed[w][a],
                                 judge->changed[w][b]);
      }
  }
  for (int w = 0; w < kMisreadCount; ++w)
    for (int s = 128; s < symbolCount; ++s)
      if (judge->changed[w][s]) {
        changed[w] += judge->highCount[s - 128];
        if (isForeignLetter(judge->asIs[s])) letters[w] += judge->highCount[s - 128];
        if (isLetterOfNeither(judge->asIs[s])) foreign[w] += judge->highCount[s - 128];
      }

  Verdict whole;
  std::uint64_t bestCost = UINT64_MAX;
  const std::uint64_t asIsCost = asIs.best();
  for (int readAs = 0; readAs < kRepairTableCount; ++readAs) {
    const std::uint64_t c = utf8Cost[readAs].best();
    if (utf8Whole[readAs] && c + marginFor(highChars) < asIsCost && c < bestCost)
      whole = {true, kUtf8, readAs}, bestCost = c;
  }
  for (int w = 0; w < kMisreadCount; ++w) {
    if (!(misreads >> w & 1)) continue;
    const std::uint64_t c = misreadCost[w].best();
    if (changed[w] > 0 && inWord[w] >= changed[w] &&
        c + misreadMargin(letters[w], foreign[w]) < asIsCost && c < bestCost)
      whole = {true, kMisreads[w].original, kMisreads[w].readAs}, bestCost = c;
  }
  if (whole.found) {
    out.broken = true;
    out.original = whole.original;
    out.readAs = whole.readAs;
    return out;
  }

  // Not broken as a whole: a line broken on its own tells of a text broken in part.
  for (const Suspect& suspect : suspects) {
    const std::string_view bytes = text.substr(suspect.start, suspect.length);
    line.clear();
    appendCharacters(bytes, line);
    symbols.clear();
    for (char32_t c : line) symbols.push_back(judge->symbol(c));
    if (judgeLine(line, *judge, symbols, suspect.asUtf8, suspect.misreads).found) {
      const auto firstHigh = std::find_if(bytes.begin(), bytes.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x80;
      });
      out.partly = true;
      out.partlyFrom = suspect.start + static_cast<std::uint64_t>(firstHigh - bytes.begin());
      break;
    }
  }
  return out;
}

std::string repairBroken(std::string_view text, const Breakage& breakage) {
  std::string out(text);
  out.resize(repairInPlace(reinterpret_cast<std::uint8_t*>(out.data()), out.size(), breakage));
  return out;
}

std::size_t repairInPlace(std::uint8_t* text, std::size_t n, const Breakage& breakage) {
  const Table& readAs = tables()[breakage.readAs];
  std::size_t written = 0;
  for (std::size_t i = 0; i < n;) {
    char32_t c = text[i];
    std::size_t length = 1;
    if (c >= 0x80)
      length = std::max<std::size_t>(
          1, utf8::decode(std::string_view(reinterpret_cast<const char*>(text + i), n - i), c));
    text[written++] = static_cast<std::uint8_t>(readAs.byteOf(c));
    i += length;
  }
  return written;
}

const char* breakageOriginalName(const Breakage& breakage) {
  return breakage.original == kUtf8 ? "utf-8" : kDetectNames[breakage.original];
}

std::string breakageName(const Breakage& breakage) {
  return std::string(breakageOriginalName(breakage)) + " read as " +
         kRepairTableNames[breakage.readAs];
}

}  // namespace halvic
