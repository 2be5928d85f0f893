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

// translateBlock for a table whose `sentinel` entries stand for the bytes that leave it (the
// byte route's, engine/conversion.h): translates up to the first such byte, or with AVX2 up to
// the 64 bytes that hold it, leaving the rest as they were, and adds the newlines it passed to
// `newlines`. Returns the bytes translated. The table must leave the bytes below 0x80 alone.
std::size_t translateUntil(std::uint8_t* data, std::size_t n, const ByteTable& table,
                           std::uint8_t sentinel, std::uint64_t& newlines);

// The loops of each instruction set (kernels_avx2.cpp), for the two above alone.
void translatePlain(std::uint8_t* data, std::size_t n, const ByteTable& table);
std::size_t translateUntilPlain(std::uint8_t* data, std::size_t n, const ByteTable& table,
                                std::uint8_t sentinel, std::uint64_t& newlines);
void translateHighHalfAvx2(std::uint8_t* data, std::size_t n, const ByteTable& table);
std::size_t translateUntilAvx2(std::uint8_t* data, std::size_t n, const ByteTable& table,
                               std::uint8_t sentinel, std::uint64_t& newlines);

}  // namespace halvic
