// The job line's numbers, sizes and times, and its count of a job's files and bytes.

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "cli/progress.h"

namespace halvic::cli {
namespace {

using std::chrono::milliseconds;

// As the Czech locale writes numbers: a decimal comma, thin spaces between thousands.
const NumberStyle kCzech{",", "\u202F"};
const NumberStyle kPlain{".", ""};

TEST(CliProgressFormat, NumbersSizesAndTimes) {
  struct Number {
    std::uint64_t n;
    const char* czech;
    const char* plain;
  };
  for (const Number& c :
       {Number{0, "0", "0"}, Number{999, "999", "999"}, Number{1000, "1\u202F000", "1000"},
        Number{1234567, "1\u202F234\u202F567", "1234567"}}) {
    EXPECT_EQ(groupedNumber(c.n, kCzech), c.czech);
    EXPECT_EQ(groupedNumber(c.n, kPlain), c.plain);
  }

  struct Size {
    std::uint64_t bytes;
    const char* text;
  };
  for (const Size& c :
       {Size{0, "0 B"}, Size{999, "999 B"}, Size{1000, "1,0 kB"}, Size{1049, "1,0 kB"},
        Size{1050, "1,1 kB"}, Size{999'949, "999,9 kB"},
        // Rounds up to a thousand: the next unit.
        Size{999'950, "1,0 MB"}, Size{12'345'678, "12,3 MB"}, Size{1'234'567'890'123, "1,2 TB"},
        Size{std::numeric_limits<std::uint64_t>::max(), "18,4 EB"}}) {
    EXPECT_EQ(byteSize(c.bytes, kCzech), c.text) << c.bytes;
  }
  EXPECT_EQ(byteSize(12'345'678, kPlain), "12.3 MB");

  struct Time {
    std::int64_t ms;
    const char* text;
  };
  for (const Time& c :
       {Time{0, "0,0 s"}, Time{449, "0,4 s"}, Time{59'949, "59,9 s"}, Time{59'950, "1:00"},
        Time{65'000, "1:05"}, Time{3'599'499, "59:59"}, Time{3'723'000, "1:02:03"}}) {
    EXPECT_EQ(duration(milliseconds(c.ms), kCzech), c.text) << c.ms;
  }
}

// A file's progress counts its bytes so far; the reset after it counts the file, and the next
// file's progress starts from nothing; a file that fails is never counted.
TEST(CliProgressFormat, JobCountsFilesDoneAndTheirBytes) {
  const JobProgress::Clock::time_point start{};
  JobProgress job(false, kCzech, start);
  job.startFile("src/a.txt");
  job.setFileBytes(1'000'000);
  job.setFileBytes(1'500'000);
  EXPECT_EQ(job.files(), 0u);
  EXPECT_EQ(job.bytes(), 1'500'000u);
  job.fileDone();
  job.startFile("src/empty.txt");
  job.fileDone();
  job.startFile("src/b/c.txt");
  job.setFileBytes(1'000'000);
  EXPECT_EQ(job.files(), 2u);
  EXPECT_EQ(job.bytes(), 2'500'000u);
  job.fileDone();
  job.startFile("src/b/d.txt");
  // The words from the catalogue (none here: English), the numbers in the style given.
  EXPECT_EQ(job.summary(start + milliseconds(2500)), "3 files, 2,5 MB in 2,5 s (1,0 MB/s)");
}

}  // namespace
}  // namespace halvic::cli
