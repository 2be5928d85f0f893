#include <cstring>

#include "platform/catalogue.h"

namespace halvic::catalogue {

namespace {

// The 32-bit word at `at`, in the byte order the catalogue's magic number shows.
bool wordAt(const unsigned char* data, std::size_t size, std::size_t at, bool bigEndian,
            std::uint32_t& word) {
  if (at > size || size - at < 4) return false;
  const unsigned char* b = data + at;
  word = bigEndian ? (std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 |
                      std::uint32_t{b[2]} << 8 | b[3])
                   : (std::uint32_t{b[3]} << 24 | std::uint32_t{b[2]} << 16 |
                      std::uint32_t{b[1]} << 8 | b[0]);
  return true;
}

// String `index` of the table at `table`: its bytes, which end in a NUL inside the catalogue.
bool stringAt(const unsigned char* data, std::size_t size, std::uint32_t table, std::uint32_t index,
              bool bigEndian, Translation& out) {
  std::uint32_t length = 0, offset = 0;
  const std::size_t entry = std::size_t{table} + std::size_t{index} * 8;
  if (!wordAt(data, size, entry, bigEndian, length) ||
      !wordAt(data, size, entry + 4, bigEndian, offset))
    return false;
  if (offset >= size || size - offset <= length || data[offset + length] != '\0') return false;
  out = {reinterpret_cast<const char*>(data + offset), length};
  return true;
}

}  // namespace

Translation lookUp(const unsigned char* data, std::size_t size, const char* msgid) {
  std::uint32_t magic = 0, count = 0, originals = 0, translations = 0;
  if (!wordAt(data, size, 0, false, magic)) return {};
  const bool bigEndian = magic == 0xde120495u;
  if (magic != 0x950412deu && !bigEndian) return {};
  if (!wordAt(data, size, 8, bigEndian, count) || !wordAt(data, size, 12, bigEndian, originals) ||
      !wordAt(data, size, 16, bigEndian, translations))
    return {};
  // The originals are sorted, byte by byte, as msgfmt writes them.
  std::uint32_t low = 0, high = count;
  while (low < high) {
    const std::uint32_t middle = low + (high - low) / 2;
    Translation original;
    if (!stringAt(data, size, originals, middle, bigEndian, original)) return {};
    const int order = std::strcmp(msgid, original.text);
    if (order == 0) {
      Translation found;
      return stringAt(data, size, translations, middle, bigEndian, found) ? found : Translation{};
    }
    if (order < 0) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return {};
}

}  // namespace halvic::catalogue
