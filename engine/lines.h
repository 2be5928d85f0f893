#pragma once
// Counting the lines of a text, for the place of a problem: newlines, eight bytes a word or with
// AVX2 32 at a time.

#include <cstddef>
#include <cstdint>

namespace halvic {

std::size_t countNewlines(const std::uint8_t* p, std::size_t n, bool wide);

// The loops of each instruction set (lines_avx2.cpp), for countNewlines alone.
std::size_t countNewlinesPlain(const std::uint8_t* p, std::size_t n);
std::size_t countNewlinesAvx2(const std::uint8_t* p, std::size_t n);

// Adds the newlines of the n bytes at p to `lines`; returns where the last line of them starts,
// 0 when they hold no newline.
std::size_t lastLineStart(const std::uint8_t* p, std::size_t n, bool wide, std::uint64_t& lines);

}  // namespace halvic
