// A whole file's bytes, read in large pieces: the tests compare outputs of tens of megabytes,
// which a character at a time would take a good part of a second to read.

#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace halvic::testing {

// Empty when the file cannot be opened.
inline std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  char chunk[1 << 16];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
    bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
  return bytes;
}

}  // namespace halvic::testing
