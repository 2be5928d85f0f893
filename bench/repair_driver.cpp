// The repair benchmark's driver: judges each file whose path comes a line on standard input for
// an earlier conversion's breakage, as --repair does, and repairs the ones broken whole.
//
//   repair_driver < PATHS
//
// Prints for each "PATH<TAB>verdict<TAB>way<TAB>exact": verdict broken, partly, or clean (which
// holds text that is not UTF-8); way as --detect names it ("utf-8 read as cp1250") or "-"; exact
// 1 when the repaired text, in UTF-8, is PATH.want byte for byte, 0 when not, "-" without a
// verdict broken or a PATH.want. Last, "#seconds<TAB>S": the time spent judging and repairing,
// without the reads.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "engine/codepages.h"
#include "engine/repair.h"
#include "text/utf8.h"

namespace {

using namespace halvic;

bool readWhole(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

int main() {
  using Clock = std::chrono::steady_clock;
  Clock::duration spent{};
  std::string path, text, want;
  int status = 0;
  while (std::getline(std::cin, path)) {
    if (!readWhole(path, text)) {
      std::fprintf(stderr, "repair_driver: cannot read %s\n", path.c_str());
      status = 1;
      continue;
    }
    const Clock::time_point start = Clock::now();
    const Breakage b = findBreakage(text);
    std::string repaired;
    if (b.broken) {
      const std::string before = repairBroken(text, b);
      if (b.original == kUtf8) {
        repaired = before;
      } else {
        for (unsigned char c : before) utf8::append(repaired, kCodePages[b.original][c]);
      }
    }
    spent += Clock::now() - start;
    const char* exact = "-";
    if (b.broken && readWhole(path + ".want", want)) exact = repaired == want ? "1" : "0";
    std::printf("%s\t%s\t%s\t%s\n", path.c_str(),
                b.broken ? "broken" : b.partly ? "partly" : "clean",
                b.broken ? breakageName(b).c_str() : "-", exact);
  }
  std::printf("#seconds\t%.6f\n", std::chrono::duration<double>(spent).count());
  return status;
}
