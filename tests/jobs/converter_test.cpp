#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <ostream>
#include <thread>

#include "jobs_fixture.h"
#ifndef _WIN32
#include "tests/proc_state.h"
#endif

namespace halvic::testing {
namespace {

using namespace std::chrono_literals;

// Four whole blocks make progress easy to predict: one post per block, at 25, 50, 75 and 100.
constexpr std::size_t kFourBlocks = 4 * kBlockSize;

struct EncodingPair {
  Encoding in;
  Encoding out;
};

class StartRefuses : public JobTest, public ::testing::WithParamInterface<EncodingPair> {};

// The input exists and both paths are set, so the encodings are the only ground for refusal. It
// must come before a worker runs, an output is created or a note is posted.
TEST_P(StartRefuses, EncodingsOutsideTheLists) {
  makeFile("in.txt");
  converter.setInputEncoding(GetParam().in);
  converter.setOutputEncoding(GetParam().out);
  converter.setInputPath(path("in.txt"));
  converter.setOutputPath(path("out.txt"));
  EXPECT_FALSE(converter.start(JobMode::SingleFile));
  EXPECT_FALSE(converter.workerRunning());
  EXPECT_FALSE(exists(path("out.txt")));
  EXPECT_TRUE(recorder.notes().empty());
}

// The first three pairs have a bad input beside a good output, the next three the reverse. kAscii
// is refused here as an input although the next test accepts it as an output, so the two lists
// differ. The last pair has the same encoding on both sides.
INSTANTIATE_TEST_SUITE_P(Pairs, StartRefuses,
                         ::testing::Values(EncodingPair{-1, 0}, EncodingPair{kAscii, 0},
                                           EncodingPair{50, 0}, EncodingPair{0, 7},
                                           EncodingPair{0, -1}, EncodingPair{0, 50},
                                           EncodingPair{kUtf8, kUtf8}));

TEST_F(JobTest, StartTakesTheLastEncodingsOfBothLists) {
  makeFile("in.txt", "\x8A\x9B");
  converter.setInputEncoding(kKamenicky);
  converter.setOutputEncoding(kAscii);
  ASSERT_TRUE(run(JobMode::SingleFile, path("in.txt"), path("out.txt")));
  EXPECT_TRUE(soleDone());
  EXPECT_EQ(readBytes(path("out.txt")), "LS");
}

TEST_F(JobTest, StartRefusesAModeOutsideTheList) {
  makeFile("in.txt");
  converter.setInputPath(path("in.txt"));
  converter.setOutputPath(path("out.txt"));
  // The fixture has set valid encodings and the paths are good, so only the mode, cast from a
  // number, can make start refuse.
  EXPECT_FALSE(converter.start(static_cast<JobMode>(0)));
  EXPECT_FALSE(converter.start(static_cast<JobMode>(4)));
  EXPECT_FALSE(exists(path("out.txt")));
}

TEST_F(JobTest, SingleFileConvertsShowsTheInputTextAndEndsDone) {
  makeFile("in.txt");
  const std::string input = root + "//in.txt";  // shown exactly as given
  ASSERT_TRUE(run(JobMode::SingleFile, input, path("out.txt")));
  EXPECT_EQ(readBytes(path("out.txt")), kIsoSample);
  EXPECT_EQ(readBytes(path("in.txt")), kCp1250Sample);
  EXPECT_TRUE(soleDone());
  // The sample's 16 bytes go through in a single block, so the one progress post is already 100.
  EXPECT_EQ(recorder.progress(), std::vector<std::uint64_t>{100});
  EXPECT_EQ(recorder.shown(), std::vector<std::string>{input});
  EXPECT_EQ(recorder.resets(), 0);
  EXPECT_EQ(converter.lastResult(), StepResult::Done);
}

TEST_F(JobTest, EmptyFilePostsNoProgressAndOneDone) {
  makeFile("in.txt", "");
  ASSERT_TRUE(run(JobMode::SingleFile, path("in.txt"), path("out.txt")));
  EXPECT_TRUE(soleDone());
  EXPECT_TRUE(recorder.progress().empty());
  // readBytes also returns an empty string for a file it cannot open, so existence has to be
  // checked separately.
  EXPECT_TRUE(exists(path("out.txt")));
  EXPECT_EQ(readBytes(path("out.txt")), "");
}

TEST_F(JobTest, MissingInputFailsWithFiveAndCreatesNothing) {
  ASSERT_TRUE(run(JobMode::SingleFile, path("missing.txt"), path("out.txt")));
  EXPECT_EQ(soleError(), JobError::OpenInputFailed);
  EXPECT_EQ(recorder.closing()[0].osError, ENOENT);
  EXPECT_FALSE(exists(path("out.txt")));
  EXPECT_TRUE(recorder.shown().empty());
  EXPECT_EQ(converter.lastResult(), StepResult::Failed);
}

TEST_F(JobTest, OutputThatCannotBeCreatedFailsWithSixBeforeShowing) {
  makeFile("in.txt");
  ASSERT_TRUE(run(JobMode::SingleFile, path("in.txt"), path("no/such/dir/out.txt")));
  EXPECT_EQ(soleError(), JobError::OpenOutputFailed);
  // The file name is shown only once both files are open, so a failure to create the output shows
  // nothing.
  EXPECT_TRUE(recorder.shown().empty());
  EXPECT_EQ(readBytes(path("in.txt")), kCp1250Sample);
}

// Each failure of a single-file job names the file it concerns: the input for its open, the
// output for its creation and writing.
struct NamedFailure {
  // Names the case in the test's title and, through operator<<, in failure messages, where the
  // struct's raw bytes would otherwise be printed.
  const char* name;
  const char* input;   // below the test's directory, or absolute
  const char* output;
  JobError code;
  bool namesInput;
};

std::ostream& operator<<(std::ostream& out, const NamedFailure& c) { return out << c.name; }

class SingleFileFailure : public JobTest, public ::testing::WithParamInterface<NamedFailure> {
 protected:
  // An absolute name such as /dev/full is used as it stands; any other is placed below the test's
  // directory.
  std::string at(const char* name) const { return name[0] == '/' ? name : path(name); }
};

TEST_P(SingleFileFailure, NamesTheFileItConcerns) {
  const NamedFailure& c = GetParam();
  makeFile("in.txt");
  ASSERT_TRUE(run(JobMode::SingleFile, at(c.input), at(c.output)));
  EXPECT_EQ(soleError(), c.code);
  const std::string named = at(c.namesInput ? c.input : c.output);
  EXPECT_EQ(errorPath(), named);
  EXPECT_EQ(converter.channel().incompleteOutput(), "");

  // The next job starts with neither.
  recorder.clear();
  ASSERT_TRUE(run(JobMode::SingleFile, path("in.txt"), path("out.txt")));
  EXPECT_TRUE(soleDone());
}

#ifdef _WIN32
// /dev/full is this system's.
INSTANTIATE_TEST_SUITE_P(
    Cases, SingleFileFailure,
    ::testing::Values(NamedFailure{"InputMissing", "missing.txt", "out.txt",
                                   JobError::OpenInputFailed, true},
                      NamedFailure{"OutputDirectoryMissing", "in.txt", "no/out.txt",
                                   JobError::OpenOutputFailed, false}),
    [](const auto& info) { return std::string(info.param.name); });
#else
INSTANTIATE_TEST_SUITE_P(
    Cases, SingleFileFailure,
    ::testing::Values(NamedFailure{"InputMissing", "missing.txt", "out.txt", JobError::OpenInputFailed, true},
                      NamedFailure{"OutputDirectoryMissing", "in.txt", "no/out.txt",
                                   JobError::OpenOutputFailed, false},
                      NamedFailure{"OutputFull", "in.txt", "/dev/full", JobError::WriteFailed, false}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

#ifndef _WIN32
// Closes the output, then fails as the close on a network file system or over quota may.
bool closeOverQuota(files::File file) {
  files::closeFile(file);
  errno = EDQUOT;
  return false;
}

TEST_F(JobTest, OutputWhoseCloseFailsEndsTheJobWithFour) {
  makeFile("in.txt");
  makeDir("src");
  makeFile("src/a.txt");
  makeFile("src/b.txt");
  converter.setCloseCall(closeOverQuota);
  struct Case {
    JobMode mode;
    std::string input, output;
  };
  for (const Case& c : {Case{JobMode::SingleFile, path("in.txt"), path("out.txt")},
                        Case{JobMode::Directory, path("src"), path("out")}}) {
    SCOPED_TRACE(c.input);
    recorder.clear();
    ASSERT_TRUE(run(c.mode, c.input, c.output));
    EXPECT_EQ(soleError(), JobError::WriteFailed);
    EXPECT_EQ(recorder.closing()[0].osError, EDQUOT);
    EXPECT_EQ(converter.lastResult(), StepResult::Failed);
  }
  // The walk ends at its first file, which is not put in place.
  EXPECT_FALSE(exists(path("out/a.txt")));
  EXPECT_FALSE(exists(path("out/b.txt")));
  EXPECT_FALSE(exists(path("out.txt")));
  EXPECT_TRUE(temporariesIn(root).empty());

  // A conversion that failed already keeps its own error.
  recorder.clear();
  ASSERT_TRUE(run(JobMode::SingleFile, path("in.txt"), "/dev/full"));
  EXPECT_EQ(soleError(), JobError::WriteFailed);
  EXPECT_EQ(recorder.closing()[0].osError, ENOSPC);
}

#endif  // _WIN32

// Every spelling of the input as output: refused with code 6, the input byte for byte intact.
class OutputIsInput : public JobTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(OutputIsInput, FailsWithSixAndLeavesTheInput) {
  makeDir("d");
  makeFile("d/in.txt");
#ifdef _WIN32
  std::filesystem::create_hard_link(path("d/in.txt"), path("d/hard"));
#else
  ASSERT_EQ(::symlink(path("d/in.txt").c_str(), path("d/soft").c_str()), 0);
  ASSERT_EQ(::link(path("d/in.txt").c_str(), path("d/hard").c_str()), 0);
#endif
  const std::string dirName = std::filesystem::path(root).filename().string();
  std::string output = GetParam();
  if (output.find("ROOTNAME") != std::string::npos)
    output.replace(output.find("ROOTNAME"), 8, dirName);
  ASSERT_TRUE(run(JobMode::SingleFile, path("d/in.txt"), path(output)));
  EXPECT_EQ(soleError(), JobError::OpenOutputFailed);
  EXPECT_EQ(recorder.closing()[0].osError, EBUSY);
  EXPECT_EQ(readBytes(path("d/in.txt")), kCp1250Sample);
  EXPECT_TRUE(recorder.shown().empty());
}

#ifdef _WIN32
// Letter case and either separator too; the share modes refuse every one.
INSTANTIATE_TEST_SUITE_P(Spellings, OutputIsInput,
                         ::testing::Values("d/in.txt", "d/./in.txt", "d//in.txt",
                                           "d/../d/in.txt", "../ROOTNAME/d/in.txt", "D/IN.TXT",
                                           "d\\in.txt", "d/hard"));
#else
INSTANTIATE_TEST_SUITE_P(Spellings, OutputIsInput,
                         ::testing::Values("d/in.txt", "d/./in.txt", "d//in.txt",
                                           "d/../d/in.txt", "../ROOTNAME/d/in.txt", "d/soft",
                                           "d/hard"));
#endif

// Paths at the platform's limit end with the error of the step they belong to, never cut.
struct LongPathCase {
  // The mode picks single file or directory; longInput tells which of the two paths is lengthened,
  // while the other stays short and valid.
  JobMode mode;
  bool longInput;
  JobError expected;
};

class PathOverLimit : public JobTest, public ::testing::WithParamInterface<LongPathCase> {};

TEST_P(PathOverLimit, EndsWithTheStepsError) {
  const LongPathCase& c = GetParam();
  makeFile("in.txt");
  makeDir("src");
  makeFile("src/a.txt");
  // "x/../" repeated keeps the text naming a real place, so only its length can refuse it.
  auto lengthen = [&](const std::string& tail) {
    std::string text = root + "/";
    while (text.size() + tail.size() < files::pathLimit()) text += "x/../";
    return text + tail;
  };
  makeDir("x");
  const std::string plainIn = c.mode == JobMode::SingleFile ? path("in.txt") : path("src/*.txt");
  const std::string plainOut = c.mode == JobMode::SingleFile ? path("out.txt") : path("out");
  const std::string input = c.longInput ? lengthen(c.mode == JobMode::SingleFile ? "in.txt" : "src/*.txt")
                                        : plainIn;
  const std::string output = c.longInput ? plainOut : lengthen(c.mode == JobMode::SingleFile ? "out.txt" : "out");
  ASSERT_GE((c.longInput ? input : output).size(), files::pathLimit());
  ASSERT_TRUE(run(c.mode, input, output));
  EXPECT_EQ(soleError(), c.expected);
  EXPECT_EQ(recorder.closing()[0].osError, ENAMETOOLONG);
  EXPECT_FALSE(exists(path("out.txt")));
  EXPECT_FALSE(exists(path("out")));
  EXPECT_EQ(readBytes(path("in.txt")), kCp1250Sample);
}

// A single-file job tells the two sides apart, with OpenInputFailed or OpenOutputFailed; a
// directory job reports WalkFailed for either.
INSTANTIATE_TEST_SUITE_P(Cases, PathOverLimit,
                         ::testing::Values(LongPathCase{JobMode::SingleFile, true, JobError::OpenInputFailed},
                                           LongPathCase{JobMode::SingleFile, false, JobError::OpenOutputFailed},
                                           LongPathCase{JobMode::Directory, true, JobError::WalkFailed},
                                           LongPathCase{JobMode::Directory, false, JobError::WalkFailed}));

// Holds the worker at a known point: the hook runs inside a post on the worker thread, and the
// job pauses there, so that after the hook returns the worker must stand still at its gate.
class HeldJob : public JobTest {
 protected:
  // Over an older output, so that what is written has a temporary name to be seen by.
  void startPausedAfterFirstBlock() {
    source = randomText(kFourBlocks, 7);
    makeFile("big.bin", source);
    makeFile("big.out", "older");
    startPausedAt(25, path("big.bin"), path("big.out"));
  }
  // The output being written, under its temporary name: the older one stays until it is whole.
  std::uintmax_t outputSize() {
    const auto written = temporariesIn(root);
    EXPECT_EQ(written.size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(path("big.out")), 5u);
    return written.empty() ? 0 : std::filesystem::file_size(written[0]);
  }

  std::string source;
};

TEST_F(HeldJob, PausedJobWritesAndPostsNothingAndResumesToTheSameOutput) {
  startPausedAfterFirstBlock();
  EXPECT_TRUE(converter.workerRunning());
  // The size counts only what has been written; the room taken ahead for the whole output does not
  // show in it.
  EXPECT_EQ(outputSize(), kBlockSize);
  EXPECT_EQ(recorder.notes().size(), 1u);
  // The job keeps the paths it was started with.
  converter.setInputPath(path("other.bin"));
  converter.setOutputPath(path("other.out"));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(outputSize(), kBlockSize);
  EXPECT_EQ(recorder.notes().size(), 1u);

  converter.resume();
  ASSERT_TRUE(converter.waitForWorker(20000));
  EXPECT_EQ(converter.lastResult(), StepResult::Done);
  EXPECT_EQ(recorder.progress(), (std::vector<std::uint64_t>{25, 50, 75, 100}));
  EXPECT_TRUE(soleDone());
  // Comparing the whole output shows that no block was lost or written twice across the pause.
  EXPECT_EQ(readBytes(path("big.out")), converted(source, kWindows1250, kIsoLatin2));
  EXPECT_FALSE(exists(path("other.out")));
}

// A stopped output is never put in place: an older one of its name stays as it was, and its
// temporary file is gone.
TEST_F(HeldJob, StopReleasesAPausedJobWhichEndsStoppedPostingNothing) {
  makeFile("older.out", "older");
  source = randomText(kFourBlocks, 7);
  makeFile("big.bin", source);
  startPausedAt(25, path("big.bin"), path("older.out"));
  converter.requestStop();
  ASSERT_TRUE(converter.waitForWorker(20000));
  EXPECT_EQ(converter.lastResult(), StepResult::Stopped);
  EXPECT_TRUE(recorder.closing().empty());
  EXPECT_EQ(recorder.notes().size(), 1u);
  EXPECT_EQ(readBytes(path("older.out")), "older");
  EXPECT_TRUE(temporariesIn(root).empty());
  EXPECT_EQ(converter.channel().incompleteOutput(), "");
}

TEST_F(HeldJob, StartIsRefusedWhileAJobRunsOrIsPaused) {
  startPausedAfterFirstBlock();
  EXPECT_FALSE(converter.start(JobMode::SingleFile));
  converter.resume();
  ASSERT_TRUE(converter.waitForWorker(20000));
  // The refused start must not disturb the paused job, which goes on to its single Done.
  EXPECT_TRUE(soleDone());
}

TEST_F(HeldJob, DestructionOfAPausedConverterDoesNotHang) {
  source = randomText(kFourBlocks, 8);
  makeFile("big.bin", source);
  Recorder local;
  auto owned = std::make_unique<Converter>();
  Converter* paused = owned.get();
  std::atomic<bool> held{false};
  local.onPost = [&](const Note& note) {
    if (note.kind != JobEvent::Progress) return;
    paused->pause();
    held = true;
  };
  paused->setWindow(local.window());
  paused->setInputEncoding(kWindows1250);  // the text's encoding, as the fixture's jobs have it
  paused->setOutputEncoding(kIsoLatin2);
  paused->setInputPath(path("big.bin"));
  paused->setOutputPath(path("big.out"));
  ASSERT_TRUE(paused->start(JobMode::SingleFile));
  while (!held) std::this_thread::sleep_for(1ms);
  owned.reset();  // returns: the stop opens the gate
  EXPECT_TRUE(local.closing().empty());
  EXPECT_EQ(local.notes().size(), 1u);
}

TEST_F(JobTest, StopAfterTheLastCheckStillPostsDone) {
  makeFile("big.bin", randomText(2 * kBlockSize, 9));
  recorder.onPost = [this](const Note& note) {
    if (note.kind == JobEvent::Progress && note.percent == 100) converter.requestStop();
  };
  ASSERT_TRUE(run(JobMode::SingleFile, path("big.bin"), path("big.out")));
  EXPECT_EQ(converter.lastResult(), StepResult::Done);
  EXPECT_TRUE(soleDone());
}

// A stopped worker held in a window call: start refuses while it runs; once it has ended, the
// new job runs alone.
class EndingWorker : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    makeFile("big.bin", randomText(2 * kBlockSize, 10));
    makeFile("small.txt");
    recorder.onShow = [this](const char*) {
      std::unique_lock lock(holdMutex);
      held = true;
      holdChanged.notify_all();
      holdChanged.wait(lock, [this] { return released; });
    };
    converter.setInputPath(path("big.bin"));
    converter.setOutputPath(path("big.out"));
    ASSERT_TRUE(converter.start(JobMode::SingleFile));
    std::unique_lock lock(holdMutex);
    ASSERT_TRUE(holdChanged.wait_for(lock, 10s, [this] { return held; }));
    converter.requestStop();
    converter.setInputPath(path("small.txt"));
    converter.setOutputPath(path("small.out"));
  }
  void release() {
    {
      std::lock_guard lock(holdMutex);
      released = true;
    }
    holdChanged.notify_all();
  }
  void TearDown() override {
    release();
    JobTest::TearDown();
  }

  std::mutex holdMutex;
  std::condition_variable holdChanged;
  bool held = false;
  bool released = false;
};

// The wait for a stopped worker is the caller's, as the window's is, not start's own.
TEST_F(EndingWorker, StartAfterTheCallerWaitedForAStoppedWorkerThatEndsSoon) {
  EXPECT_FALSE(converter.start(JobMode::SingleFile));
#ifdef _WIN32
  std::thread releaser([this] {
    std::this_thread::sleep_for(200ms);
    release();
  });
#else
  // Released once the caller sleeps in its wait (or after ten seconds, which the wait outlasts).
  const std::string caller = "/proc/self/task/" + std::to_string(::gettid());
  std::thread releaser([this, caller] {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (stateOf(caller) != 'S' && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(1ms);
    release();
  });
#endif
  ASSERT_TRUE(converter.waitForWorker(20000));
  releaser.join();
  ASSERT_TRUE(converter.start(JobMode::SingleFile));
  ASSERT_TRUE(converter.waitForWorker(20000));
  EXPECT_EQ(converter.lastResult(), StepResult::Done);
  // The stopped job posted nothing; the new one its one Done.
  EXPECT_TRUE(soleDone());
  EXPECT_EQ(readBytes(path("small.out")), kIsoSample);
}

TEST_F(EndingWorker, StartGivesUpOnAStoppedWorkerThatDoesNotEnd) {
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(converter.start(JobMode::SingleFile));
  // start must refuse promptly instead of waiting for the held worker; five seconds is a generous
  // bound for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  EXPECT_TRUE(converter.workerRunning());
  // The worker is still held, so the wait runs out after 10 ms and reports false without ending
  // anything.
  EXPECT_FALSE(converter.waitForWorker(10));
  release();
  ASSERT_TRUE(converter.waitForWorker(20000));
  EXPECT_EQ(converter.lastResult(), StepResult::Stopped);
  EXPECT_TRUE(recorder.closing().empty());
  // The refused start had small.out as its output path and must not have created it.
  EXPECT_FALSE(exists(path("small.out")));
  ASSERT_TRUE(converter.start(JobMode::SingleFile));
  ASSERT_TRUE(converter.waitForWorker(20000));
  EXPECT_TRUE(soleDone());
}

}  // namespace
}  // namespace halvic::testing
