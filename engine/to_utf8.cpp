#include "engine/to_utf8.h"

#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "engine/codepages.h"
#include "text/utf8.h"

namespace halvic {

// Forms are packed first byte lowest.
static_assert(std::endian::native == std::endian::little);

std::size_t writeBom(std::uint8_t* out) {
  std::memcpy(out, kUtf8Bom, sizeof kUtf8Bom);
  return sizeof kUtf8Bom;
}

bool buildToUtf8Table(Encoding in, ToUtf8Table& table) {
  if (!isSingleByte(in) || in == kAscii) return false;
  table = ToUtf8Table{};
  for (int b = 0; b < 256; ++b) {
    std::string bytes;
    utf8::append(bytes, kCodePages[in][b]);
    std::uint32_t form = static_cast<std::uint32_t>(bytes.size()) << 24;
    for (std::size_t k = 0; k < bytes.size(); ++k)
      form |= std::uint32_t{static_cast<std::uint8_t>(bytes[k])} << (8 * k);
    table.forms[b] = form;
    const char32_t code = kCodePages[in][b];
    if (b >= 0x80 && code >= 0x80 && code <= 0x17F) {
      table.offsets[b - 0x80] = static_cast<std::uint8_t>(code - 0x80);
      table.direct[(b - 0x80) >> 3] |= static_cast<std::uint8_t>(1 << (b & 7));
    }
  }
  return true;
}

std::size_t toUtf8Plain(const ToUtf8Table& table, const std::uint8_t* in, std::size_t n,
                        std::uint8_t* out) {
  std::uint8_t* o = out;
  std::size_t i = 0;
  // Every byte stores four and moves on by its length: no branch, and unrolled, so that the
  // loop's own count and test do not stand between the stores. The last byte stores only its
  // own, as the room is exactly three bytes a byte.
#pragma GCC unroll 8
  for (; i + 1 < n; ++i) {
    const std::uint32_t form = table.forms[in[i]];
    std::memcpy(o, &form, 4);
    o += form >> 24;
  }
  if (i < n) {
    const std::uint32_t form = table.forms[in[i]];
    std::uint8_t bytes[4];
    std::memcpy(bytes, &form, 4);
    std::memcpy(o, bytes, form >> 24);
    o += form >> 24;
  }
  return static_cast<std::size_t>(o - out);
}

std::size_t toUtf8(const ToUtf8Table& table, const std::uint8_t* in, std::size_t n,
                   std::uint8_t* out, Kernel kernel) {
#if defined(HALVIC_WIDE_KERNELS)
  if (widestKernel(kernel)) return toUtf8Avx512(table, in, n, out);
  if (wideKernel(kernel)) return toUtf8Avx2(table, in, n, out);
#endif
  (void)kernel;
  return toUtf8Plain(table, in, n, out);
}

}  // namespace halvic
