// The per-byte lookups: the vectorised one (on a processor with AVX2) and the plain loop give
// the same bytes as a lookup written out here, for any table and any bytes, at any place in
// memory and any length.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/encodings.h"
#include "engine/kernels.h"
#include "engine/translation.h"
#include "fuzz/check.h"

// The first byte chooses: bits 0-4 how far into their memory the bytes sit, bit 5 whether
// the table is the one of an encoding pair (the next two bytes) or the next 256 bytes as they
// are. The rest is the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvic;
  if (size == 0) return 0;
  const std::size_t offset = data[0] & 31;
  const bool pair = data[0] & 32;
  ++data, --size;
  ByteTable table{};
  if (pair) {
    if (size < 2) return 0;
    static const CodeTables tables = [] {
      CodeTables t{};
      buildCodeTables(t);
      return t;
    }();
    TranslationMap map{};
    buildTranslationMap(tables, data[0] % kSingleByteInputCount, data[1] % kSingleByteCount, map, table);
    data += 2, size -= 2;
  } else {
    if (size < table.size()) return 0;
    std::memcpy(table.data(), data, table.size());
    data += table.size(), size -= table.size();
  }

  std::vector<std::uint8_t> expected(data, data + size);
  for (std::uint8_t& b : expected) b = table[b];

  // Exactly as large as needed, so that the sanitizer sees any byte touched past the end; the
  // bytes before the text must stay as they are.
  if (offset + size == 0) return 0;
  std::vector<std::uint8_t> buffer(offset + size);
  for (const Kernel kernel : kernelsHere()) {
    std::memset(buffer.data(), 0xA5, offset);
    std::memcpy(buffer.data() + offset, data, size);
    forceKernel(kernel);
    translateBlock(buffer.data() + offset, size, table);
    FUZZ_CHECK(std::equal(expected.begin(), expected.end(), buffer.begin() + offset));
    for (std::size_t i = 0; i < offset; ++i) FUZZ_CHECK(buffer[i] == 0xA5);
  }
  forceKernel(Kernel::Best);
  return 0;
}
