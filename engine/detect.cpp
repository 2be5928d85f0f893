#include "engine/detect.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/codepages.h"
#include "engine/detect_counts.h"
#include "engine/detect_model.h"
#include "engine/detect_readings.h"
#include "engine/detect_scan.h"

namespace halvic {

const char* const kDetectNames[kSingleByteInputCount] = {"cp1250", "iso-8859-2", "cp852",
                                                        "mac-ce", "kamenicky"};
const Encoding kDetectPreference[kSingleByteInputCount] = {kWindows1250, kIsoLatin2, kPcLatin2,
                                                          kKamenicky, kMacintosh};

namespace {

// The model's costs, in quarter bits, read as odds of information: calibrated on the held-out
// texts so that the answers given at a confidence are right at least as often as it says.
constexpr double kCalibration = 1.0;

// The cheapest encoding by the costs, ties to the preferred, with its odds and the encodings
// that read the seen bytes as the same text.
void choose(const std::uint64_t (&cost)[kSingleByteInputCount][model::kLanguageCount],
            const std::array<bool, 256>& seen, Detection& out) {
  std::uint64_t best[kSingleByteInputCount];
  for (int e = 0; e < kSingleByteInputCount; ++e)
    best[e] = *std::min_element(std::begin(cost[e]), std::end(cost[e]));
  Encoding winner = kDetectPreference[0];
  for (Encoding e : kDetectPreference)
    if (best[e] < best[winner]) winner = e;
  out.encoding = winner;
  out.sameText = 0;
  double others = 0;
  for (Encoding e = 0; e < kSingleByteInputCount; ++e) {
    bool same = true;
    for (int b = 0x80; b < 256 && same; ++b)
      same = !seen[b] || kCodePages[e][b] == kCodePages[winner][b];
    if (same)
      out.sameText |= static_cast<std::uint8_t>(1 << e);
    else  // costs are in quarter bits
      others += std::exp2(-static_cast<double>(best[e] - best[winner]) / (4.0 * kCalibration));
  }
  out.confidence = static_cast<std::int32_t>(std::floor(100.0 / (1.0 + others)));
}

}  // namespace

Detector::Detector() : counts(std::make_unique<DetectCounts>()), memo(std::make_unique<RunMemo>()) {
  judge.memo = memo.get();
  model::prepareContexts();
}
Detector::~Detector() = default;

void detectReset(Detector& d) {
  resetCounts(*d.counts);
  d.at = DetectProgress{};
  d.judge = RunJudge{};
  d.judge.memo = d.memo.get();
}

void detectFeed(Detector& d, const std::uint8_t* data, std::size_t n) {
  if (d.at.finished) return;  // no bytes may follow the end
  if (!d.at.nul && n > 0) scanBlock(d, data, n);
  d.at.bytes += n;  // after a NUL the answer is settled; the rest is only counted
}

void detectFinish(Detector& d) {
  if (d.at.finished) return;
  if (!d.at.nul && d.at.bytes > 0) scanEnd(d);
  judgeFinish(d.judge);
  d.at.finished = true;
}

Detection detectResult(const Detector& d) {
  Detection out;
  if (d.at.bytes == 0) return out;
  if (d.at.nul || d.at.controls * 64 > d.at.bytes) {
    out.kind = TextKind::Binary;
    return out;
  }
  const RunJudge& judge = d.judge;
  // The pair counts' costs, only where the answer asks for them: most answers come from the
  // judge's readings alone.
  PartCosts foreign, all;
  bool costedForeign = false, costedAll = false;
  const auto costForeign = [&] {
    if (!costedForeign) foreign = partCosts(*d.counts, 0);
    costedForeign = true;
  };
  const auto costAll = [&] {  // and which bytes any part has seen
    if (costedAll) return;
    costForeign();
    all = partCosts(*d.counts, 1);
    for (int b = 0x80; b < 256; ++b) all.seen[b] = all.seen[b] || foreign.seen[b] || judge.seen[b];
    costedAll = true;
  };
  bool anyHigh = false;
  for (int b = 0x80; b < 256; ++b) anyHigh = anyHigh || judge.seen[b];
  if (!anyHigh) {
    costAll();
    for (int b = 0x80; b < 256; ++b) anyHigh = anyHigh || all.seen[b];
  }
  if (!anyHigh) {
    out.kind = TextKind::Ascii;
    return out;
  }
  if (d.at.invalid == 0) {
    // Valid UTF-8 is UTF-8, unless its reading in a single-byte encoding is far more likely
    // Czech or Slovak than its UTF-8 reading is text of any script: then the bytes happened to
    // fit, as a short single-byte text's may.
    std::uint64_t single = UINT64_MAX;
    for (Encoding e = 0; e < kSingleByteInputCount; ++e)
      single = std::min(single, bestSingleByte(judge, e));
    if (judge.settled || judge.runs > RunJudge::kExactRuns ||
        single + kFarMoreLikely >= bestUtf8(judge)) {
      // But lines that read far more likely in a single-byte encoding, apart from lines of real
      // UTF-8 text, are a stretch in that encoding that happens to be valid UTF-8.
      if (!judge.linesCut) {
        Detection stretch;
        choose(judge.farSingle, judge.farSeen, stretch);
        const Encoding e = stretch.encoding;
        if (judge.farFrom[e] != RunJudge::kNoLine && judge.lineEvidence[e] >= kRealUtf8) {
          stretch.kind = TextKind::Mixed;
          stretch.mixedFrom = judge.farFrom[e];
          stretch.firstInvalid = kNoInvalidByte;
          return stretch;
        }
      }
      out.kind = TextKind::Utf8;
      return out;
    }
    out.kind = TextKind::SingleByte;
    choose(judge.allAsSingleByte, judge.seen, out);
    return out;
  }
  // Bytes that are not UTF-8 are in the encoding the pairs near them read best in. The text is
  // mixed when, apart from them, valid UTF-8 reads far more likely as UTF-8 than in that
  // encoding.
  // Which encoding the stretches are in matters only where valid UTF-8 may be real beside
  // them, as it is in a single-byte text only by chance.
  bool real = judge.settled;
  for (Encoding e = 0; e < kSingleByteInputCount; ++e) real = real || judge.utf8Evidence[e] >= kRealUtf8;
  Detection stretches;
  if (real) {
    costForeign();
    choose(foreign.cost, foreign.seen, stretches);
  }
  if (real && (judge.settled || judge.utf8Evidence[stretches.encoding] >= kRealUtf8)) {
    stretches.kind = TextKind::Mixed;
    // The stretch starts with the lines before that read as its encoding, though valid UTF-8.
    const std::uint64_t lines = judge.linesCut ? RunJudge::kNoLine : judge.stretchFrom[stretches.encoding];
    stretches.mixedFrom = std::min(d.at.mixedFrom, lines);
    stretches.firstInvalid = d.at.firstInvalid;
    return stretches;
  }
  out.kind = TextKind::SingleByte;
  if (judge.runs <= RunJudge::kExactRuns) {
    choose(judge.allAsSingleByte, judge.seen, out);
    return out;
  }
  costAll();
  for (int e = 0; e < kSingleByteInputCount; ++e)
    for (int l = 0; l < model::kLanguageCount; ++l) all.cost[e][l] += foreign.cost[e][l];
  choose(all.cost, all.seen, out);
  return out;
}

Detection detectEncoding(const std::uint8_t* data, std::size_t n) {
  Detector d;
  detectFeed(d, data, n);
  detectFinish(d);
  return detectResult(d);
}

}  // namespace halvic
