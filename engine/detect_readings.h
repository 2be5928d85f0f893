#pragma once
// The two readings of a run of bytes above 0x7F: as UTF-8 and as each single-byte encoding.
//
// Bytes of a single-byte text are now and then valid UTF-8 by chance (Windows 1250 "ĹŽ" is
// C5 8E, UTF-8's "Ŏ"; Mac CE "ří" is DE 92, a letter of Thaana), and a short UTF-8 text in
// another script reads as some string of single-byte letters. Neither the leads of the
// sequences nor their number tell the two apart; what the characters are does. So each run of
// bytes above 0x7F, with the byte before it and the byte after it (both ASCII, or the text's
// edge, which reads as a line end), is read both ways and each reading costs what the model
// says of it: the single-byte reading the Czech or Slovak character pairs, the UTF-8 reading the
// same pairs where its characters are of Latin text, and beside letters of other scripts what a
// text of any script makes likely (a word keeps to one script; a script few texts use, or a
// letter of one script inside a word of another, is unlikely).

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/detect_model.h"
#include "engine/encodings.h"

namespace halvic {

// Costs in quarter bits, each language apart.
struct RunReadings {
  bool utf8 = false;  // the run is valid UTF-8
  std::uint64_t asUtf8[model::kLanguageCount] = {};
  std::uint64_t asSingleByte[kSingleByteInputCount][model::kLanguageCount] = {};
};

// The run data[0..n), all bytes above 0x7F, between the bytes `before` and `after`, with
// `twoBefore` before `before` (a line end at the text's edge); read in the single-byte
// encodings only if `singleByte`, or if it is valid UTF-8; in `only` of them alone when it is an
// encoding (the others' readings are then left at 0).
RunReadings readRun(std::uint8_t twoBefore, std::uint8_t before, const std::uint8_t* data, std::size_t n,
                    std::uint8_t after, bool singleByte = true, Encoding only = -1);

// How a mixed text's line is read (and a file name in a job whose names are single-byte): one
// that holds bytes that are not UTF-8 is in the other encoding whole; valid UTF-8 with characters
// above ASCII as whichever reading the model finds more likely, in UTF-8 or in the other
// encoding `from` (whose bytes are valid UTF-8 now and then by chance, PC - Latin 2 "ďá" D4 A0 or
// Macintosh "ří" DE 92, sometimes whole lines of them); ASCII either way. True for UTF-8.
bool readsAsUtf8(const std::uint8_t* line, std::size_t n, Encoding from);

// The packed class (detect_model.h) of a code point, and of each byte in each encoding.
std::uint8_t packedClassOf(char32_t code);
using ByteClasses = std::array<std::array<std::uint8_t, 256>, kSingleByteInputCount>;
const ByteClasses& byteClasses();

// What the model says the character pair costs in `language`: `second` after `first`.
unsigned pairCost(int language, std::uint8_t firstPacked, std::uint8_t secondPacked);

// The readings of short runs, remembered over a detector's texts: a run's readings hang on its
// bytes and the two beside it alone, and most runs of a Czech or Slovak text are a letter or
// two that come again and again. Kept as they come, one a slot, in memory that does not grow.
struct RunMemo {
  static constexpr std::size_t kSlots = 4096;
  static constexpr std::size_t kLongest = 4;  // bytes of the longest run remembered
  struct Slot {
    std::uint64_t key = 0;  // 0: empty
    bool utf8 = false;
    std::uint16_t asUtf8[model::kLanguageCount] = {};
    std::uint16_t asSingleByte[kSingleByteInputCount][model::kLanguageCount] = {};
  };
  std::array<Slot, kSlots> slots{};
};

// A text's runs read both ways as the detector's scan goes by, chunk by chunk, in memory that
// does not grow: the sums over the runs that are valid UTF-8 and stand apart from bytes that
// are not (none within three bytes of them), and which bytes above 0x7F the text has. The
// answer does not depend on where blocks or chunks end.
struct RunJudge {
  static constexpr std::size_t kRunBytes = 32;  // a longer run is read by its start
  // The first this many runs are read in each encoding whether UTF-8 or not, so that a text
  // with no more is scored exactly; after them, only the runs that stand apart.
  static constexpr std::uint64_t kExactRuns = 4096;
  struct Run {
    std::uint8_t twoBefore = '\n';
    std::uint8_t before = '\n';
    std::uint8_t after = '\n';
    std::array<std::uint8_t, kRunBytes> bytes{};
    std::size_t length = 0;
    bool bad = false;  // not UTF-8 in or near it
    unsigned needBits = 0;
    std::uint64_t line = kNoLine;  // where its line starts
  };
  static constexpr std::uint64_t kNoLine = UINT64_MAX;
  // The run being read, whose bytes go on into the next chunk when `open`; and the runs that
  // have ended, but for which the error bits of the next chunk's first `needBits` bytes still
  // count (two at most: they end in a chunk's last five bytes, a byte apart at least).
  Run run;
  bool open = false;
  std::array<Run, 2> waiting{};
  std::size_t waitingCount = 0;
  std::uint64_t runs = 0;
  // Over the first kExactRuns runs, in each encoding.
  std::uint64_t allAsSingleByte[kSingleByteInputCount][model::kLanguageCount] = {};
  // Sums over the valid runs that stand apart.
  std::uint64_t validRuns = 0;
  std::uint64_t asUtf8[model::kLanguageCount] = {};
  std::uint64_t asSingleByte[kSingleByteInputCount][model::kLanguageCount] = {};
  // For each encoding, by how much the UTF-8 readings of those of them that read better so
  // are more likely than their reading in that encoding.
  std::uint64_t utf8Evidence[kSingleByteInputCount] = {};
  std::array<bool, 256> seen{};  // over the first kExactRuns runs
  // Once the text is beyond doubt UTF-8 in parts, runs are no longer read.
  bool settled = false;

  // Line by line up to the first run that is not UTF-8 or near such bytes (then `lines` ends):
  // which lines read as an encoding rather than as UTF-8, as a mixed text's conversion reads
  // them. A text settled early is read on for its lines alone, up to kExactRuns runs in all
  // (`linesCut` when there were more). The line being read, and its sums so far.
  bool lines = true;
  bool linesCut = false;
  std::uint64_t line = kNoLine;
  std::uint64_t lineUtf8[model::kLanguageCount] = {};
  std::uint64_t lineSingle[kSingleByteInputCount][model::kLanguageCount] = {};
  std::array<std::uint64_t, 4> lineSeen{};  // a bit a byte
  // For each encoding, where the lines that read as it, up to the line being read (but for
  // those of ASCII alone, which read either way), begin; kNoLine after one that reads as UTF-8.
  std::uint64_t stretchFrom[kSingleByteInputCount] = {kNoLine, kNoLine, kNoLine, kNoLine, kNoLine};
  // Lines that read far more likely as some encoding than as UTF-8: their sums in every
  // encoding and their bytes; for each encoding, where the stretch of the first such line of it
  // begins; and by how much the other lines read more likely as UTF-8 than as it.
  std::uint64_t farSingle[kSingleByteInputCount][model::kLanguageCount] = {};
  std::array<bool, 256> farSeen{};
  std::uint64_t farFrom[kSingleByteInputCount] = {kNoLine, kNoLine, kNoLine, kNoLine, kNoLine};
  std::uint64_t lineEvidence[kSingleByteInputCount] = {};
  RunMemo* memo = nullptr;  // where short runs' readings are remembered, if anywhere
};

// Whether the judge reads runs still.
inline bool judgeReads(const RunJudge& j) { return !j.settled || j.lines; }

// Whether the scan is to hand the judge a chunk: `high` its bytes above 0x7F, `utf8Pairs` its
// pairs with such a byte that are not near bytes that are not UTF-8.
inline bool judgeWants(const RunJudge& j, std::uint64_t high, std::uint64_t utf8Pairs) {
  return judgeReads(j) && (j.open || j.waitingCount > 0 || (j.runs < RunJudge::kExactRuns ? high : utf8Pairs) != 0);
}

// The chunk of `len` bytes at p (the byte before it at p[-1]), with its masks, a bit a byte:
// `high` the bytes above 0x7F, `error` where UTF-8 breaks, `errorBefore` that of the chunk
// before.
// `base` is its offset in the text, and `line` where the line its first byte is on begins
// (RunJudge::kNoLine once lines no longer count). The chunks come in order; the judge may be
// handed only those judgeWants.
void judgeChunk(RunJudge& judge, const std::uint8_t* p, std::size_t len, std::uint64_t high,
                std::uint64_t error, std::uint64_t errorBefore, std::uint64_t base,
                std::uint64_t line);
// After the last chunk.
void judgeFinish(RunJudge& judge);

// Quarter bits by which a reading counts as far more likely than another.
inline constexpr std::uint64_t kFarMoreLikely = 4 * 12;
// Quarter bits of evidence by which valid UTF-8 beside bytes that are not is real: more than a
// chance sequence or two gather, less than one letter of real UTF-8 text gives (some 24 bits);
// fitted on the held-out mixed and single-byte texts.
inline constexpr std::uint64_t kRealUtf8 = 4 * 14;
// Quarter bits of evidence after which the judge stops reading.
inline constexpr std::uint64_t kBeyondDoubt = 4 * 256;

// The cheaper language's sum: of the UTF-8 readings, and of the readings in `encoding`.
std::uint64_t bestUtf8(const RunJudge& judge);
std::uint64_t bestSingleByte(const RunJudge& judge, Encoding encoding);

}  // namespace halvic
