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

// A line ends at each LF and at each CR that no LF follows, so CR LF is one line end. The bytes
// of a stream come in pieces: `afterCr` tells that the piece before ended in a CR, already
// counted, whose LF may open this one; it is then set for the next piece.
//
// Adds the line ends of the n bytes at p to `lines`; returns where the last line of them starts,
// 0 when no line ends in them.
std::size_t lastLineStart(const std::uint8_t* p, std::size_t n, bool wide, std::uint64_t& lines,
                          bool& afterCr);
// The same, given the newlines of the n bytes, counted already.
std::size_t lastLineStart(const std::uint8_t* p, std::size_t n, std::uint64_t newlines,
                          std::uint64_t& lines, bool& afterCr);

// The CRs of the n bytes at p that no LF follows, a CR at the end among them.
std::size_t countLoneCarriageReturns(const std::uint8_t* p, std::size_t n);

}  // namespace halvic
