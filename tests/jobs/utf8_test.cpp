// Jobs with UTF-8 on either side: every mode, the problems of a whole job, block edges, the
// byte-order mark, and pause and stop as in any other job.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "jobs_fixture.h"
#include "tests/engine/czech_sample.h"

namespace halvic::testing {
namespace {

using namespace std::chrono_literals;

// Czech and Slovak as people write them, in the 45 letters and ASCII only, so that every
// single-byte encoding holds it.
const std::string kLetter =
    "Vážená paní Nováková,\n"
    "děkuji Vám za dopis ze 14. května. Příliš žluťoučký kůň úpěl ďábelské ódy.\n"
    "Kŕdeľ šťastných ďatľov učí pri ústí Váhu mĺkveho koňa obhrýzať kôru a žrať čerstvé mäso.\n"
    "S pozdravem Jiří Šťastný, Ústí nad Labem\r\n";

const std::string kBom = "\xEF\xBB\xBF";

class Utf8Job : public JobTest {
 protected:
  void use(Encoding from, Encoding to) {
    converter.setInputEncoding(from);
    converter.setOutputEncoding(to);
  }
  ProblemTally problems() { return converter.channel().problems(); }
};

TEST_F(Utf8Job, SingleFileEachWayWithCzechAndSlovakText) {
  makeFile("letter.utf8", kLetter);
  for (Encoding e = 0; e < kSingleByteCount; ++e) {
    SCOPED_TRACE(kEncodingNamesUtf8[e]);
    use(kUtf8, e);
    recorder.clear();
    ASSERT_TRUE(run(JobMode::SingleFile, path("letter.utf8"), path("letter.out")));
    EXPECT_TRUE(soleDone());
    EXPECT_EQ(readBytes(path("letter.out")), sample::encoded(kLetter, e));
    EXPECT_EQ(recorder.progress(), std::vector<std::uint64_t>{100});
    if (e == kAscii) continue;
    makeFile("letter.old", sample::encoded(kLetter, e));
    use(e, kUtf8);
    ASSERT_TRUE(run(JobMode::SingleFile, path("letter.old"), path("letter.new")));
    EXPECT_EQ(readBytes(path("letter.new")), kLetter);
  }
  EXPECT_EQ(problems().count, 0u);
}

TEST_F(Utf8Job, TypographyGoesWhereTheTargetHasIt) {
  makeFile("in.txt", "„Dobrý den“ – řekl…\n");
  use(kUtf8, kWindows1250);
  ASSERT_TRUE(run(JobMode::SingleFile, path("in.txt"), path("1250.txt")));
  EXPECT_EQ(readBytes(path("1250.txt")), "\x84" "Dobr\xFD den\x93 \x96 \xF8" "ekl\x85\n");
  EXPECT_TRUE(soleDone());
  recorder.clear();
  use(kUtf8, kAscii);
  ASSERT_TRUE(run(JobMode::SingleFile, path("in.txt"), path("ascii.txt")));
  EXPECT_EQ(readBytes(path("ascii.txt")), "\"Dobry den\" - rekl...\n");
  EXPECT_TRUE(soleDone());
}

TEST_F(Utf8Job, ACharacterAcrossTheMillionthByteOfAFile) {
  use(kUtf8, kWindows1250);
  for (const std::size_t cut : {1, 2}) {
    SCOPED_TRACE(cut);
    // "ř" cut after its first byte by the first block's end, "„" after byte `cut` by the
    // second's.
    std::string text(kBlockSize - 1, 'a');
    text += "ř";
    text += std::string(2 * kBlockSize - cut - text.size(), 'b') + "„ c\n";
    std::string expected = text;
    expected.replace(expected.find("ř"), 2, "\xF8");
    expected.replace(expected.find("„"), 3, "\x84");
    makeFile("edge.txt", text);
    recorder.clear();
    ASSERT_TRUE(run(JobMode::SingleFile, path("edge.txt"), path("edge.out")));
    EXPECT_TRUE(soleDone());
    EXPECT_TRUE(readBytes(path("edge.out")) == expected);
    EXPECT_EQ(recorder.progress(),
              (std::vector<std::uint64_t>{percentOf(kBlockSize, text.size()),
                                          percentOf(2 * kBlockSize, text.size()), 100}));
    EXPECT_EQ(problems().count, 0u);
  }
}

TEST_F(Utf8Job, DirectoryAndTreeJobsGiveEachOutputItsByteOrderMark) {
  makeDir("src/sub");
  makeFile("src/a.txt", sample::encoded(kLetter, kKamenicky));
  makeFile("src/b.txt", sample::encoded(kLetter, kKamenicky));
  makeFile("src/sub/c.txt", sample::encoded(kLetter, kKamenicky));
  makeFile("src/empty.txt", "");
  use(kKamenicky, kUtf8);
  converter.setByteOrderMark(true);
  ASSERT_TRUE(run(JobMode::Directory, path("src/*.txt"), path("dir")));
  EXPECT_TRUE(soleDone());
  for (const char* name : {"dir/a.txt", "dir/b.txt"})
    EXPECT_EQ(readBytes(path(name)), kBom + kLetter) << name;
  EXPECT_EQ(readBytes(path("dir/empty.txt")), "");
  EXPECT_FALSE(exists(path("dir/sub")));

  recorder.clear();
  ASSERT_TRUE(run(JobMode::Tree, path("src"), path("tree")));
  EXPECT_TRUE(soleDone());
  for (const char* name : {"tree/a.txt", "tree/b.txt", "tree/sub/c.txt"})
    EXPECT_EQ(readBytes(path(name)), kBom + kLetter) << name;

  // And back, each mark dropped.
  use(kUtf8, kPcLatin2);
  converter.setByteOrderMark(false);
  recorder.clear();
  ASSERT_TRUE(run(JobMode::Tree, path("tree"), path("back")));
  EXPECT_TRUE(soleDone());
  EXPECT_EQ(readBytes(path("back/sub/c.txt")), sample::encoded(kLetter, kPcLatin2));
}

// Files are walked before the subdirectories, so b.txt's problem comes first.
class Utf8TreeWithProblems : public Utf8Job {
 protected:
  void SetUp() override {
    Utf8Job::SetUp();
    makeDir("src/sub");
    makeFile("src/a.txt", kLetter);
    makeFile("src/b.txt", "cena\nza 5 ‰ a\xFF\n");
    makeFile("src/sub/c.txt", "\xC5");
    use(kUtf8, kIsoLatin2);
  }
};

// Replacing only what the output lacks: the first bytes that are not UTF-8 end the job, and
// its error names that place, not the first character replaced before it.
TEST_F(Utf8TreeWithProblems, InvalidBytesStillEndAJobThatReplaces) {
  converter.setReplacement("?");
  converter.setInvalidBytesFail(true);
  ASSERT_TRUE(run(JobMode::Tree, path("src"), path("out")));
  EXPECT_EQ(soleError(), JobError::Unconvertible);
  const Note error = recorder.closing()[0];
  EXPECT_EQ(error.path, path("src/b.txt"));
  EXPECT_NE(error.problem.fault, Utf8Fault::Unmappable);
  EXPECT_EQ(error.problem.line, 2u);
  EXPECT_EQ(error.problem.column, 9u);  // after "za 5 ", the replaced "‰", " a"
  EXPECT_FALSE(exists(path("out/b.txt")));
}

TEST_F(Utf8TreeWithProblems, ReplacedOnesAreCountedOverTheJobFromTheFirstFile) {
  converter.setReplacement("?");
  ASSERT_TRUE(run(JobMode::Tree, path("src"), path("out")));
  EXPECT_TRUE(soleDone());
  EXPECT_EQ(readBytes(path("out/b.txt")), "cena\nza 5 ? a?\n");
  EXPECT_EQ(readBytes(path("out/sub/c.txt")), "?");
  const ProblemTally tally = problems();
  EXPECT_EQ(tally.count, 3u);
  EXPECT_EQ(tally.path, path("src/b.txt"));
  EXPECT_EQ(tally.first.fault, Utf8Fault::Unmappable);
  EXPECT_EQ(tally.first.character, U'‰');
  EXPECT_EQ(tally.first.line, 2u);
  EXPECT_EQ(tally.first.column, 6u);

  // The next job starts counting afresh.
  recorder.clear();
  ASSERT_TRUE(run(JobMode::SingleFile, path("src/a.txt"), path("a.out")));
  EXPECT_TRUE(soleDone());
  EXPECT_EQ(problems().count, 0u);
}

TEST_F(Utf8TreeWithProblems, WithoutAReplacementTheFirstEndsTheJob) {
  ASSERT_TRUE(run(JobMode::Tree, path("src"), path("out")));
  EXPECT_EQ(soleError(), JobError::Unconvertible);
  EXPECT_EQ(recorder.closing()[0].osError, 0);
  EXPECT_EQ(errorPath(), path("src/b.txt"));
  // Kept before the error was sent.
  const ProblemTally tally = problems();
  EXPECT_EQ(tally.count, 1u);
  EXPECT_EQ(tally.path, path("src/b.txt"));
  EXPECT_EQ(tally.first.line, 2u);
  // The output of the file that failed is not put in place; the walk goes no further.
  EXPECT_FALSE(exists(path("out/b.txt")));
  EXPECT_TRUE(temporariesIn(path("out")).empty());
  EXPECT_FALSE(exists(path("out/sub")));
}

TEST_F(Utf8Job, StartRefusesAReplacementTheOutputDoesNotHold) {
  makeFile("in.txt", kLetter);
  use(kUtf8, kIsoLatin2);
  for (const char* refused : {"‰", "ab", "\xFF"}) {
    converter.setReplacement(refused);
    converter.setInputPath(path("in.txt"));
    converter.setOutputPath(path("out.txt"));
    EXPECT_FALSE(converter.start(JobMode::SingleFile)) << refused;
  }
  EXPECT_FALSE(exists(path("out.txt")));
  converter.setReplacement("ř");
  ASSERT_TRUE(run(JobMode::SingleFile, path("in.txt"), path("out.txt")));
  EXPECT_TRUE(soleDone());
}

// A job of four blocks, from UTF-8 or into it, paused after its first: it writes and posts
// nothing until it is resumed or stopped, as a job byte for byte.
struct Held {
  Encoding from, to;
};

void PrintTo(const Held& h, std::ostream* os) {
  *os << kEncodingNamesUtf8[h.from] << " -> " << kEncodingNamesUtf8[h.to];
}

class HeldUtf8Job : public Utf8Job, public ::testing::WithParamInterface<Held> {
 protected:
  // The output being written, under its temporary name until it is whole.
  std::string written() {
    const auto found = temporariesIn(root);
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? path("none") : found[0];
  }
  void startPausedAfterFirstBlock() {
    const Held held = GetParam();
    if (held.from == kUtf8) {
      // Whole letters, then ASCII up to exactly four blocks.
      while (input.size() + kLetter.size() <= 4 * kBlockSize) input += kLetter;
      input.resize(4 * kBlockSize, 'x');
      expected = sample::encoded(input, held.to);
    } else {
      input = sample::repeated(held.from, 4 * kBlockSize);
      for (const char b : input) expected += letterOf(static_cast<std::uint8_t>(b), held.from);
    }
    makeFile("big.txt", input);
    // Over an older output, so that what is written has a temporary name to be seen by.
    makeFile("big.out", "older");
    use(held.from, held.to);
    startPausedAt(25, path("big.txt"), path("big.out"));
  }
  // A byte of the sample in `e` as UTF-8: one of the 45 letters, or itself.
  static std::string letterOf(std::uint8_t byte, Encoding e) {
    if (byte < 0x80) return std::string(1, static_cast<char>(byte));
    for (const Letter& l : kLetters)
      if (l.bytes[e] == byte) return l.utf8;
    return std::string(1, static_cast<char>(byte));
  }
  std::string input, expected;
};

// The output is looked at by its size while the job holds it: on Windows no one else may open
// it then.
TEST_P(HeldUtf8Job, PausedWritesNothingAndResumesToTheWholeOutput) {
  startPausedAfterFirstBlock();
  const std::string output = written();
  const auto held = std::filesystem::file_size(output);
  EXPECT_GT(held, 0u);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(std::filesystem::file_size(output), held);
  EXPECT_EQ(std::filesystem::file_size(path("big.out")), 5u);
  EXPECT_EQ(recorder.notes().size(), 1u);
  converter.resume();
  ASSERT_TRUE(converter.waitForWorker(20000));
  EXPECT_EQ(recorder.progress(), (std::vector<std::uint64_t>{25, 50, 75, 100}));
  EXPECT_TRUE(soleDone());
  EXPECT_TRUE(readBytes(path("big.out")) == expected);
}

TEST_P(HeldUtf8Job, StopWhilePausedEndsStoppedPostingNothing) {
  startPausedAfterFirstBlock();
  EXPECT_GT(std::filesystem::file_size(written()), 0u);
  converter.requestStop();
  ASSERT_TRUE(converter.waitForWorker(20000));
  EXPECT_EQ(converter.lastResult(), StepResult::Stopped);
  EXPECT_TRUE(recorder.closing().empty());
  EXPECT_EQ(recorder.notes().size(), 1u);
  // The part written is removed; the older output stays as it was.
  EXPECT_TRUE(temporariesIn(root).empty());
  EXPECT_EQ(readBytes(path("big.out")), "older");
  EXPECT_EQ(converter.channel().incompleteOutput(), "");
}

INSTANTIATE_TEST_SUITE_P(EitherSide, HeldUtf8Job,
                         ::testing::Values(Held{kUtf8, kWindows1250}, Held{kPcLatin2, kUtf8}));

}  // namespace
}  // namespace halvic::testing
