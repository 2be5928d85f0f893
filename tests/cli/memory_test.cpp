// halvic-cli under a low limit on its address space: it says that it cannot start, or it
// converts in full; it never aborts halfway.

#include "tests/cli/cli_support.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HALVIC_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HALVIC_SANITIZED 1
#endif
#endif

namespace halvic::cli_test {
namespace {

// The filter from a file and from a pipe, -f auto from a pipe and --detect, each from 6 to 30
// MB: at every limit either the whole, right answer or the one message that the run could not
// start, status 1.
TEST_F(CliTest, ALowMemoryLimitGivesACleanErrorOrTheWholeRun) {
#ifdef HALVIC_SANITIZED
  GTEST_SKIP() << "a sanitizer reserves more address space than any of these limits";
#endif
  const std::string text = bigSample852(2'500'000);
  writeFile(path("in.txt"), text);
  const std::string converted = translated(text, kPcLatin2, kWindows1250);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool pipe;
    std::string out;
  };
  const Case cases[] = {
      {"filter from a file", {"-f", "cp852", "-t", "cp1250", path("in.txt")}, false, converted},
      {"filter from a pipe", {"-f", "cp852", "-t", "cp1250"}, true, converted},
      {"-f auto from a pipe", {"-f", "auto", "-t", "cp1250"}, true, converted},
      {"--detect", {"--detect", path("in.txt")}, false, path("in.txt") + ": cp852"},
  };
  // In Czech, or in English where the limit left no room for the locale either.
  const std::string cannot[] = {
      "halvic-cli: nelze spustit konverzi: " + reason(ENOMEM) + "\n",
      "halvic-cli: cannot start the conversion: " + reason(ENOMEM, "C") + "\n"};
  for (const Case& c : cases) {
    // Every limit at once.
    std::vector<Program> programs;
    for (unsigned long mb = 6; mb <= 30; mb += 2) {
      programs.emplace_back(c.args);
      if (c.pipe) programs.back().input(text);
      programs.back().addressSpaceLimit(mb * 1024);
    }
    const std::vector<Result> results = runAtOnce(programs);
    for (unsigned long mb = 6; mb <= 30; mb += 2) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(mb) + " MB");
      const Result& r = results[(mb - 6) / 2];
      EXPECT_EQ(r.signal, 0);
      if (r.status == 0) {
        EXPECT_TRUE(r.out.compare(0, c.out.size(), c.out) == 0) << r.out.substr(0, 80);
        EXPECT_EQ(r.err, "");
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err == cannot[0] || r.err == cannot[1]) << r.err;
        EXPECT_EQ(r.out, "");
      }
    }
  }
}

}  // namespace
}  // namespace halvic::cli_test
