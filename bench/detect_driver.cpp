// The detection benchmark's driver: names the encoding of each file it is given, on the command
// line or one path a line on standard input (--stdin), reading each in blocks.
//
//   detect_driver [--raw] [--plain] [--block BYTES] [--stdin | FILE...]
//
// Without --raw a line is "FILE: description"; with it "FILE<TAB>name<TAB>sameText<TAB>
// confidence<TAB>mixedFrom", name being an encoding's short name, utf-8, ascii, mixed:NAME,
// empty or binary, and sameText the short names, comma-separated, of the encodings that give the
// same text. --plain scans without vector instructions.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/describe.h"
#include "engine/detect.h"

namespace {

using namespace halvic;

std::string rawLine(const Detection& r) {
  std::string name;
  switch (r.kind) {
    case TextKind::Empty: name = "empty"; break;
    case TextKind::Binary: name = "binary"; break;
    case TextKind::Ascii: name = "ascii"; break;
    case TextKind::Utf8: name = "utf-8"; break;
    case TextKind::SingleByte: name = kDetectNames[r.encoding]; break;
    case TextKind::Mixed: name = std::string("mixed:") + kDetectNames[r.encoding]; break;
  }
  std::string same;
  for (Encoding e = 0; e < kSingleByteInputCount; ++e) {
    if (!(r.sameText >> e & 1)) continue;
    if (!same.empty()) same += ',';
    same += kDetectNames[e];
  }
  std::string line = name;
  line.append("\t").append(same.empty() ? "-" : same).append("\t");
  line.append(std::to_string(r.confidence)).append("\t").append(std::to_string(r.mixedFrom));
  return line;
}

bool detectFile(Detector& d, const std::string& path, std::uint8_t* buffer, std::size_t block,
                Detection& result) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  detectReset(d);
  for (;;) {
    const ssize_t got = read(fd, buffer, block);
    if (got < 0) {
      close(fd);
      return false;
    }
    if (got == 0) break;
    detectFeed(d, buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  detectFinish(d);
  result = detectResult(d);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool raw = false, fromStdin = false;
  std::size_t block = 1 << 16;
  Detector d;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--raw") raw = true;
    else if (arg == "--plain") d.kernel = Kernel::Plain;
    else if (arg == "--stdin") fromStdin = true;
    else if (arg == "--block" && i + 1 < argc) block = std::strtoul(argv[++i], nullptr, 10);
    else files.push_back(arg);
  }
  if (block == 0) block = 1;
  // Page-aligned, as the buffers of cat and wc are: the kernel copies into a buffer at some
  // other offsets several times slower here, which would time the copy, not the detector.
  std::unique_ptr<std::uint8_t, decltype(&std::free)> memory(
      static_cast<std::uint8_t*>(std::aligned_alloc(4096, (block + 4095) / 4096 * 4096)), &std::free);
  std::string line;
  if (fromStdin)
    while (std::getline(std::cin, line)) files.push_back(line);
  int status = 0;
  for (const std::string& path : files) {
    Detection r;
    if (!detectFile(d, path, memory.get(), block, r)) {
      std::fprintf(stderr, "detect_driver: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
      status = 1;
      continue;
    }
    const std::string text = raw ? rawLine(r) : cli::describeDetection(r);
    std::printf("%s%s%s\n", path.c_str(), raw ? "\t" : ": ", text.c_str());
  }
  return status;
}
