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

void forceKernel(Kernel kernel) { useWide = kernel == Kernel::Best && wideKernelsAvailable(); }

void translateBlock(std::uint8_t* data, std::size_t n, const ByteTable& table) {
#if defined(HALVIC_WIDE_KERNELS)
  // Every table built from a translation map leaves the bytes below 0x80 alone, which the
  // vector loop relies on; any other table (only tests make one) takes the plain loop.
  if (useWide && lowHalfIsIdentity(table)) return translateHighHalfAvx2(data, n, table);
#endif
  translatePlain(data, n, table);
}

}  // namespace halvic
