// A Tree job over 10,000 small files in 100 directories against `cp -r` of the same tree, one
// run of each on a warm cache; prints both times and their ratio (target: at most 2).
//
//   jobs_bench [directory]     default: a fresh directory under /tmp, removed afterwards.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <stdlib.h>

#include "jobs/converter.h"

namespace {

using namespace halvic;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The two constants also give the number of converted files that the exit code is checked against,
// 100 * 100 = 10,000.
constexpr int kDirectories = 100;
constexpr int kFilesEach = 100;

// Text of a few kilobytes: words of plain letters with PC - Latin 2 accented letters among them.
std::string sampleText(std::mt19937& random) {
  static const unsigned char accented[] = {0xA0, 0x82, 0xD8, 0xA1, 0xE7, 0x9F, 0xFD,
                                           0xD4, 0xE5, 0x85, 0xA7, 0x9C, 0xEC, 0xA6};
  std::string text;
  // Between 1000 and 4999 bytes are asked for. The loop ends on a whole word and its separator, so
  // a text may run a few bytes over.
  const std::size_t size = 1000 + random() % 4000;
  while (text.size() < size) {
    // Words have 2 to 9 letters, about one in five of them accented; about one word in twelve ends
    // a line.
    const int letters = 2 + static_cast<int>(random() % 8);
    for (int i = 0; i < letters; ++i)
      text += random() % 5 == 0 ? static_cast<char>(accented[random() % sizeof accented])
                                : static_cast<char>('a' + random() % 26);
    text += random() % 12 == 0 ? "\r\n" : " ";
  }
  return text;
}

// Directories are walked but not counted. A root that does not exist makes the iterator throw.
std::size_t countFiles(const fs::path& root) {
  std::size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) ++count;
  return count;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  std::string base;
  bool own = false;
  if (argc > 1) {
    base = argv[1];
  } else {
    char pattern[] = "/tmp/halvic-jobs-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    base = pattern;
    // Only a directory made here is removed at the end; one named on the command line keeps its
    // src, job and copy trees.
    own = true;
  }
  const fs::path source = fs::path(base) / "src";
  // The fixed seed gives the same names, sizes and texts on each run, so that times can be
  // compared.
  std::mt19937 random(42);
  std::uintmax_t bytes = 0;
  for (int d = 0; d < kDirectories; ++d) {
    fs::path dir = source / "d";
    // += appends without a separator, giving src/d0 to src/d99, where / would make a subdirectory.
    dir += std::to_string(d);
    fs::create_directories(dir);
    for (int f = 0; f < kFilesEach; ++f) {
      const std::string text = sampleText(random);
      // The temporary stream is closed at the end of the statement, so each file is handed to the
      // system before the clock starts.
      std::ofstream(dir / ("soubor" + std::to_string(f) + ".txt"), std::ios::binary) << text;
      bytes += text.size();
    }
  }
  std::printf("tree: %d files in %d directories, %.1f MB\n", kDirectories * kFilesEach,
              kDirectories, static_cast<double>(bytes) / 1e6);

  Converter converter;
  converter.setInputEncoding(kPcLatin2);
  converter.setOutputEncoding(kWindows1250);
  converter.setInputPath(source.string() + "/*.txt");
  converter.setOutputPath((fs::path(base) / "job").string());
  const auto jobStart = Clock::now();
  // start only sets the worker going; the time runs until the worker has ended, and lastResult is
  // read after that.
  if (!converter.start(JobMode::Tree) || !converter.waitForWorker(600'000)) return 1;
  const double job = seconds(Clock::now() - jobStart);
  if (converter.lastResult() != StepResult::Done) {
    std::fprintf(stderr, "the Tree job did not end with Done\n");
    return 1;
  }

  // cp makes copy itself the duplicate of src only while copy does not exist yet; otherwise the
  // tree would land in copy/src.
  const std::string copy = "cp -r '" + source.string() + "' '" + base + "/copy'";
  const auto copyStart = Clock::now();
  if (std::system(copy.c_str()) != 0) return 1;
  const double cp = seconds(Clock::now() - copyStart);

  const std::size_t converted = countFiles(fs::path(base) / "job");
  std::printf("Tree job: %.3f s (%zu files)\ncp -r:    %.3f s (%zu files)\nratio:    %.2f\n", job,
              converted, cp, countFiles(fs::path(base) / "copy"), job / cp);
  if (own) fs::remove_all(base);
  // Success means that as many files came out as went in; the ratio is only printed.
  return converted == static_cast<std::size_t>(kDirectories * kFilesEach) ? 0 : 1;
}
