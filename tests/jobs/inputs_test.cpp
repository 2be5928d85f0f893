// What a job reads: inputs that have no size or whose size says nothing of their end (FIFOs,
// devices, the kernel's files, a file that grows), and a FIFO as the output.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "jobs_fixture.h"
#include "tests/engine/czech_sample.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/proc_state.h"

namespace halvic::testing {
namespace {

const std::string kLetter =
    "Vážená paní Nováková, děkuji Vám za dopis. Včera večer jsme šli s dědečkem na procházku\n"
    "podél řeky a pozorovali labutě; žádný učitel nemůže žákům vysvětlit všechno. Jiří Šťastný\n";

class InputTest : public JobTest {
 protected:
  // Writes `bytes` into the FIFO `name` from a thread of its own once a reader has opened it.
  void feedFifo(const std::string& name, std::string bytes) {
    ASSERT_EQ(::mkfifo(path(name).c_str(), 0600), 0);
    writer_ = std::thread([fifo = path(name), bytes = std::move(bytes)] {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return;
      for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
  }
  void TearDown() override {
    if (writer_.joinable()) writer_.join();
    JobTest::TearDown();
  }
  // Waits until the job holds `input` open and every other thread of the test sleeps: the
  // worker then has nothing to do but wait, here for its output's reader. False after 10 s.
  static bool workerWaitsHolding(const std::string& input) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      if (othersAsleep() && holdsOpen("/proc/self", input)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  std::vector<std::uint64_t> bytesDone() {
    std::vector<std::uint64_t> result;
    for (const Note& n : recorder.notes())
      if (n.kind == JobEvent::Progress) result.push_back(n.fileBytes);
    return result;
  }
  std::thread writer_;
};

// Each is read to its end in a single-file job, as a file is; without a size there is no
// percentage, only the bytes.
TEST_F(InputTest, InputsWithoutAUsefulSizeAreReadToTheirEnd) {
  const std::string text = sample::repeated(kWindows1250, 2'300'000);
  ASSERT_NO_FATAL_FAILURE(feedFifo("fifo", text));
  ASSERT_TRUE(run(JobMode::SingleFile, path("fifo"), path("from-fifo.txt")));
  EXPECT_TRUE(soleDone());
  EXPECT_TRUE(readBytes(path("from-fifo.txt")) == converted(text, kWindows1250, kIsoLatin2));
  // As the FIFO hands the bytes over.
  const std::vector<std::uint64_t> percents = recorder.progress();
  EXPECT_TRUE(std::all_of(percents.begin(), percents.end(),
                          [](std::uint64_t p) { return p == kNoPercent; }));
  ASSERT_FALSE(bytesDone().empty());
  EXPECT_EQ(bytesDone().back(), text.size());
  writer_.join();

  struct Case {
    const char* input;
    const char* holds;  // "" for an empty output
  };
  int made = 0;
  for (const Case& c : {Case{"/proc/self/mountinfo", " / "}, Case{"/proc/cpuinfo", "\n"},
                        Case{"/dev/null", ""}}) {
    SCOPED_TRACE(c.input);
    recorder.clear();
    // An output of its own: each gets its input's read-only mode, which only root may write over.
    const std::string output = path("out" + std::to_string(++made) + ".txt");
    ASSERT_TRUE(run(JobMode::SingleFile, c.input, output));
    EXPECT_TRUE(soleDone());
    const std::string out = readBytes(output);
    if (*c.holds == '\0') {
      EXPECT_EQ(out, "");
    } else {
      EXPECT_NE(out.find(c.holds), std::string::npos) << out;
      EXPECT_EQ(recorder.progress().back(), kNoPercent);
      EXPECT_EQ(bytesDone().back(), out.size());
    }
  }
}

// The kernel's files in a directory job too, detected or not.
TEST_F(InputTest, AKernelFileOfSizeZeroIsNotTakenAsEmpty) {
  for (const Encoding from : {kWindows1250, kAutoDetect}) {
    SCOPED_TRACE(from);
    recorder.clear();
    converter.setInputEncoding(from);
    converter.setOutputEncoding(kUtf8);
    // A directory of its own: the outputs get their inputs' read-only mode, which only root may
    // write over.
    const std::string out = path("out" + std::to_string(from) + "/");
    ASSERT_TRUE(run(JobMode::Directory, "/proc/self/stat*", out));
    EXPECT_TRUE(soleDone());
    for (const char* name : {"stat", "statm", "status"})
      EXPECT_FALSE(readBytes(out + name).empty()) << name;
    EXPECT_NE(readBytes(out + "status").find("Name:"), std::string::npos);
  }
}

// A FIFO whose reader has not come yet is waited for; the stop ends the wait, and a job
// stopped so has written nothing.
TEST_F(InputTest, AFifoOutputWaitsForItsReaderAndTheStopEndsTheWait) {
  makeFile("in.txt", kCp1250Sample);
  ASSERT_EQ(::mkfifo(path("out.fifo").c_str(), 0600), 0);
  converter.setInputPath(path("in.txt"));
  converter.setOutputPath(path("out.fifo"));
  ASSERT_TRUE(converter.start(JobMode::SingleFile));
  ASSERT_TRUE(workerWaitsHolding(path("in.txt")));
  EXPECT_TRUE(converter.workerRunning());
  EXPECT_TRUE(recorder.notes().empty());
  const int reader = ::open(path("out.fifo").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::string got;
  char chunk[4096];
  for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0;)
    got.append(chunk, static_cast<std::size_t>(n));
  ::close(reader);
  ASSERT_TRUE(converter.waitForWorker(10000));
  EXPECT_TRUE(soleDone());
  EXPECT_EQ(got, kIsoSample);

  recorder.clear();
  ASSERT_TRUE(converter.start(JobMode::SingleFile));
  ASSERT_TRUE(workerWaitsHolding(path("in.txt")));
  ASSERT_TRUE(converter.workerRunning());
  converter.requestStop();
  ASSERT_TRUE(converter.waitForWorker(2000));
  EXPECT_EQ(converter.lastResult(), StepResult::Stopped);
  EXPECT_TRUE(recorder.notes().empty());
}

// -f auto from a FIFO: read as its first block says, the rest as the detector finds it.
TEST_F(InputTest, AnAutoJobReadsAFifoAsItComes) {
  converter.setInputEncoding(kAutoDetect);
  converter.setOutputEncoding(kUtf8);
  const std::string dos = sample::encoded(kLetter, kPcLatin2);
  ASSERT_NO_FATAL_FAILURE(feedFifo("dos", dos));
  ASSERT_TRUE(run(JobMode::SingleFile, path("dos"), path("dos.txt")));
  EXPECT_TRUE(soleDone());
  EXPECT_EQ(readBytes(path("dos.txt")), kLetter);
  ASSERT_EQ(recorder.detected().size(), 1u);
  EXPECT_EQ(recorder.detected()[0].second.encoding, kPcLatin2);
  EXPECT_TRUE(recorder.contradicted().empty());
  writer_.join();

  // Plain ASCII for more than a block, then Windows 1250.
  recorder.clear();
  const std::string ascii(1'200'000, 'a');
  ASSERT_NO_FATAL_FAILURE(feedFifo("late", ascii + sample::encoded(kLetter, kWindows1250)));
  ASSERT_TRUE(run(JobMode::SingleFile, path("late"), path("late.txt")));
  EXPECT_TRUE(soleDone());
  EXPECT_TRUE(readBytes(path("late.txt")) == ascii + kLetter);
  EXPECT_TRUE(recorder.contradicted().empty());
}

// Bytes appended after the detection pass are converted as the reading goes on to find them,
// never copied raw, and the whole file's answer is told where it differs from the first one.
TEST_F(InputTest, BytesThatCamePastTheDetectionAreConvertedAsFound) {
  converter.setInputEncoding(kAutoDetect);
  converter.setOutputEncoding(kUtf8);
  struct Case {
    const char* name;
    std::string first, appended, expected;
    bool told;
  };
  const std::string ascii = "Dobry den, jak se mate?\n";
  for (const Case& c :
       {Case{"ascii", ascii, sample::encoded(kLetter, kWindows1250), ascii + kLetter, true},
        Case{"empty", "", sample::encoded(kLetter, kPcLatin2), kLetter, true},
        Case{"utf8", kLetter, ascii, kLetter + ascii, false},
        Case{"dos", sample::encoded(kLetter, kPcLatin2), sample::encoded(kLetter, kPcLatin2),
             kLetter + kLetter, false}}) {
    SCOPED_TRACE(c.name);
    recorder.clear();
    makeFile(c.name, c.first);
    recorder.onDetected = [&](const char* file) {
      std::ofstream(file, std::ios::app | std::ios::binary) << c.appended;
    };
    ASSERT_TRUE(run(JobMode::SingleFile, path(c.name), path(std::string(c.name) + ".out")));
    recorder.onDetected = nullptr;
    EXPECT_TRUE(soleDone());
    EXPECT_EQ(readBytes(path(std::string(c.name) + ".out")), c.expected);
    const auto told = recorder.contradicted();
    ASSERT_EQ(told.size(), c.told ? 1u : 0u);
    if (!c.told) continue;
    EXPECT_EQ(told[0].second.bytes, c.first.size());
    EXPECT_EQ(told[0].second.whole.kind, TextKind::SingleByte);
  }
}

}  // namespace
}  // namespace halvic::testing
#endif  // _WIN32
