#include "engine/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "engine/encodings.h"
#include "engine/reading.h"
#include "engine/translation.h"
#include "jobs/channel.h"
#include "tests/engine/czech_sample.h"

namespace halvic {
namespace {

namespace fs = std::filesystem;

using Posted = JobEvent;

// A receiver that keeps every notification and may act on one as it arrives, on the worker.
struct Recorder {
  std::vector<Posted> posted;
  std::function<void(const Posted&)> onPost;

  static void post(void* context, JobEvent&& event) {
    auto& self = *static_cast<Recorder*>(context);
    self.posted.push_back(std::move(event));
    if (self.onPost) self.onPost(self.posted.back());
  }

  std::vector<std::uint64_t> percents() const {
    std::vector<std::uint64_t> result;
    for (const Posted& p : posted)
      if (p.kind == JobEvent::Progress) result.push_back(p.percent);
    return result;
  }
  // The bytes converted so far that each progress note carries.
  std::vector<std::uint64_t> bytesDone() const {
    std::vector<std::uint64_t> result;
    for (const Posted& p : posted)
      if (p.kind == JobEvent::Progress) result.push_back(p.fileBytes);
    return result;
  }
  // Everything but progress: the errors, and a done that the stream must never post itself.
  std::vector<Posted> others() const {
    std::vector<Posted> result;
    for (const Posted& p : posted)
      if (p.kind != JobEvent::Progress) result.push_back(p);
    return result;
  }
};

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "halvic-stream-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ + "/";
    buildCodeTables(tables_);
    buildConversion(tables_, kPcLatin2, kWindows1250, conversion_);
    buffer_ = std::make_unique<std::uint8_t[]>(kBlockSize);
    channel_.setWindow(JobReceiver{&recorder_, &Recorder::post});
    output_ = std::make_unique<std::uint8_t[]>(kOutputRoom);
    context_ = StreamContext{buffer_.get(), &conversion_, &channel_.streamHooks()};
    context_.output = output_.get();
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string put(const std::string& name, const std::string& content) const {
    std::ofstream(root_ + name, std::ios::binary) << content;
    return root_ + name;
  }
  // A file of zeros that costs nothing to make.
  std::string sparse(const std::string& name, std::uint64_t size) const {
    const std::string path = root_ + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
    return path;
  }
  static std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  StepResult convert(files::File in, files::File out) {
    const StepResult result = convertStream(in, out, context_);
    inputOffset_ = ::lseek(in, 0, SEEK_CUR);
    return result;
  }
  StepResult convert(const std::string& from, const std::string& to) {
    const files::File in = files::openForReading(from.c_str());
    const files::File out = files::createForWriting(to.c_str());
    EXPECT_NE(in, files::kNoFile);
    EXPECT_NE(out, files::kNoFile);
    const StepResult result = convert(in, out);
    files::closeFile(in);
    files::closeFile(out);
    return result;
  }

  std::string bufferText() const {
    return {reinterpret_cast<const char*>(buffer_.get()), kBlockSize};
  }

  // A pipe for the input, which a thread of its own fills with `text` in pieces of `piece` bytes
  // and then closes at its end; `text` must last until convertPipe.
  void feedPipe(const std::string& text, std::size_t piece) {
    ASSERT_EQ(::pipe2(pipeEnds_, O_CLOEXEC), 0);
    writer_ = std::thread([fd = pipeEnds_[1], &text, piece] {
      for (std::size_t at = 0; at < text.size(); at += piece)
        (void)!::write(fd, text.data() + at, std::min(piece, text.size() - at));
      ::close(fd);
    });
  }
  // Converts what the pipe still holds into `to`, then waits for the writer and closes the pipe.
  StepResult convertPipe(const std::string& to) {
    const files::File out = files::createForWriting(to.c_str());
    const StepResult result = convert(pipeEnds_[0], out);
    writer_.join();
    ::close(pipeEnds_[0]);
    files::closeFile(out);
    return result;
  }

  std::string root_;
  CodeTables tables_;
  Conversion conversion_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::unique_ptr<std::uint8_t[]> output_;
  Recorder recorder_;
  JobChannel channel_;
  StreamContext context_;
  off_t inputOffset_ = -1;
  int pipeEnds_[2] = {-1, -1};
  std::thread writer_;
};

TEST_F(StreamTest, ProgressAfterEveryBlockDividesFirst) {
  std::vector<std::uint64_t> hundredMillion;
  for (std::uint64_t k = 1; k <= 100; ++k) hundredMillion.push_back(k);
  hundredMillion[28] = 28;  // 29,000,000 / 100,000,000 is just below 0.29
  hundredMillion[56] = 56;
  hundredMillion[57] = 57;
  const std::vector<std::pair<std::uint64_t, std::vector<std::uint64_t>>> cases = {
      {1'000'000, {100}},
      {1'000'001, {99, 100}},
      {100'000'000, hundredMillion},
  };
  for (const auto& [size, expected] : cases) {
    SCOPED_TRACE(size);
    recorder_.posted.clear();
    EXPECT_EQ(convert(sparse("zeros", size), "/dev/null"), StepResult::Done);
    EXPECT_EQ(recorder_.percents(), expected);
    EXPECT_TRUE(recorder_.others().empty());
  }
}

TEST_F(StreamTest, ConvertsEveryBlockToTheEnd) {
  const std::string in = put("in.txt", sample::repeated(kPcLatin2, 2'500'000));
  EXPECT_EQ(convert(in, root_ + "out.txt"), StepResult::Done);
  EXPECT_EQ(contentOf(root_ + "out.txt"), sample::repeated(kWindows1250, 2'500'000));
  EXPECT_EQ(recorder_.percents(), (std::vector<std::uint64_t>{40, 80, 100}));
  EXPECT_EQ(recorder_.bytesDone(), (std::vector<std::uint64_t>{1'000'000, 2'000'000, 2'500'000}));
  EXPECT_TRUE(recorder_.others().empty());
}

TEST_F(StreamTest, EmptyFilePostsNothingAndEndsDone) {
  put("out.txt", "old content");
  EXPECT_EQ(convert(put("empty", ""), root_ + "out.txt"), StepResult::Done);
  EXPECT_TRUE(recorder_.posted.empty());
  EXPECT_EQ(contentOf(root_ + "out.txt"), "");
}

// Sizes whose low 32 bits read as empty, as "no size", or as a small or negative count. The
// first block must be converted and counted against the whole size.
TEST_F(StreamTest, FilesOfTwoGibibytesAndMoreAreNeitherEmptyNorUnsized) {
  recorder_.onPost = [this](const Posted&) { channel_.requestStop(); };
  for (std::uint64_t size : {1ull << 31, (1ull << 32) - 1, 1ull << 32, (1ull << 32) + 1'000'001}) {
    SCOPED_TRACE(size);
    recorder_.posted.clear();
    channel_.reset();
    EXPECT_EQ(convert(sparse("big", size), "/dev/null"), StepResult::Stopped);
    EXPECT_EQ(recorder_.percents(), std::vector<std::uint64_t>{percentOf(kBlockSize, size)});
    EXPECT_EQ(percentOf(kBlockSize, size), 0u);
    EXPECT_TRUE(recorder_.others().empty());
  }
}

TEST(PercentOf, StaysWithinRangeNeverFallsAndEndsAtHundred) {
  for (std::uint64_t size : {2'147'483'648ull, 4'294'967'296ull, 5'000'000'017ull}) {
    SCOPED_TRACE(size);
    std::uint32_t last = 0;
    std::uint64_t done = 0;
    while (done < size) {
      done = std::min(done + kBlockSize, size);
      const std::uint32_t percent = percentOf(done, size);
      ASSERT_GE(percent, last) << done;
      ASSERT_LE(percent, 100u) << done;
      last = percent;
    }
    EXPECT_EQ(last, 100u);
    // The last block but one of a file past 2 GiB is still short of 100.
    EXPECT_EQ(percentOf(size - 1, size), 99u);
  }
  // A file that grew while it was converted stays at 100.
  EXPECT_EQ(percentOf(3'000'000, 2'000'000), 100u);
  EXPECT_EQ(percentOf(0, 0), 100u);
}

// A size proves nothing about the end: a pipe has none, the kernel's own files say 0 and hold
// text, and a file may grow while it is read. Each is read until a read gives nothing; where the
// size cannot measure the progress, only the bytes count.
TEST_F(StreamTest, EveryInputIsReadToItsEndWhateverItsSizeSays) {
  const std::string text = sample::repeated(kPcLatin2, 2'500'000);
  ASSERT_NO_FATAL_FAILURE(feedPipe(text, 65536));
  EXPECT_EQ(convertPipe(root_ + "out.txt"), StepResult::Done);
  EXPECT_TRUE(contentOf(root_ + "out.txt") == sample::repeated(kWindows1250, 2'500'000));
  // A note for each read, as the pipe hands the bytes over.
  const std::vector<std::uint64_t> done = recorder_.bytesDone();
  ASSERT_FALSE(done.empty());
  EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
  EXPECT_EQ(done.back(), text.size());
  EXPECT_EQ(recorder_.percents(), std::vector<std::uint64_t>(done.size(), kNoPercent));
  EXPECT_TRUE(recorder_.others().empty());

  recorder_.posted.clear();
  ASSERT_EQ(fs::file_size("/proc/self/mountinfo"), 0u);
  EXPECT_EQ(convert("/proc/self/mountinfo", root_ + "kernel.txt"), StepResult::Done);
  const std::string kernelText = contentOf(root_ + "kernel.txt");
  EXPECT_NE(kernelText.find(" / "), std::string::npos) << kernelText;
  ASSERT_FALSE(recorder_.percents().empty());
  EXPECT_EQ(recorder_.percents().back(), kNoPercent);
  EXPECT_EQ(recorder_.bytesDone().back(), kernelText.size());

  // Appended after the first block was written, while the conversion goes on.
  recorder_.posted.clear();
  const std::string grown = put("grown.txt", sample::repeated(kPcLatin2, 1'500'000));
  const std::string more = sample::repeated(kPcLatin2, 700'000);
  recorder_.onPost = [&](const Posted&) {
    if (recorder_.posted.size() == 1) std::ofstream(grown, std::ios::app | std::ios::binary) << more;
  };
  EXPECT_EQ(convert(grown, root_ + "grown-out.txt"), StepResult::Done);
  EXPECT_TRUE(contentOf(root_ + "grown-out.txt") ==
              sample::repeated(kWindows1250, 1'500'000) + sample::repeated(kWindows1250, 700'000));
  EXPECT_EQ(recorder_.percents(), (std::vector<std::uint64_t>{66, 100, 100}));
}

TEST_F(StreamTest, FailingReadEndsReadFailedWithTheOsNumber) {
  const std::string path = put("in.txt", "data");
  // A regular file with a size, but opened so that reading it is refused.
  const int in = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(in, 0);
  const files::File out = files::createForWriting((root_ + "out.txt").c_str());
  EXPECT_EQ(convert(in, out), StepResult::Failed);
  ::close(in);
  files::closeFile(out);
  ASSERT_EQ(recorder_.posted.size(), 1u);
  EXPECT_EQ(recorder_.posted[0].kind, JobEvent::Error);
  EXPECT_EQ(recorder_.posted[0].error, JobError{3});
  EXPECT_EQ(recorder_.posted[0].osError, EBADF);
}

TEST_F(StreamTest, WriteToAFullDeviceEndsWriteFailed) {
  EXPECT_EQ(convert(put("in.txt", "Příliš"), "/dev/full"), StepResult::Failed);
  ASSERT_EQ(recorder_.posted.size(), 1u);
  EXPECT_EQ(recorder_.posted[0].kind, JobEvent::Error);
  EXPECT_EQ(recorder_.posted[0].error, JobError{4});
  EXPECT_EQ(recorder_.posted[0].osError, ENOSPC);
}

// Lowers the process's file size limit for one test; writes past it fail with EFBIG.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    const rlimit lowered{bytes, old_.rlim_max};
    ok_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
  bool ok_ = false;
};

TEST_F(StreamTest, WriteFailureKeepsWhatWasWrittenBefore) {
  const std::string in = put("in.txt", sample::repeated(kPcLatin2, 2'000'000));
  StepResult result;
  {
    const FileSizeLimit limit(1'500'000);
    ASSERT_TRUE(limit.ok());
    result = convert(in, root_ + "out.txt");
  }
  EXPECT_EQ(result, StepResult::Failed);
  // The first block, and the part of the second that was taken before the failing call.
  EXPECT_EQ(contentOf(root_ + "out.txt"), sample::repeated(kWindows1250, 1'500'000));
  EXPECT_EQ(recorder_.percents(), std::vector<std::uint64_t>{50});
  ASSERT_EQ(recorder_.others().size(), 1u);
  EXPECT_EQ(recorder_.others()[0].error, JobError{4});
  EXPECT_EQ(recorder_.others()[0].osError, EFBIG);
}

// --- Through Unicode --------------------------------------------------------------------------

// `units` copies of the sample text, in UTF-8 and as its single-byte bytes in `e`: each letter
// is one byte there, so both sides have as many characters.
std::string utf8Units(std::size_t units) {
  std::string text;
  for (std::size_t u = 0; u < units; ++u) text += sample::kCzechText;
  return text;
}
std::string encodedUnits(Encoding e, std::size_t units) {
  const std::string unit = sample::encoded(sample::kCzechText, e);
  std::string text;
  for (std::size_t u = 0; u < units; ++u) text += unit;
  return text;
}

std::vector<std::uint64_t> percentsOf(std::uint64_t size) {
  std::vector<std::uint64_t> percents;
  for (std::uint64_t done = kBlockSize; done < size + kBlockSize; done += kBlockSize)
    percents.push_back(percentOf(std::min(done, size), size));
  return percents;
}

// Past three blocks into a regular file, the next block is read and the last one written on a
// second thread while a block is converted, and from a pipe the writes alone: the same output
// and the same progress after each written block.
TEST_F(StreamTest, ThroughUnicodeEitherWayOverBlocksWithTheProgressOfTheBytesRead) {
  for (const std::size_t size : {2'500'000, 4'500'000}) {
    const std::size_t units = size / sample::encoded(sample::kCzechText, kPcLatin2).size();
    struct Case {
      Encoding from, to;
      std::string input, expected;
    };
    const Case cases[] = {
        {kPcLatin2, kUtf8, encodedUnits(kPcLatin2, units), utf8Units(units)},
        {kKamenicky, kUtf8, encodedUnits(kKamenicky, units), utf8Units(units)},
        {kUtf8, kWindows1250, utf8Units(units), encodedUnits(kWindows1250, units)},
        {kUtf8, kMacintosh, utf8Units(units), encodedUnits(kMacintosh, units)},
        {kUtf8, kAscii, utf8Units(units), encodedUnits(kAscii, units)},
        {kPcLatin2, kWindows1250, encodedUnits(kPcLatin2, units), encodedUnits(kWindows1250, units)},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kEncodingNamesUtf8[c.from]) + " -> " + kEncodingNamesUtf8[c.to] +
                   ", " + std::to_string(size));
      recorder_.posted.clear();
      buildConversion(tables_, c.from, c.to, conversion_);
      EXPECT_EQ(convert(put("in.txt", c.input), root_ + "out.txt"), StepResult::Done);
      EXPECT_TRUE(contentOf(root_ + "out.txt") == c.expected);
      EXPECT_EQ(recorder_.percents(), percentsOf(c.input.size()));
      EXPECT_TRUE(recorder_.others().empty());
      recorder_.posted.clear();
      ASSERT_NO_FATAL_FAILURE(feedPipe(c.input, 300'000));
      EXPECT_EQ(convertPipe(root_ + "piped.txt"), StepResult::Done);
      EXPECT_TRUE(contentOf(root_ + "piped.txt") == c.expected);
      EXPECT_EQ(recorder_.bytesDone().back(), c.input.size());
    }
  }
  EXPECT_EQ(channel_.problems().count, 0u);
}

TEST_F(StreamTest, ACharacterCutByTheBlockEdgeIsJoinedWithTheNextBlock) {
  buildConversion(tables_, kUtf8, kWindows1250, conversion_);
  for (const std::string character : {"ř", "„"}) {
    for (std::size_t cut = 1; cut < character.size(); ++cut) {
      SCOPED_TRACE(character + " cut after byte " + std::to_string(cut));
      const std::string before(kBlockSize - cut, 'x');
      const std::string text = before + character + "ď\n";
      EXPECT_EQ(convert(put("in.txt", text), root_ + "out.txt"), StepResult::Done);
      const std::string converted = character == "ř" ? "\xF8" : "\x84";
      EXPECT_TRUE(contentOf(root_ + "out.txt") == before + converted + "\xEF\n");
    }
  }
  EXPECT_EQ(channel_.problems().count, 0u);
}

TEST_F(StreamTest, AByteOrderMarkBeginsEachUtf8OutputOnceAndIsDroppedFromAnInput) {
  const std::size_t units = 1'500'000 / sample::encoded(sample::kCzechText, kWindows1250).size();
  const std::string bom = "\xEF\xBB\xBF";
  buildConversion(tables_, kWindows1250, kUtf8, conversion_);
  conversion_.bom = true;
  const std::string in = put("in.txt", encodedUnits(kWindows1250, units));
  for (const char* out : {"first.txt", "second.txt"}) {
    EXPECT_EQ(convert(in, root_ + out), StepResult::Done);
    EXPECT_TRUE(contentOf(root_ + out) == bom + utf8Units(units)) << out;
  }
  // An empty input stays empty: there is no text to mark.
  EXPECT_EQ(convert(put("empty.txt", ""), root_ + "empty-out.txt"), StepResult::Done);
  EXPECT_EQ(contentOf(root_ + "empty-out.txt"), "");
  // Without the option, none.
  conversion_.bom = false;
  EXPECT_EQ(convert(in, root_ + "plain.txt"), StepResult::Done);
  EXPECT_TRUE(contentOf(root_ + "plain.txt") == utf8Units(units));

  buildConversion(tables_, kUtf8, kPcLatin2, conversion_);
  EXPECT_EQ(convert(put("marked.txt", bom + utf8Units(3)), root_ + "unmarked.txt"), StepResult::Done);
  EXPECT_EQ(contentOf(root_ + "unmarked.txt"), encodedUnits(kPcLatin2, 3));
}

TEST_F(StreamTest, AProblemWithoutReplacementFailsTheFileAfterWritingWhatCameBeforeIt) {
  // The euro sign, which ISO 8859-2 lacks, in the second block on the third line of its text.
  const std::string first(kBlockSize + 10, 'a');
  const std::string text = first + "\nžluť\ncena 5 ‰ a dál\n";
  buildConversion(tables_, kUtf8, kIsoLatin2, conversion_);
  const std::string in = put("dopis.txt", text);
  context_.sourcePath = in.c_str();
  EXPECT_EQ(convert(in, root_ + "out.txt"), StepResult::Failed);
  EXPECT_EQ(contentOf(root_ + "out.txt"), first + "\n\xBEl" "u\xBB\ncena 5 ");
  EXPECT_EQ(recorder_.percents(), std::vector<std::uint64_t>{percentOf(kBlockSize, text.size())});
  ASSERT_EQ(recorder_.others().size(), 1u);
  EXPECT_EQ(recorder_.others()[0].kind, JobEvent::Error);
  EXPECT_EQ(recorder_.others()[0].error, JobError::Unconvertible);
  EXPECT_EQ(recorder_.others()[0].osError, 0);
  EXPECT_EQ(recorder_.others()[0].path, in);
  const ProblemTally problems = channel_.problems();
  EXPECT_EQ(problems.count, 1u);
  EXPECT_EQ(problems.path, in);
  EXPECT_EQ(problems.first.fault, Utf8Fault::Unmappable);
  EXPECT_EQ(problems.first.character, U'‰');
  EXPECT_EQ(problems.first.line, 3u);
  EXPECT_EQ(problems.first.column, 8u);
}

TEST_F(StreamTest, ReplacedProblemsAreCountedWithTheFirstPlaceAndTheFileEndsDone) {
  // An invalid byte, a character the target lacks, and a sequence the end of the file cuts.
  const std::string text = "Kŕdeľ\nšťastných \xFF ďatľov ‰ \xE2\x80";
  buildConversion(tables_, kUtf8, kPcLatin2, conversion_);
  conversion_.replace = true;
  EXPECT_EQ(convert(put("in.txt", text), root_ + "out.txt"), StepResult::Done);
  EXPECT_EQ(contentOf(root_ + "out.txt"),
            sample::encoded("Kŕdeľ\nšťastných ? ďatľov ? ?", kPcLatin2));
  EXPECT_TRUE(recorder_.others().empty());
  const ProblemTally problems = channel_.problems();
  EXPECT_EQ(problems.count, 3u);
  EXPECT_EQ(problems.first.fault, Utf8Fault::InvalidLead);
  EXPECT_EQ(problems.first.line, 2u);
  EXPECT_EQ(problems.first.column, 11u);
}

TEST_F(StreamTest, AReplacementLongerThanWhatItReplacesGoesOutInPartsThatFit) {
  // Each invalid byte becomes "(20)": four times the block, more than the output holds.
  buildConversion(tables_, kUtf8, kAscii, conversion_);
  conversion_.replace = true;
  std::strcpy(conversion_.replacement, "⒇");
  const std::size_t size = kBlockSize + 100;
  ASSERT_GT(4 * kBlockSize, kOutputRoom);
  EXPECT_EQ(convert(put("in.txt", std::string(size, '\xFF')), root_ + "out.txt"), StepResult::Done);
  std::string expected;
  for (std::size_t i = 0; i < size; ++i) expected += "(20)";
  EXPECT_TRUE(contentOf(root_ + "out.txt") == expected);
  EXPECT_EQ(channel_.problems().count, size);
  EXPECT_EQ(recorder_.percents(), percentsOf(size));
}

// --- Files read as the detector found them ---------------------------------------------------

// A text that is UTF-8 with a stretch in Windows 1250 across the second block edge, a UTF-8
// character cut by the first, and at its end a lead byte that no sequence follows.
struct MixedText {
  std::string bytes;
  std::size_t units = 0;  // sentences in Windows 1250

  // The whole as UTF-8 in `to`; the last byte read as Windows 1250 gives "Ĺ".
  std::string in(Encoding to) const {
    const auto as = [to](std::string_view utf8) {
      return to == kUtf8 ? std::string(utf8) : sample::encoded(utf8, to);
    };
    std::string text = std::string(kBlockSize - 1, 'x') + as("ř\n") + as(kSentence);
    const std::string sentence = as(kSentence);
    for (std::size_t u = 0; u < units; ++u) text += sentence;
    return text + sentence + as("Ĺ");
  }
  static constexpr std::string_view kSentence = "Ľudia v dedine sa tešili, že konečne príde jar.\n";
};

MixedText mixedText() {
  MixedText m;
  const std::string sentence(MixedText::kSentence);
  m.bytes = std::string(kBlockSize - 1, 'x') + "ř\n" + sentence;
  const std::string foreign = sample::encoded(sentence, kWindows1250);
  for (; m.bytes.size() < 2 * kBlockSize + 500; ++m.units) m.bytes += foreign;
  m.bytes += sentence + "\xC5";
  return m;
}

TEST_F(StreamTest, AMixedTextIsConvertedStretchByStretchOverBlockEdges) {
  const MixedText m = mixedText();
  const std::string in = put("mixed.txt", m.bytes);
  for (const Encoding to : {kUtf8, kPcLatin2, kWindows1250, kAscii}) {
    SCOPED_TRACE(kEncodingNamesUtf8[to]);
    recorder_.posted.clear();
    buildConversion(tables_, kWindows1250, to, conversion_);
    conversion_.route = Route::Mixed;
    EXPECT_EQ(convert(in, root_ + "out.txt"), StepResult::Done);
    EXPECT_TRUE(contentOf(root_ + "out.txt") == m.in(to));
    EXPECT_EQ(recorder_.percents(), percentsOf(m.bytes.size()));
    EXPECT_TRUE(recorder_.others().empty());
  }
  // Into UTF-8 with a byte-order mark, once.
  buildConversion(tables_, kWindows1250, kUtf8, conversion_);
  conversion_.route = Route::Mixed;
  conversion_.bom = true;
  EXPECT_EQ(convert(in, root_ + "marked.txt"), StepResult::Done);
  EXPECT_TRUE(contentOf(root_ + "marked.txt") == "\xEF\xBB\xBF" + m.in(kUtf8));
  EXPECT_EQ(channel_.problems().count, 0u);
}

// The other encoding's text holds valid UTF-8 by chance: PC - Latin 2 "ďá" is D4 A0, "ěť" is
// D8 9C, Macintosh "ří" DE 92, each a character no Czech text has. Such a sequence is read as the
// other encoding with its line, also a whole line of them; UTF-8 beside a word of the other
// encoding on its line stays UTF-8.
TEST_F(StreamTest, ChanceUtf8InTheOtherEncodingsTextIsReadAsThatEncoding) {
  struct Case {
    Encoding foreign;
    std::vector<std::pair<std::string, bool>> lines;  // UTF-8 text, and whether it is foreign
  };
  const std::string utf8Line = "Vážená paní, děkuji Vám za dopis ze čtvrtka.\n";
  const Case cases[] = {
      {kPcLatin2,
       {{utf8Line, false},
        {"volba paměť paměť\n", true},
        {"úpěl ďábelské ódy\n", true},
        {"paměť\n", true},
        {utf8Line, false},
        {"ďábel\n", true},
        {"Příliš žluťoučký kůň úpěl\n", true}}},
      {kMacintosh,
       {{utf8Line, false},
        {"Příručka uživatele\n", true},
        {"Září 2022, příklad\n", true},
        {utf8Line, false}}},
      // A line of chance UTF-8 after a line of ASCII: Macintosh "řá" is DE 87.
      {kMacintosh, {{utf8Line, false}, {"ahoj\n", false}, {"hořák\n", true}, {"ahoj\n", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kEncodingNamesUtf8[c.foreign]);
    std::string bytes, text;
    for (const auto& [line, foreign] : c.lines) {
      bytes += foreign ? sample::encoded(line, c.foreign) : line;
      text += line;
    }
    buildConversion(tables_, c.foreign, kUtf8, conversion_);
    conversion_.route = Route::Mixed;
    EXPECT_EQ(convert(put("mixed.txt", bytes), root_ + "out.txt"), StepResult::Done);
    EXPECT_EQ(contentOf(root_ + "out.txt"), text);
  }
  // A line that holds bytes that are not UTF-8 is the other encoding's whole, its chance UTF-8
  // included: Windows 1250 "TĚŽŠÍ" is CC 8E 8A CD, "ĚŽ" valid UTF-8 by chance.
  buildConversion(tables_, kWindows1250, kUtf8, conversion_);
  conversion_.route = Route::Mixed;
  const std::string line1250 = "Příliš žluťoučký kůň\n" +
                               sample::encoded("CO MŮŽE BÝT TĚŽŠÍ NEŽ PROHLÍŽEČ?\n", kWindows1250);
  EXPECT_EQ(convert(put("line.txt", line1250), root_ + "line-out.txt"), StepResult::Done);
  EXPECT_EQ(contentOf(root_ + "line-out.txt"),
            "Příliš žluťoučký kůň\nCO MŮŽE BÝT TĚŽŠÍ NEŽ PROHLÍŽEČ?\n");
}

// A character of a UTF-8 stretch that the output lacks is told at its place in the whole file:
// the other encoding's bytes count, one character each.
TEST_F(StreamTest, AProblemInAMixedTextIsPlacedCountingTheOtherStretches) {
  const std::string text = "ab\n" + sample::encoded("žluť\nkůň", kWindows1250) + "\ncena 5 ‰ a\n";
  buildConversion(tables_, kWindows1250, kIsoLatin2, conversion_);
  conversion_.route = Route::Mixed;
  const std::string in = put("mixed.txt", text);
  EXPECT_EQ(convert(in, root_ + "out.txt"), StepResult::Failed);
  EXPECT_EQ(contentOf(root_ + "out.txt"), "ab\n" + sample::encoded("žluť\nkůň\ncena 5 ", kIsoLatin2));
  const ProblemTally problems = channel_.problems();
  EXPECT_EQ(problems.count, 1u);
  EXPECT_EQ(problems.first.character, U'‰');
  EXPECT_EQ(problems.first.offset, text.find("‰"));
  EXPECT_EQ(problems.first.line, 4u);
  EXPECT_EQ(problems.first.column, 8u);
}

// The character the output lacks, cut by the block edge, ends the file there too: nothing of the
// other encoding after it is written.
TEST_F(StreamTest, AProblemInAMixedTextCutByTheBlockEdgeIsTheEndOfTheOutput) {
  const std::string before(kBlockSize - 1, 'x');
  buildConversion(tables_, kWindows1250, kIsoLatin2, conversion_);
  conversion_.route = Route::Mixed;
  const std::string in = put("mixed.txt", before + "‰\n" + sample::encoded("žluť\n", kWindows1250));
  EXPECT_EQ(convert(in, root_ + "out.txt"), StepResult::Failed);
  EXPECT_TRUE(contentOf(root_ + "out.txt") == before);
  EXPECT_EQ(channel_.problems().first.offset, kBlockSize - 1);
}

TEST_F(StreamTest, ACopyKeepsEveryByteAndMarksOnlyAUtf8OutputWithoutAMark) {
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>(i * 7 % 256);
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    Encoding to;
    bool bom;
    std::string input, expected;
  };
  const Case cases[] = {
      {kPcLatin2, false, bytes, bytes},
      {kPcLatin2, true, bytes, bytes},
      {kUtf8, false, bytes, bytes},
      {kUtf8, true, "plain text\n", bom + "plain text\n"},
      {kUtf8, true, bom + "marked\n", bom + "marked\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(kEncodingNamesUtf8[c.to]) + (c.bom ? " with a mark" : ""));
    conversion_.to = c.to;
    conversion_.route = Route::Copy;
    conversion_.bom = c.bom;
    EXPECT_EQ(convert(put("in.txt", c.input), root_ + "out.txt"), StepResult::Done);
    EXPECT_EQ(contentOf(root_ + "out.txt"), c.expected);
  }
}

// The filter's first block is read whole, however the pipe hands it over, and converted as the
// stream's first read; the blocks after it are shown as read, before their conversion.
TEST_F(StreamTest, AFirstBlockReadAheadFromAPipeIsConvertedFirstAndTheRestIsShownAsRead) {
  const std::string text = sample::repeated(kPcLatin2, 2'500'000);
  ASSERT_NO_FATAL_FAILURE(feedPipe(text, 4096));
  Detector detector;
  Conversion found;
  found.to = kWindows1250;
  Encoding builtFrom = kAutoDetect;
  ReadingAsRead reading(&detector, &tables_, &found, &builtFrom, false);
  context_.conversion = &found;
  ASSERT_EQ(chooseReading(reading, pipeEnds_[0], context_, "in"), StepResult::Done);
  EXPECT_EQ(context_.preread, kBlockSize);
  EXPECT_TRUE(bufferText() == text.substr(0, kBlockSize));
  EXPECT_EQ(reading.chosen.encoding, kPcLatin2);
  context_.reading = &reading;
  EXPECT_EQ(convertPipe(root_ + "out.txt"), StepResult::Done);
  EXPECT_TRUE(contentOf(root_ + "out.txt") == sample::repeated(kWindows1250, 2'500'000));
  // Every block after the first went to the detector too, and the whole agrees with the first.
  EXPECT_EQ(detector.at.bytes, text.size());
  EXPECT_EQ(context_.preread, 0u);
  EXPECT_FALSE(contradiction(reading, pipeEnds_[0], 0, buffer_.get(), nullptr));

  // An input shorter than a block is read to its end.
  const files::File small = files::openForReading(put("small.txt", "krátký").c_str());
  ASSERT_EQ(readAhead(small, context_), StepResult::Done);
  EXPECT_EQ(context_.preread, std::string("krátký").size());
  files::closeFile(small);
}

// --- Long files, read and written on a second thread while the blocks are converted -----------

// The ends of a long file as they come without the second thread: a problem, a failed write and
// the stop.
TEST_F(StreamTest, ALongFileOverlappedEndsAsItWouldWithoutTheSecondThread) {
  // A problem in the fifth block: what came before it is written, its place as ever.
  buildConversion(tables_, kUtf8, kIsoLatin2, conversion_);
  const std::string before(4 * kBlockSize + 10, 'a');
  EXPECT_EQ(convert(put("in.txt", before + "\ncena 5 ‰\n"), root_ + "out.txt"), StepResult::Failed);
  EXPECT_TRUE(contentOf(root_ + "out.txt") == before + "\ncena 5 ");
  EXPECT_EQ(recorder_.percents(), (std::vector<std::uint64_t>{24, 49, 74, 99}));
  EXPECT_EQ(channel_.problems().first.line, 2u);
  EXPECT_EQ(channel_.problems().first.column, 8u);

  // A write that fails: what the file took is kept, and its progress only.
  buildConversion(tables_, kPcLatin2, kWindows1250, conversion_);
  const std::string in = put("in.txt", sample::repeated(kPcLatin2, 5'000'000));
  recorder_.posted.clear();
  StepResult result;
  {
    const FileSizeLimit limit(3'500'000);
    ASSERT_TRUE(limit.ok());
    result = convert(in, root_ + "out.txt");
  }
  EXPECT_EQ(result, StepResult::Failed);
  EXPECT_TRUE(contentOf(root_ + "out.txt") == sample::repeated(kWindows1250, 3'500'000));
  EXPECT_EQ(recorder_.percents(), (std::vector<std::uint64_t>{20, 40, 60}));
  ASSERT_EQ(recorder_.others().size(), 1u);
  EXPECT_EQ(recorder_.others()[0].error, JobError{4});
  EXPECT_EQ(recorder_.others()[0].osError, EFBIG);

  // A stop at the first progress: the block written before it, and nothing after.
  recorder_.posted.clear();
  recorder_.onPost = [this](const Posted&) { channel_.requestStop(); };
  EXPECT_EQ(convert(in, root_ + "out.txt"), StepResult::Stopped);
  EXPECT_EQ(recorder_.percents(), std::vector<std::uint64_t>{20});
  EXPECT_TRUE(recorder_.others().empty());
  EXPECT_EQ(fs::file_size(root_ + "out.txt"), kBlockSize);
  // The context's own buffers are its own again.
  EXPECT_EQ(context_.buffer, buffer_.get());
  EXPECT_EQ(context_.output, output_.get());
}

// --- Stops ----------------------------------------------------------------------------------
// Each block is checked three times: after it is read, after it is translated and after it is
// written. Each test below makes a different one of them the first to see the stop.

TEST_F(StreamTest, StopSeenAfterTheReadLeavesTheBlockUntranslatedAndUnwritten) {
  const std::string text = sample::repeated(kPcLatin2, 3'000'000);
  const std::string in = put("in.txt", text);
  recorder_.onPost = [this](const Posted&) { channel_.requestStop(); };
  EXPECT_EQ(convert(in, root_ + "out.txt"), StepResult::Stopped);
  EXPECT_EQ(recorder_.percents(), std::vector<std::uint64_t>{33});
  EXPECT_TRUE(recorder_.others().empty());
  EXPECT_EQ(fs::file_size(root_ + "out.txt"), kBlockSize);
  EXPECT_EQ(inputOffset_, 2'000'000);
  EXPECT_EQ(bufferText(), text.substr(kBlockSize, kBlockSize));
}

TEST_F(StreamTest, StopAfterTheLastCheckStillEndsDone) {
  recorder_.onPost = [this](const Posted&) { channel_.requestStop(); };
  EXPECT_EQ(convert(put("in.txt", "Příliš žluťoučký kůň"), root_ + "out.txt"), StepResult::Done);
  EXPECT_EQ(recorder_.percents(), std::vector<std::uint64_t>{100});
}

// A page that is missing until first touched: the toucher waits in the kernel while a thread
// of this class runs `onTouch`, then fills the page with `contents` and lets the toucher go on.
// The page before it is ordinary memory. The stream touches its table only to translate, so a
// table here sees a stop arrive exactly between the read and the translation's end.
class PageFilledOnTouch {
 public:
  PageFilledOnTouch(const void* contents, std::size_t size, std::function<void()> onTouch)
      : size_(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))), onTouch_(std::move(onTouch)) {
    source_.assign(size_, 0);
    std::memcpy(source_.data(), contents, size);
    mapping_ =
        ::mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping_ != MAP_FAILED) page_ = static_cast<char*>(mapping_) + size_;
    uffd_ = static_cast<int>(::syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK));
#ifdef UFFD_USER_MODE_ONLY
    if (uffd_ < 0 && errno == EPERM)
      uffd_ = static_cast<int>(
          ::syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK | UFFD_USER_MODE_ONLY));
#endif
    if (mapping_ == MAP_FAILED || uffd_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) return;
    uffdio_api api{};
    api.api = UFFD_API;
    uffdio_register reg{};
    reg.range = {reinterpret_cast<std::uintptr_t>(page_), size_};
    reg.mode = UFFDIO_REGISTER_MODE_MISSING;
    if (::ioctl(uffd_, UFFDIO_API, &api) != 0 || ::ioctl(uffd_, UFFDIO_REGISTER, &reg) != 0)
      return;
    ready_ = true;
    thread_ = std::thread([this] { serve(); });
  }
  ~PageFilledOnTouch() {
    if (thread_.joinable()) {
      const char quit = 0;
      (void)!::write(wake_[1], &quit, 1);
      thread_.join();
    }
    for (int fd : {uffd_, wake_[0], wake_[1]})
      if (fd >= 0) ::close(fd);
    if (mapping_ != MAP_FAILED) ::munmap(mapping_, 2 * size_);
  }
  bool ready() const { return ready_; }
  void* data() const { return page_; }
  bool touched() const { return touched_.load(); }

 private:
  void serve() {
    pollfd fds[2] = {{uffd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents) return;
      uffd_msg msg;
      if (::read(uffd_, &msg, sizeof msg) != sizeof msg) continue;
      if (msg.event != UFFD_EVENT_PAGEFAULT) continue;
      touched_ = true;
      onTouch_();
      uffdio_copy copy{};
      copy.dst = reinterpret_cast<std::uintptr_t>(page_);
      copy.src = reinterpret_cast<std::uintptr_t>(source_.data());
      copy.len = size_;
      ::ioctl(uffd_, UFFDIO_COPY, &copy);
      return;
    }
  }

  std::size_t size_;
  std::function<void()> onTouch_;
  std::vector<std::uint8_t> source_;
  void* mapping_ = MAP_FAILED;  // the page before, and the page
  void* page_ = nullptr;
  int uffd_ = -1;
  int wake_[2] = {-1, -1};
  bool ready_ = false;
  std::atomic<bool> touched_{false};
  std::thread thread_;
};

TEST_F(StreamTest, StopSeenAfterTheTranslationLeavesTheBlockUnwritten) {
  const std::string text = sample::repeated(kPcLatin2, 2'000'000);
  const std::string in = put("in.txt", text);
  PageFilledOnTouch table(&conversion_.bytes, sizeof conversion_.bytes,
                          [this] { channel_.requestStop(); });
  if (!table.ready()) GTEST_SKIP() << "userfaultfd is not available here";
  // The conversion's other fields end the page before the table's, where the stream reads them
  // without a touch of the table.
  const auto tableAt = static_cast<std::size_t>(reinterpret_cast<const char*>(&conversion_.bytes) -
                                                reinterpret_cast<const char*>(&conversion_));
  ASSERT_LE(tableAt, static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
  auto* placed = reinterpret_cast<Conversion*>(static_cast<char*>(table.data()) - tableAt);
  std::memcpy(static_cast<void*>(placed), &conversion_, tableAt);
  context_.conversion = placed;

  EXPECT_EQ(convert(in, root_ + "out.txt"), StepResult::Stopped);
  EXPECT_TRUE(table.touched());
  EXPECT_TRUE(recorder_.posted.empty());
  EXPECT_EQ(fs::file_size(root_ + "out.txt"), 0u);
  EXPECT_EQ(inputOffset_, 1'000'000);
  // The block was translated in full, and then not written.
  EXPECT_EQ(bufferText(), sample::repeated(kWindows1250, kBlockSize));
}

TEST_F(StreamTest, StopSeenAfterTheWriteReadsNoFurther) {
  const std::string in = put("in.txt", sample::repeated(kPcLatin2, 3'000'000));
  // The output is a pipe much smaller than a block: the second block's write cannot return
  // before the reader has taken most of it, and the reader asks for the stop before that.
  int pipeEnds[2];
  ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
  std::uint64_t received = 0;
  std::thread reader([&] {
    std::vector<char> chunk(65536);
    for (;;) {
      const ssize_t n = ::read(pipeEnds[0], chunk.data(), chunk.size());
      if (n <= 0) break;
      received += static_cast<std::uint64_t>(n);
      if (received > kBlockSize) channel_.requestStop();
    }
  });
  const files::File input = files::openForReading(in.c_str());
  const StepResult result = convert(input, pipeEnds[1]);
  files::closeFile(input);
  ::close(pipeEnds[1]);
  reader.join();
  ::close(pipeEnds[0]);

  EXPECT_EQ(result, StepResult::Stopped);
  EXPECT_EQ(received, 2'000'000u);
  EXPECT_EQ(recorder_.percents(), std::vector<std::uint64_t>{33});
  EXPECT_TRUE(recorder_.others().empty());
  EXPECT_EQ(inputOffset_, 2'000'000);
}

}  // namespace
}  // namespace halvic

namespace halvic {
namespace {

// A write call scripted by the test: each entry is what one call reports (a count, 0 for "took
// nothing", -1 for a failure); the bytes taken are collected.
struct ScriptedWrites {
  static inline std::vector<std::int64_t> script;
  static inline std::size_t calls = 0;
  static inline std::string taken;
  static std::int64_t write(files::File, const void* bytes, std::size_t count) {
    const std::int64_t n = calls < script.size() ? script[calls] : 0;
    ++calls;
    if (n > 0) taken.append(static_cast<const char*>(bytes), std::min<std::size_t>(n, count));
    if (n < 0) errno = ENOSPC;
    return n;
  }
  static void reset(std::vector<std::int64_t> s) {
    script = std::move(s);
    calls = 0;
    taken.clear();
  }
};

TEST(WriteAll, OffersTheRestAgainAndGivesUpOnWritesThatTakeNothing) {
  const std::string data = "abcdefghij";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  struct Case {
    std::vector<std::int64_t> script;
    bool ok;
    std::string taken;
    int error;  // errno after a failure
  };
  const Case cases[] = {
      {{10}, true, "abcdefghij", 0},
      {{3, 0, 4, 0, 0, 3}, true, "abcdefghij", 0},  // short and empty writes between progress
      {{3, 0, 0, 0}, false, "abc", EIO},             // only empty writes from then on
      {{4, -1}, false, "abcd", ENOSPC},              // a failure is not retried
  };
  for (const Case& c : cases) {
    ScriptedWrites::reset(c.script);
    errno = 0;
    EXPECT_EQ(writeAll(files::kNoFile, bytes, data.size(), nullptr, &ScriptedWrites::write), c.ok);
    EXPECT_EQ(ScriptedWrites::taken, c.taken);
    if (!c.ok) {
      EXPECT_EQ(errno, c.error);
    }
    EXPECT_LE(ScriptedWrites::calls, c.script.size());  // never past the script: no spinning
  }
  ScriptedWrites::reset({});
  EXPECT_TRUE(writeAll(files::kNoFile, bytes, 0, nullptr, &ScriptedWrites::write));
  EXPECT_EQ(ScriptedWrites::calls, 0u);
}

}  // namespace
}  // namespace halvic
