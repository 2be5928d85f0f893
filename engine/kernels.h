#pragma once
// The per-byte lookups of the conversions: a vectorised one where the processor has AVX2, and
// the plain loop it falls back to. Tests force either, so each is checked on any machine.

#include <cstddef>
#include <cstdint>

#include "engine/translation.h"

// The AVX2 loops, where the processor may have them. GCC does not align the stack for 32-byte
// values on 64-bit Windows (its bug 54412), which these loops spill to; there the plain loops
// serve.
#if defined(__x86_64__) && !defined(_WIN32)
#define HALVIC_WIDE_KERNELS 1
#endif

namespace halvic {

enum class Kernel { Best, Plain };

// Which lookup translateBlock uses from now on; Best is the processor's fastest. Not for use
// while a conversion runs.
void forceKernel(Kernel kernel);

// True when the processor runs the AVX2 loops (with POPCNT, which the conversions through
// Unicode use beside them).
bool wideKernelsAvailable();

// Replaces every byte of data by its entry in the table: the per-byte hot path.
void translateBlock(std::uint8_t* data, std::size_t n, const ByteTable& table);

}  // namespace halvic
