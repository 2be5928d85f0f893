#pragma once
// The line ends of a text counted as it is read, block by block: CR LF, and CR and LF alone. A CR
// that ends a block and the LF that begins the next are one CR LF.

#include <cstddef>
#include <cstdint>

namespace halvic {

// Where a block has no CR, only whether it has a lone LF is found (lf then grows by 1 at most);
// once the line ends are found mixed, nothing more is counted.
struct LineEndCount {
  std::uint64_t crlf = 0, cr = 0, lf = 0;  // CR and LF: those of CR LF too
  bool afterCr = false;

  void add(const std::uint8_t* data, std::size_t n);
  std::uint64_t loneCr() const { return cr - crlf; }
  std::uint64_t loneLf() const { return lf - crlf; }
  // More than one kind of line end.
  bool mixed() const {
    return (crlf > 0) + (loneCr() > 0) + (loneLf() > 0) > 1;
  }
};

}  // namespace halvic
