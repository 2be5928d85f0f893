// Converts a generated 200 MB Czech text from PC - Latin 2 to Windows 1250 through
// convertStream, and copies the same file through the same buffer without translation; prints
// both times and their ratio (target: at most 1.5). Then converts a sparse file past 2 GiB to
// show that it runs to its end with its progress within 0..100, never falling, ending at 100.
//
//   engine_bench [megabytes] [rounds]     defaults: 200 5; the best round of each counts.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/encodings.h"
#include "engine/kernels.h"
#include "engine/stream.h"
#include "engine/translation.h"
#include "jobs/channel.h"
#include "platform/files.h"
#include "tests/engine/czech_sample.h"

namespace {

using namespace halvic;
using Clock = std::chrono::steady_clock;

// What the passes report through the channel. main clears the percents before each timed
// conversion, so after the rounds they belong to the last one; the two counters run on until the
// whole record is replaced before the big file.
struct Progress {
  std::vector<std::uint32_t> percents;
  std::uint32_t errors = 0;
  std::uint32_t done = 0;
};

void record(void* context, JobEvent&& event) {
  auto& progress = *static_cast<Progress*>(context);
  if (event.kind == JobEvent::Progress) progress.percents.push_back(event.percent);
  if (event.kind == JobEvent::Error) ++progress.errors;
  if (event.kind == JobEvent::Done) ++progress.done;
}

// perror adds the text of errno, so nothing that may change errno should run between the failing
// call and this one.
[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

// Each block written starts the sample text afresh, which lets firstBlockIsConverted predict the
// output's first block without reading the input. A size of 0 leaves an empty file.
void makeSample(const std::string& path, std::uint64_t bytes) {
  const std::string block = sample::repeated(kPcLatin2, kBlockSize);
  const files::File out = files::createForWriting(path.c_str());
  if (out == files::kNoFile) fail("create sample");
  for (std::uint64_t left = bytes; left > 0;) {
    // The comparison is made in 64 bits before the narrowing, so a large remainder is not cut; the
    // last piece is whatever is left.
    const std::size_t n = left < block.size() ? static_cast<std::size_t>(left) : block.size();
    if (!writeAll(out, reinterpret_cast<const std::uint8_t*>(block.data()), n)) fail("write");
    left -= n;
  }
  files::closeFile(out);
}

// One pass over `from` into `to`; with `context` through convertStream, without it a plain
// read and write of the same buffer. Returns seconds.
double pass(const std::string& from, const std::string& to, std::uint8_t* buffer,
            StreamContext* context) {
  const files::File in = files::openForReading(from.c_str());
  const files::File out = files::createForWriting(to.c_str());
  if (in == files::kNoFile || out == files::kNoFile) fail("open");
  // The clock starts once both files are open and is read again before they are closed, so neither
  // opening nor closing counts in either kind of pass.
  const auto start = Clock::now();
  if (context != nullptr) {
    if (convertStream(in, out, *context) != StepResult::Done) fail("convert");
  } else {
    // Same buffer and block size as the conversion, so the difference between the two times is the
    // work of translating and reporting progress.
    for (;;) {
      const std::int64_t n = files::readFile(in, buffer, kBlockSize);
      if (n < 0) fail("read");
      // Zero is the end of the file; a negative count was a failure and has been handled above.
      if (n == 0) break;
      if (!writeAll(out, buffer, static_cast<std::size_t>(n))) fail("copy");
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  files::closeFile(in);
  files::closeFile(out);
  return seconds;
}

// The first block of the output is the sample in Windows 1250.
bool firstBlockIsConverted(const std::string& path) {
  // A single read must fill the whole block: an output shorter than kBlockSize counts as wrong, as
  // does any differing byte.
  const files::File in = files::openForReading(path.c_str());
  std::string got(kBlockSize, '\0');
  const std::int64_t n = files::readFile(in, got.data(), got.size());
  files::closeFile(in);
  return n == static_cast<std::int64_t>(kBlockSize) && got == sample::repeated(kWindows1250, kBlockSize);
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;

  std::string dirTemplate = (std::filesystem::temp_directory_path() / "halvic-bench-XXXXXX").string();
  if (::mkdtemp(dirTemplate.data()) == nullptr) fail("mkdtemp");
  const std::string dir = dirTemplate + "/";
  const std::string input = dir + "sample-852.txt";
  const std::string output = dir + "out.txt";

  CodeTables tables;
  buildCodeTables(tables);
  Conversion conversion;
  buildConversion(tables, kPcLatin2, kWindows1250, conversion);
  auto buffer = std::make_unique<std::uint8_t[]>(kBlockSize);
  Progress progress;
  JobChannel channel;
  channel.setWindow(JobReceiver{&progress, record});
  StreamContext context{buffer.get(), &conversion, &channel.streamHooks()};
  // Where a byte that leaves the table would go; the sample has none.
  auto room = std::make_unique<std::uint8_t[]>(kOutputRoom);
  context.output = room.get();

  makeSample(input, megabytes * 1'000'000);
  std::printf("sample: %llu MB of Czech text in PC - Latin 2, in %s\n",
              static_cast<unsigned long long>(megabytes), dir.c_str());

  double bestCopy = 1e9, bestConvert = 1e9;
  for (int round = 1; round <= rounds; ++round) {
    const double copy = pass(input, output, buffer.get(), nullptr);
    progress.percents.clear();
    const double convert = pass(input, output, buffer.get(), &context);
    std::printf("round %d: copy %.3f s, convert %.3f s, ratio %.2f\n", round, copy, convert,
                convert / copy);
    bestCopy = copy < bestCopy ? copy : bestCopy;
    bestConvert = convert < bestConvert ? convert : bestConvert;
  }
  const bool correct = firstBlockIsConverted(output) &&
                       !progress.percents.empty() && progress.percents.back() == 100;
  const double ratio = bestConvert / bestCopy;
  std::printf("best: copy %.3f s (%.0f MB/s), convert %.3f s (%.0f MB/s), ratio %.2f (target "
              "<= 1.50: %s); output %s\n",
              bestCopy, megabytes / bestCopy, bestConvert, megabytes / bestConvert, ratio,
              ratio <= 1.5 ? "met" : "MISSED", correct ? "correct" : "WRONG");
  std::filesystem::remove(output);
  std::filesystem::remove(input);

  // The lookup alone, in memory, over the same amount of text: the table's, and the byte
  // route's, which also watches for bytes that leave the table and counts the newlines. Each
  // block starts from the sample again, so that the route's watch sees the text it converts.
  const std::string block = sample::repeated(kPcLatin2, kBlockSize);
  const auto lookupSeconds = [&](bool watching) {
    std::uint64_t newlines = 0;
    const auto start = Clock::now();
    for (std::uint64_t i = 0; i < megabytes; ++i) {
      std::copy(block.begin(), block.end(), buffer.get());
      if (watching)
        translateUntil(buffer.get(), kBlockSize, conversion.bytes, conversion.sentinel, newlines);
      else
        translateBlock(buffer.get(), kBlockSize, conversion.bytes);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  const double lookup = lookupSeconds(false), watched = lookupSeconds(true);
  std::printf("lookup alone, with a copy of each block: %.3f s (%.0f MB/s); watching for bytes "
              "that leave the table: %.3f s (%.0f MB/s)\n",
              lookup, megabytes / lookup, watched, megabytes / watched);

  // Past 2 GiB: a sparse file of zeros, written to /dev/null.
  const std::uint64_t bigSize = (1ull << 31) + 1'500'000;
  const std::string big = dir + "big.bin";
  {
    const files::File f = files::createForWriting(big.c_str());
    if (f == files::kNoFile || ::ftruncate(f, static_cast<off_t>(bigSize)) != 0) fail("sparse");
    files::closeFile(f);
  }
  progress = Progress{};
  const double bigSeconds = pass(big, "/dev/null", buffer.get(), &context);
  bool rising = true;
  for (std::size_t i = 1; i < progress.percents.size(); ++i)
    rising = rising && progress.percents[i] >= progress.percents[i - 1];
  const std::size_t blocks = (bigSize + kBlockSize - 1) / kBlockSize;
  const bool bigOk = progress.percents.size() == blocks && rising &&
                     progress.percents.back() == 100 && progress.errors == 0;
  std::printf("%llu bytes: %zu blocks in %.2f s, progress %u..%u, never falling: %s, %s\n",
              static_cast<unsigned long long>(bigSize), progress.percents.size(), bigSeconds,
              progress.percents.empty() ? 0 : progress.percents.front(),
              progress.percents.empty() ? 0 : progress.percents.back(), rising ? "yes" : "NO",
              bigOk ? "converted to its end" : "WRONG");
  std::filesystem::remove_all(dir);
  return correct && bigOk ? 0 : 1;
}
