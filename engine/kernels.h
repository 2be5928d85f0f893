#pragma once
// The per-byte lookups of the conversions: a vectorised one where the processor has AVX2, and
// the plain loop it falls back to. Tests force either, so each is checked on any machine.

#include <cstddef>
#include <cstdint>

#include "engine/translation.h"

namespace halvic {

enum class Kernel { Best, Plain };

// Which lookup translateBlock uses from now on; Best is the processor's fastest. Not for use
// while a conversion runs.
void forceKernel(Kernel kernel);

// Replaces every byte of data by its entry in the table: the per-byte hot path.
void translateBlock(std::uint8_t* data, std::size_t n, const ByteTable& table);

}  // namespace halvic
