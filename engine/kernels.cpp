#include "engine/kernels.h"

namespace halvic {

namespace {

bool lowHalfIsIdentity(const ByteTable& table) {
  bool identity = true;
  for (int b = 0; b < 0x80; ++b) identity &= table[b] == b;
  return identity;
}

bool useWide = wideKernelsAvailable();

}  // namespace

void translatePlain(std::uint8_t* data, std::size_t n, const ByteTable& table) {
  for (std::size_t i = 0; i < n; ++i) data[i] = table[data[i]];
}

std::size_t translateUntilPlain(std::uint8_t* data, std::size_t n, const ByteTable& table,
                                std::uint8_t sentinel, std::uint64_t& newlines) {
  std::uint64_t lines = 0;
  std::size_t i = 0;
  for (; i < n; ++i) {
    const std::uint8_t byte = data[i];
    const std::uint8_t entry = table[byte];
    if (entry == sentinel) break;
    lines += byte == '\n';
    data[i] = entry;
  }
  newlines += lines;
  return i;
}

void forceKernel(Kernel kernel) { useWide = wideKernel(kernel); }

void translateBlock(std::uint8_t* data, std::size_t n, const ByteTable& table) {
#if defined(HALVIC_WIDE_KERNELS)
  // Every table built from a translation map leaves the bytes below 0x80 alone, which the
  // vector loop relies on; any other table (only tests make one) takes the plain loop.
  if (useWide && lowHalfIsIdentity(table)) return translateHighHalfAvx2(data, n, table);
#endif
  translatePlain(data, n, table);
}

std::size_t translateUntil(std::uint8_t* data, std::size_t n, const ByteTable& table,
                           std::uint8_t sentinel, std::uint64_t& newlines) {
#if defined(HALVIC_WIDE_KERNELS)
  if (useWide) return translateUntilAvx2(data, n, table, sentinel, newlines);
#endif
  return translateUntilPlain(data, n, table, sentinel, newlines);
}

}  // namespace halvic
