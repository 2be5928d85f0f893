#pragma once
// The per-byte lookup of the conversions between single-byte encodings: the AVX2 loop where the
// processor has it (engine/processor.h), the plain loop otherwise. Tests force either, so each is
// checked on any machine.

#include <cstddef>
#include <cstdint>

#include "engine/processor.h"
#include "engine/translation.h"

namespace halvic {

// Which lookup translateBlock uses from now on; Best is the processor's fastest. Not for use
// while a conversion runs.
void forceKernel(Kernel kernel);

// Replaces every byte of data by its entry in the table: the per-byte hot path.
void translateBlock(std::uint8_t* data, std::size_t n, const ByteTable& table);

// The loops of each instruction set (kernels_avx2.cpp), for translateBlock alone.
void translatePlain(std::uint8_t* data, std::size_t n, const ByteTable& table);
void translateHighHalfAvx2(std::uint8_t* data, std::size_t n, const ByteTable& table);

}  // namespace halvic
