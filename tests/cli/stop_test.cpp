// Ctrl-C and SIGTERM: a job and the filter stop soon, after whole blocks, with the signal's
// status.

#include "cli/progress.h"
#include "tests/cli/cli_support.h"

namespace halvic {
namespace {

using namespace cli_test;

// The output is a FIFO that the test reads slowly, so the job is surely in its first block
// when Ctrl-C comes; the stop then lets that block finish and writes no other. Returns what
// the program wrote into the FIFO.
void interruptWhileWriting(Program& program, const std::string& fifo, std::string& got) {
  const int reader = fifoReader(fifo);
  ASSERT_GE(reader, 0);
  program.start();
  ASSERT_TRUE(waitForData(reader));
  char chunk[1];
  ASSERT_EQ(read(reader, chunk, 1), 1);
  got.append(chunk, 1);
  program.signal(SIGINT);
  // The job's loop looks at the signal between its waits for the worker's events, each at most a
  // redraw of the job line (0.1 s) long: two of them after the handler has run.
  ASSERT_TRUE(program.tookSignal(SIGINT));
  std::this_thread::sleep_for(2 * cli::JobProgress::kRedrawInterval);
  readToEnd(reader, got);
}

TEST_F(CliTest, InterruptStopsTheJobAfterAWholeBlockAndExitsWith130) {
  const std::string input = bigSample852(3'000'000);
  writeFile(path("big.txt"), input);
  Program program({"-f", "cp852", "-t", "cp1250", "-o", path("out.fifo"), path("big.txt")});
  std::string got;
  ASSERT_NO_FATAL_FAILURE(interruptWhileWriting(program, path("out.fifo"), got));
  const Result r = program.finish();
  EXPECT_EQ(r.status, 130) << r.err << " killed by signal " << r.signal;
  EXPECT_EQ(got.size() % 1'000'000, 0u);
  EXPECT_LT(got.size(), input.size());
  EXPECT_TRUE(got == translated(input.substr(0, got.size()), kPcLatin2, kWindows1250));
  EXPECT_EQ(readFile(path("big.txt")), input);
}

// In a tree, the message names the output the stop left incomplete, deep as it is.
TEST_F(CliWalkTest, InterruptNamesTheOutputLeftIncomplete) {
  writeFile(path("src/a/big.txt"), bigSample852(3'000'000));
  fs::create_directories(path("out/a"));
  Program program({"--tree", "-f", "cp852", "-t", "cp1250", path("src"), path("out")});
  std::string got;
  ASSERT_NO_FATAL_FAILURE(interruptWhileWriting(program, path("out/a/big.txt"), got));
  const Result r = program.finish();
  EXPECT_EQ(r.status, 130) << r.err << " killed by signal " << r.signal;
  EXPECT_EQ(r.err, "halvic-cli: " + path("out/a/big.txt") +
                       ": konverze přerušena, výstup je nedokončený\n");
}

// Nobody reads the FIFO the job writes to, so its write waits for room that never comes: the
// first stop request still ends the run, soon, with the signal's status.
TEST_F(CliTest, AStopEndsAJobWhoseOutputIsNeverRead) {
  writeFile(path("big.txt"), bigSample852(3'000'000));
  // Both signals at once, each run from a thread of its own: the runs share nothing.
  auto stopRun = [this](int number, int status) {
    SCOPED_TRACE(strsignal(number));
    const std::string fifo = path("out" + std::to_string(number) + ".fifo");
    const int reader = fifoReader(fifo);
    ASSERT_GE(reader, 0);
    const int capacity = fcntl(reader, F_GETPIPE_SZ);
    Program program({"-f", "cp852", "-t", "cp1250", "-o", fifo, path("big.txt")});
    program.shortStopGrace().start();
    int queued = 0;
    for (int i = 0; i < 10'000 && queued < capacity; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ioctl(reader, FIONREAD, &queued);
    }
    ASSERT_EQ(queued, capacity);
    program.signal(number);
    EXPECT_TRUE(program.endsWithin(std::chrono::seconds(10)));
    close(reader);
    const Result r = program.finish();
    EXPECT_EQ(r.status, status) << r.err << " killed by signal " << r.signal;
    EXPECT_NE(r.err.find("konverze přerušena"), std::string::npos) << r.err;
  };
  std::thread interrupt(stopRun, SIGINT, 130), terminate(stopRun, SIGTERM, 143);
  interrupt.join();
  terminate.join();
}

// The filter writes to a standard output that blocks, where nobody reads: the signal cuts its
// write short, and the rest of the block must not wait for room that never comes.
TEST(CliFilter, AStopEndsAFilterWhoseOutputIsNeverRead) {
  // Both signals at once, each run from a thread of its own: the runs share nothing.
  auto stopRun = [](int number, int status) {
    SCOPED_TRACE(strsignal(number));
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    Program program({"-f", "cp852", "-t", "cp1250"});
    program.input(bigSample852(3'000'000)).stdoutFd(out[1]).shortStopGrace().start();
    close(out[1]);
    // The filter grows the pipe before its first write; the pipe is full when what it holds
    // stops growing near its room (its last pages may be partly filled).
    int queued = 0, steady = 0, capacity = 0;
    for (int i = 0; i < 1000 && steady < 5; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      int now = 0;
      ioctl(out[0], FIONREAD, &now);
      steady = now > 0 && now == queued ? steady + 1 : 0;
      queued = now;
      capacity = fcntl(out[0], F_GETPIPE_SZ);
    }
    ASSERT_GT(queued, capacity - 65536);
    program.signal(number);
    EXPECT_TRUE(program.endsWithin(std::chrono::seconds(10)));
    close(out[0]);
    const Result r = program.finish();
    EXPECT_EQ(r.status, status) << r.err << " killed by signal " << r.signal;
  };
  std::thread interrupt(stopRun, SIGINT, 130), terminate(stopRun, SIGTERM, 143);
  interrupt.join();
  terminate.join();
}

TEST(CliFilter, InterruptWhileWaitingForInputExitsWith130) {
  int in[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  Program program({"-f", "cp852", "-t", "cp1250"});
  program.stdinFd(in[0]).start();
  close(in[0]);
  ASSERT_EQ(write(in[1], kSample852.data(), kSample852.size()), static_cast<ssize_t>(kSample852.size()));
  // Its answer shows that it has read the text and waits for more.
  EXPECT_EQ(program.readOutput(kSample1250.size()), kSample1250);
  program.signal(SIGINT);
  const Result r = program.finish();
  close(in[1]);
  EXPECT_EQ(r.status, 130) << "killed by signal " << r.signal;
  EXPECT_EQ(r.out, kSample1250);
}

}  // namespace
}  // namespace halvic
