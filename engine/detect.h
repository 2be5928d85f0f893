#pragma once
// Names the encoding of a text from its bytes: ASCII, UTF-8, one of the five single-byte input
// encodings, or UTF-8 with stretches in one of those. Fed block by block, in memory that does not
// grow with the text.
//
// How: every pair of neighbouring bytes of which at least one is above 0x7F is counted, once, in
// a table of 256 x 256 counts (detect_counts.h); at the end each encoding's cost is the sum over
// the pairs of what the character model (detect_model.h) says the two characters cost in Czech,
// and in Slovak, and the cheapest encoding wins, ties going to the one a user expects first.
// Pairs near bytes that are not UTF-8 are counted apart, so that a mixed text's foreign
// stretches are judged on their own. Alongside, each run of bytes above 0x7F is read both as
// UTF-8 and in each single-byte encoding (detect_readings.h): valid UTF-8 is UTF-8 unless a
// single-byte reading is far more likely, a text with bytes that are not UTF-8 is mixed only
// where valid UTF-8 apart from them reads far more likely as UTF-8, and a short text's costs are
// those of its runs read in full, letter contexts included. The scan (detect_scan.h) does not
// care where blocks end: the answer is the same however the text is fed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/detect_readings.h"
#include "engine/encodings.h"
#include "engine/processor.h"

namespace halvic {

enum class TextKind : std::int32_t {
  Empty = 1,       // no bytes
  Binary = 2,      // a NUL byte, or control bytes more than 1 in 64 of all bytes
  Ascii = 3,       // no byte above 0x7F
  Utf8 = 4,        // valid UTF-8 with at least one multibyte sequence
  SingleByte = 5,  // one of the five single-byte encodings
  Mixed = 6,       // valid UTF-8 in parts, single-byte in others
};

struct Detection {
  TextKind kind = TextKind::Empty;
  Encoding encoding = -1;    // SingleByte: the encoding; Mixed: that of the stretches not UTF-8
  std::uint8_t sameText = 0;  // bit e: encoding e reads those bytes as the same text (own bit too)
  std::int32_t confidence = 100;  // percent: the model's odds of the answer over the others
  std::uint64_t mixedFrom = 0;     // Mixed: where the first stretch that is not UTF-8 begins
  std::uint64_t firstInvalid = 0;  // Mixed: the first byte that is not part of valid UTF-8
};

// Detection::firstInvalid of a mixed text whose every byte is valid UTF-8.
inline constexpr std::uint64_t kNoInvalidByte = UINT64_MAX;

// The short names the command line shows: cp1250, iso-8859-2, cp852, mac-ce, kamenicky.
extern const char* const kDetectNames[kSingleByteInputCount];

// The order in which equal costs are settled: the encoding a user expects first comes first.
extern const Encoding kDetectPreference[kSingleByteInputCount];

struct DetectCounts;  // the pair counts, 768 KiB

// What the scan has seen so far, besides the pair counts.
struct DetectProgress {
  std::uint64_t bytes = 0;
  std::uint64_t controls = 0;  // control bytes other than TAB, LF, FF, CR, SUB and ESC
  bool nul = false;
  bool finished = false;
  std::uint64_t scanned = 0;  // the offset of the chunk being staged
  // The 8 bytes before that chunk (the text reads as if line ends came before it), then the
  // bytes of it that have come, `staged` of them, and room for the end's three line ends.
  std::uint8_t stage[8 + 64 + 3] = {'\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n'};
  std::size_t staged = 0;

  // The UTF-8 check.
  std::uint64_t invalid = 0;          // chunks with places where UTF-8 breaks
  std::uint64_t foreignCarry = 0;     // the next chunk's first pairs that are foreign
  std::uint8_t tailUtf8 = 0;          // the last chunk's last three pairs sorted as UTF-8
  std::uint8_t settledTail = 0;       // ... of them, those left uncounted
  // Before the first byte that is not UTF-8: after its last sequence of a Latin letter or
  // general punctuation, and after its last line end.
  std::uint64_t lastSequenceEnd = 0;
  std::uint64_t lineStart = 0;
  std::uint64_t firstInvalid = UINT64_MAX;
  std::uint64_t mixedFrom = 0;
  std::uint64_t lastError = 0;  // the error bits of the last chunk scanned
};

struct Detector {
  Detector();
  ~Detector();
  Detector(const Detector&) = delete;
  Detector& operator=(const Detector&) = delete;

  std::unique_ptr<DetectCounts> counts;
  Kernel kernel = Kernel::Best;  // Plain: the plain byte loop, for tests
  DetectProgress at;
  std::unique_ptr<RunMemo> memo;  // kept over the texts
  RunJudge judge;
};

// Starts over, keeping the counts' memory.
void detectReset(Detector& detector);

// Takes the next `n` bytes of the text; blocks may be of any size.
void detectFeed(Detector& detector, const std::uint8_t* data, std::size_t n);

// Ends the text: a sequence cut short by the end is not UTF-8. No bytes may follow.
void detectFinish(Detector& detector);

// The answer on what was fed so far; after detectFinish, the final one.
Detection detectResult(const Detector& detector);

// The whole text at once.
Detection detectEncoding(const std::uint8_t* data, std::size_t n);

}  // namespace halvic
