// A job whose output is a pipe: its write waits on the pipe's reader, here in poll() with the
// stop's wake-up, on Windows inside WriteFile itself. Either way a stop must end the job, and a
// reader who is still reading must first get the whole block being written.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/jobs/jobs_fixture.h"
#ifdef _WIN32
#include <windows.h>

#include "platform/win32/wide.h"
#else
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace halvic::testing {
namespace {

using namespace std::chrono_literals;

// The reading end of the job's output, which reads only when told to: a FIFO here, a named pipe
// (\\.\pipe\...) on Windows.
class PipeReader {
 public:
#ifdef _WIN32
  explicit PipeReader(const std::string& name) : path_("\\\\.\\pipe\\" + name) {
    std::wstring wide;
    if (!win32::widen(path_, wide)) return;
    pipe_ = CreateNamedPipeW(wide.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                             65536, 65536, 0, nullptr);
  }
  ~PipeReader() { close(); }
  bool ready() const { return pipe_ != INVALID_HANDLE_VALUE; }
  // The job's first write waits on the reader: a block is more than the pipe holds.
  bool writerWaits() {
    DWORD queued = 0;
    return PeekNamedPipe(pipe_, nullptr, 0, nullptr, &queued, nullptr) && queued > 0;
  }
  // Blocks until bytes come; 0 once the job has closed its output and everything is read.
  std::int64_t read(char* buffer, std::size_t size) {
    DWORD n = 0;
    if (ReadFile(pipe_, buffer, static_cast<DWORD>(size), &n, nullptr)) return n;
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  // Lets a job that is still writing end: its write fails.
  void release(Converter&) { close(); }
  void close() {
    if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
#else
  explicit PipeReader(const std::string& path) : path_(path) {
    // Opened without waiting for a writer, then blocking, so that read waits for bytes.
    if (::mkfifo(path.c_str(), 0600) != 0) return;
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ >= 0) ::fcntl(fd_, F_SETFL, 0);
  }
  ~PipeReader() { close(); }
  bool ready() const { return fd_ >= 0; }
  bool writerWaits() {
    int queued = 0;
    return ::ioctl(fd_, FIONREAD, &queued) == 0 && queued == ::fcntl(fd_, F_GETPIPE_SZ);
  }
  std::int64_t read(char* buffer, std::size_t size) { return ::read(fd_, buffer, size); }
  // Lets a job that is still writing end: the pipe is read until it has. Closed, it would answer
  // the write with SIGPIPE.
  void release(Converter& converter) {
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
    std::vector<char> chunk(65536);
    while (!converter.waitForWorker(1)) (void)!::read(fd_, chunk.data(), chunk.size());
    close();
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
#endif

 public:
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class StalledOutput : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
#ifdef _WIN32
    reader_.emplace("halvic-jobs-" + std::to_string(GetCurrentProcessId()) + "-" +
                    std::to_string(GetTickCount64()));
#else
    reader_.emplace(path("out.fifo"));
#endif
    ASSERT_TRUE(reader_->ready());
    big_ = randomText(3 * kBlockSize, 21);
    makeFile("big.bin", big_);
    makeFile("small.txt");
    converter.setInputPath(path("big.bin"));
    converter.setOutputPath(reader_->path());
    ASSERT_TRUE(converter.start(JobMode::SingleFile));
    bool waits = false;
    for (int i = 0; i < 10000 && !(waits = reader_->writerWaits()); ++i)
      std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(waits) << "the job's write never reached the pipe";
  }
  void TearDown() override {
    // Whatever came of the test, the worker's write must be let go for the worker to end.
    if (reader_) reader_->release(converter);
    JobTest::TearDown();
  }

  std::optional<PipeReader> reader_;
  std::string big_;
};

TEST_F(StalledOutput, AStopEndsAJobWhoseOutputIsNeverReadAndTheNextJobRuns) {
  // A tenth of a second of grace, where the POSIX write takes it at the stop (the Windows one
  // took it at the job's start).
  setStopGraceMs(100);
  converter.requestStop();
  ASSERT_TRUE(converter.waitForWorker(10000)) << "the stop did not end the blocked write";
  setStopGraceMs(kStopGraceMs);
  EXPECT_EQ(converter.lastResult(), StepResult::Stopped);
  EXPECT_TRUE(recorder.closing().empty());
  EXPECT_EQ(converter.channel().incompleteOutput(), reader_->path());

  recorder.clear();
  ASSERT_TRUE(run(JobMode::SingleFile, path("small.txt"), path("small.out")));
  EXPECT_EQ(converter.lastResult(), StepResult::Done);
  EXPECT_TRUE(soleDone());
  EXPECT_EQ(readBytes(path("small.out")), kIsoSample);
}

// The stop comes while the first block is on its way; the reader goes on reading and gets that
// block whole, and nothing after it.
TEST_F(StalledOutput, AReaderStillReadingAfterTheStopGetsTheWholeBlock) {
  std::string received;
  std::vector<char> chunk(65536);
  std::int64_t n = reader_->read(chunk.data(), chunk.size());
  ASSERT_GT(n, 0);
  received.append(chunk.data(), static_cast<std::size_t>(n));
  converter.requestStop();
  while ((n = reader_->read(chunk.data(), chunk.size())) > 0)
    received.append(chunk.data(), static_cast<std::size_t>(n));
  EXPECT_EQ(n, 0);
  ASSERT_TRUE(converter.waitForWorker(10000));
  EXPECT_EQ(converter.lastResult(), StepResult::Stopped);
  EXPECT_EQ(received.size(), kBlockSize);
  EXPECT_TRUE(received == converted(big_.substr(0, kBlockSize), kWindows1250, kIsoLatin2));
}

}  // namespace
}  // namespace halvic::testing
