/*
 * Joins two code tables on their shared codes 128..255 to derive byte-for-byte replacements
 * between encodings.
 */
#include "engine/translation.h"

namespace halvic {

void buildTranslationMap(const CodeTables& tables, Encoding in, Encoding out, TranslationMap& map,
                         ByteTable& bytes) {
  const CodeTable& from = tables[in];
  const CodeTable& to = tables[out];
  map.fill(0);
  for (int c = 128; c < 256; ++c) {
    const std::uint8_t a = from[c];
    const std::uint8_t b = to[c];
    if (a != b) map[a] = b;
  }
  // Bytes below 0x80 stay themselves even if the map holds entries for them.
  for (int b = 0; b < 256; ++b)
    bytes[b] = (b >= 0x80 && map[b] != 0) ? map[b] : static_cast<std::uint8_t>(b);
}

}  // namespace halvic
