#pragma once
// What the fuzz targets share: a check that ends the run at a fault, so that libFuzzer keeps
// the input that shows it, and a reader that takes a case's fields from the input's bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(condition)                                                              \
  do {                                                                                     \
    if (!(condition)) {                                                                    \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                        \
    }                                                                                      \
  } while (0)

namespace halvic::fuzz {

// Fields taken one after another from the front of the input; past its end every field is
// zero or empty.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return at_ == size_; }

  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

  // Four bytes, the lowest first.
  std::uint32_t number() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t{byte()} << (8 * i);
    return value;
  }

  // A length byte, then that many bytes; the length 255 takes all that is left.
  std::string text() {
    const std::size_t length = byte();
    return take(length == 255 ? size_ - at_ : length);
  }

  std::string rest() { return take(size_ - at_); }

 private:
  std::string take(std::size_t n) {
    if (n > size_ - at_) n = size_ - at_;
    std::string s(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return s;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The size of the next block of a text fed in blocks, drawn from `seed`: now and then empty,
// mostly short, at times long, so that block edges fall everywhere.
inline std::size_t nextBlock(std::uint32_t& seed) {
  seed = seed * 1103515245u + 12345u;
  const std::uint32_t r = seed >> 8;
  return r % 8 == 0 ? 0 : r % 8 == 1 ? r % 300 : r % 40;
}

}  // namespace halvic::fuzz
