#pragma once
// UTF-8 as its definition has it, written out plainly and apart from text/, so that the readers
// there are checked against every sequence of one to four bytes: a valid sequence is the
// shortest form of a scalar value (U+0000..U+10FFFF but the surrogates), and an ill-formed one
// is consumed as its maximal subpart, the longest start of some valid sequence.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "text/utf8.h"

namespace halvic::utf8::reference {

inline bool isScalar(std::uint32_t v) { return v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF); }

// The shortest form of v, byte by byte; its length.
inline int encode(std::uint32_t v, std::uint8_t out[4]) {
  if (v < 0x80) {
    out[0] = static_cast<std::uint8_t>(v);
    return 1;
  }
  if (v < 0x800) {
    out[0] = static_cast<std::uint8_t>(0xC0 + v / 64);
    out[1] = static_cast<std::uint8_t>(0x80 + v % 64);
    return 2;
  }
  if (v < 0x10000) {
    out[0] = static_cast<std::uint8_t>(0xE0 + v / 4096);
    out[1] = static_cast<std::uint8_t>(0x80 + v / 64 % 64);
    out[2] = static_cast<std::uint8_t>(0x80 + v % 64);
    return 3;
  }
  out[0] = static_cast<std::uint8_t>(0xF0 + v / 262144);
  out[1] = static_cast<std::uint8_t>(0x80 + v / 4096 % 64);
  out[2] = static_cast<std::uint8_t>(0x80 + v / 64 % 64);
  out[3] = static_cast<std::uint8_t>(0x80 + v % 64);
  return 4;
}

// The starts of valid sequences that are not whole ones, of one to three bytes, found by
// encoding every scalar value: bit (b0 << 16 | b1 << 8 | b2) of the set for their length.
struct Starts {
  std::vector<bool> of[4];
  Starts() {
    of[1].resize(1 << 8);
    of[2].resize(1 << 16);
    of[3].resize(1 << 24);
    for (std::uint32_t v = 0; v <= 0x10FFFF; ++v) {
      if (!isScalar(v)) continue;
      std::uint8_t b[4];
      const int n = encode(v, b);
      std::uint32_t key = 0;
      for (int k = 1; k < n; ++k) {
        key = key << 8 | b[k - 1];
        of[k][key] = true;
      }
    }
  }
  bool has(const std::uint8_t* p, int n) const {
    std::uint32_t key = 0;
    for (int k = 0; k < n; ++k) key = key << 8 | p[k];
    return of[n][key];
  }
};

// The bits of a lead for a sequence of n bytes, or 0 when the byte begins none.
inline int lengthOfLead(std::uint8_t b) {
  if (b < 0x80) return 1;
  if (b >= 0xC0 && b < 0xE0) return 2;
  if (b >= 0xE0 && b < 0xF0) return 3;
  if (b >= 0xF0 && b < 0xF8) return 4;
  return 0;
}

// The whole character at p, if the bytes there begin with one: its length, else 0.
inline int character(const std::uint8_t* p, int available, std::uint32_t& value) {
  const int n = lengthOfLead(p[0]);
  if (n == 0 || n > available) return 0;
  std::uint32_t v = n == 1 ? p[0] : p[0] & (0x7F >> n);
  for (int k = 1; k < n; ++k) v = v << 6 | (p[k] & 0x3F);
  std::uint8_t form[4];
  if (!isScalar(v) || encode(v, form) != n) return 0;
  for (int k = 0; k < n; ++k)
    if (form[k] != p[k]) return 0;
  value = v;
  return n;
}

// What the bytes at p mean as the next thing of a text, `available` of them there (1 to 4).
struct Reading {
  std::size_t length;  // 0: a valid start cut by the end
  Utf8Fault fault;
  std::uint32_t value;
  int shown;
};

// The values a lead and, where `second` is set, the byte after it can still give: the least
// and the most, over every ending of continuation bytes.
inline void valuesFrom(std::uint8_t lead, const std::uint8_t* second, std::uint32_t& least,
                       std::uint32_t& most) {
  const int n = lengthOfLead(lead);
  least = most = lead & (0x7F >> n);
  for (int k = 1; k < n; ++k) {
    least = least << 6 | (k == 1 && second ? (*second & 0x3F) : 0);
    most = most << 6 | (k == 1 && second ? (*second & 0x3F) : 0x3F);
  }
}

inline Utf8Fault faultOfValues(std::uint32_t least, std::uint32_t most, int n) {
  const std::uint32_t shortest = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
  if (most < shortest) return Utf8Fault::Overlong;
  if (least > 0x10FFFF) return Utf8Fault::OutOfRange;
  if (least >= 0xD800 && most <= 0xDFFF) return Utf8Fault::Surrogate;
  return Utf8Fault::Truncated;
}

inline Reading read(const Starts& starts, const std::uint8_t* p, int available) {
  std::uint32_t value = 0;
  if (const int n = character(p, available, value)) return {std::size_t(n), Utf8Fault::NoFault, value, n};
  int start = 0;  // the longest start of a valid sequence
  for (int k = 1; k <= available && k <= 3; ++k)
    if (starts.has(p, k)) start = k;
  if (start == available) return {0, Utf8Fault::NoFault, 0, 0};
  if (start >= 2 || (start == 1 && (p[1] & 0xC0) != 0x80))
    return {std::size_t(start), Utf8Fault::Truncated, 0, start};
  std::uint32_t least, most;
  if (start == 1) {
    valuesFrom(p[0], &p[1], least, most);
    return {1, faultOfValues(least, most, lengthOfLead(p[0])), 0, 2};
  }
  if ((p[0] & 0xC0) == 0x80) return {1, Utf8Fault::StrayContinuation, 0, 1};
  if (lengthOfLead(p[0]) == 0) return {1, Utf8Fault::InvalidLead, 0, 1};
  valuesFrom(p[0], nullptr, least, most);
  return {1, faultOfValues(least, most, lengthOfLead(p[0])), 0, 1};
}

}  // namespace halvic::utf8::reference
