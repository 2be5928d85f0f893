#include "engine/from_utf8.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "engine/lines.h"
#include "text/utf8.h"

namespace halvic {

namespace {

// Characters: the bytes that begin one.
std::int64_t countCharacters(const std::uint8_t* p, std::size_t n) {
  return static_cast<std::int64_t>(
      utf8::characterCount(std::string_view(reinterpret_cast<const char*>(p), n)));
}

}  // namespace

FromUtf8::FromUtf8(Encoding target, Kernel kernel)
    : target_(target),
      wide_(wideKernel(kernel)),
      widest_(widestKernel(kernel)),
      replacement_(singleByte('?')) {}

const TargetForms& FromUtf8::forms() const {
  if (table_ == nullptr) {
    table_ = &targetForms(target_);
    expansion_ = std::max(expansion_, table_->expansion);
  }
  return *table_;
}

bool FromUtf8::replaceWith(std::string_view character) {
  if (character.empty()) {
    // Nothing written in the place: the form of no bytes.
    replace_ = true;
    replacement_ = 0;
    expansion_ = forms().expansion;
    return true;
  }
  char32_t code = 0;
  const std::size_t length = utf8::decode(character, code);
  if (length == 0 || length != character.size()) return false;
  const Form form = formOf(forms(), code);
  if (form == 0 || formLength(form) == 0) return false;
  replace_ = true;
  replacement_ = form;
  expansion_ = std::max(forms().expansion, formLength(form));
  return true;
}

std::size_t FromUtf8::room(std::size_t n) const {
  // The kept bytes of the block before, and a word's overshoot of the last form or store.
  forms();
  return expansion_ * (n + pendingLength_) + 64;
}

void FromUtf8::advanceLines(const std::uint8_t* p, std::size_t n, std::uint64_t& lines,
                            std::int64_t& column, bool& afterCr) const {
  // Every block is counted for its line ends; the characters only of the last line.
  const std::size_t last = lastLineStart(p, n, wide_, lines, afterCr);
  if (last > 0) column = 0;
  column += bytesBlock_ ? static_cast<std::int64_t>(n - last) : countCharacters(p + last, n - last);
}

void FromUtf8::problem(Utf8Fault fault, char32_t code, const std::uint8_t* bytes, int byteCount,
                       std::uint64_t offset, std::uint8_t*& out) {
  const bool stops = !replace_ || (stopAtInvalid_ && fault != Utf8Fault::Unmappable);
  if (problemCount_++ == 0 || stops) {
    first_.fault = fault;
    first_.character = code;
    first_.byteCount = byteCount;
    std::copy(bytes, bytes + byteCount, first_.bytes.begin());
    first_.offset = offset;
    // Counted lines reach the start of the carried bytes; a problem past that is in this block.
    std::uint64_t lines = lines_;
    std::int64_t column = column_;
    bool afterCr = afterCr_;
    if (offset > counted_) {
      advanceLines(carried_.data(), carriedLength_, lines, column, afterCr);
      advanceLines(block_, static_cast<std::size_t>(offset - blockOffset_), lines, column, afterCr);
    }
    first_.line = lines + 1;
    first_.column = static_cast<std::uint64_t>(column + 1);
  }
  if (stops) {
    stopped_ = true;
    return;
  }
  storeWord(out, replacement_);
  out += formLength(replacement_);
}

void FromUtf8::emit(char32_t code, std::uint64_t offset, std::uint8_t*& out) {
  if (code == 0xFEFF && offset == 0) {
    column_ = -1;  // the BOM's lead will be counted as a character
    return;
  }
  const Form form = formOf(forms(), code);
  if (form == 0) {
    problem(Utf8Fault::Unmappable, code, nullptr, 0, offset, out);
    return;
  }
  storeWord(out, form);
  out += formLength(form);
}

// One character or problem at in[i], of any kind; keeps a sequence the block end cuts.
std::size_t FromUtf8::slowStep(const std::uint8_t* in, std::size_t i, std::size_t n,
                               std::uint8_t*& out) {
  char32_t code = 0;
  Utf8Fault fault;
  int shown;
  const std::size_t length = utf8::readSequence(in + i, n - i, code, fault, shown);
  if (length == 0) {
    pendingLength_ = n - i;
    std::copy(in + i, in + n, pending_.begin());
    return n;
  }
  if (fault != Utf8Fault::NoFault)
    problem(fault, 0, in + i, shown, blockOffset_ + i, out);
  else
    emit(code, blockOffset_ + i, out);
  return i + length;
}

// Characters from in[i] until `limit` is reached or passed.
std::size_t FromUtf8::convertPlain(const std::uint8_t* in, std::size_t i, std::size_t limit,
                                   std::size_t n, std::uint8_t*& out) {
  const TargetForms& table = forms();
  std::uint8_t* o = out;
  while (i < limit) {
    if (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, in + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        storeWord(o, word);
        o += 8, i += 8;
        continue;
      }
    }
    const std::uint8_t lead = in[i];
    if (lead < 0x80) {
      *o++ = lead;
      ++i;
      continue;
    }
    if (lead >= 0xC2 && lead < 0xE0 && i + 1 < n && utf8::isContinuation(in[i + 1])) {
      const Form form = table.low[((lead & 0x1F) << 6) | (in[i + 1] & 0x3F)];
      if (form != 0) {
        storeWord(o, form);
        o += formLength(form), i += 2;
        continue;
      }
    }
    // Through a copy, so that `o` itself can stay in a register.
    std::uint8_t* at = o;
    i = slowStep(in, i, n, at);
    o = at;
    if (stopped_) break;
  }
  out = o;
  return i;
}

#if defined(HALVIC_WIDE_KERNELS)

// The wide stretches, and the plain loop for each character they leave and for the end.
std::size_t FromUtf8::convertWide(const std::uint8_t* in, std::size_t i, std::size_t n,
                                  std::uint8_t*& out) {
  std::uint8_t* o = out;
  const auto stretches = widest_ ? fromUtf8StretchesAvx512 : fromUtf8StretchesAvx2;
  const std::size_t step = widest_ ? 64 : 32;
  for (;;) {
    std::uint32_t carried = 0;
    i = stretches(forms(), in, i, n, o, carried);
    const std::size_t from = i - carried;
    if (i + step > n) {
      i = convertPlain(in, from, n, n, o);
      break;
    }
    i = convertPlain(in, from, from + 1, n, o);  // that one character
    if (stopped_ || i >= n) break;
  }
  out = o;
  return i;
}

#else

std::size_t FromUtf8::convertWide(const std::uint8_t* in, std::size_t i, std::size_t n,
                                  std::uint8_t*& out) {
  return convertPlain(in, i, n, n, out);
}

#endif

std::size_t FromUtf8::convert(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  if (stopped_) return 0;
  std::uint8_t* o = out;
  block_ = in;
  bytesBlock_ = false;
  carried_ = pending_;
  carriedLength_ = pendingLength_;
  std::size_t i = 0;
  if (pendingLength_ > 0) {
    // The sequence the last block cut, with as much of this one as it can take.
    const std::size_t kept = pendingLength_;
    std::uint8_t joined[8];
    std::copy(pending_.begin(), pending_.begin() + kept, joined);
    const std::size_t taken = std::min(n, 4 - kept);
    std::copy(in, in + taken, joined + kept);
    char32_t code = 0;
    Utf8Fault fault;
    int shown;
    const std::size_t length = utf8::readSequence(joined, kept + taken, code, fault, shown);
    if (length == 0) {  // still cut: this whole block is part of it
      std::copy(in, in + n, pending_.begin() + kept);
      pendingLength_ += n;
      blockOffset_ += n;
      return 0;
    }
    pendingLength_ = 0;
    const std::uint64_t at = blockOffset_ - kept;
    if (fault != Utf8Fault::NoFault)
      problem(fault, 0, joined, shown, at, o);
    else
      emit(code, at, o);
    // A problem's subpart ends at the first byte that breaks the kept, valid start: it never
    // ends inside the kept bytes.
    i = length - kept;
  }
  if (!stopped_) {
    if (wide_)
      convertWide(in, i, n, o);
    else
      convertPlain(in, i, n, n, o);
  }
  if (!stopped_ && problemCount_ == 0) {
    const std::size_t upTo = n - pendingLength_;
    advanceLines(carried_.data(), carriedLength_, lines_, column_, afterCr_);
    advanceLines(in, upTo, lines_, column_, afterCr_);
    counted_ = blockOffset_ + upTo;
  }
  blockOffset_ += n;
  return static_cast<std::size_t>(o - out);
}

void FromUtf8::skip(const std::uint8_t* in, std::size_t n) {
  // Bytes passed without a count of their newlines: counted here, only while places still count.
  const bool counting = !stopped_ && problemCount_ == 0 && n > 0;
  passBytes(in, n, counting ? static_cast<std::uint64_t>(countNewlines(in, n, wide_)) : 0);
}

std::size_t FromUtf8::convertBytes(const CodePage& page, const std::uint8_t* in, std::size_t n,
                                   std::uint8_t* out) {
  if (stopped_) return 0;
  block_ = in;
  bytesBlock_ = true;
  carriedLength_ = 0;
  std::uint8_t* o = out;
  for (std::size_t i = 0; i < n && !stopped_; ++i) {
    // Every code page is ASCII below 0x80, and every target holds ASCII as it is.
    if (in[i] < 0x80)
      *o++ = in[i];
    else
      emit(page[in[i]], blockOffset_ + i, o);
  }
  if (!stopped_ && problemCount_ == 0) {
    advanceLines(in, n, lines_, column_, afterCr_);
    counted_ = blockOffset_ + n;
  }
  blockOffset_ += n;
  return static_cast<std::size_t>(o - out);
}

void FromUtf8::passBytes(const std::uint8_t* in, std::size_t n, std::uint64_t newlines) {
  if (!stopped_ && problemCount_ == 0 && n > 0) {
    const std::size_t last = lastLineStart(in, n, newlines, lines_, afterCr_);
    if (last > 0) column_ = 0;
    column_ += static_cast<std::int64_t>(n - last);
    counted_ = blockOffset_ + n;
  }
  blockOffset_ += n;
}

std::size_t FromUtf8::finish(std::uint8_t* out) {
  if (stopped_ || pendingLength_ == 0) return 0;
  std::uint8_t* o = out;
  const std::size_t kept = pendingLength_;
  pendingLength_ = 0;
  problem(Utf8Fault::TruncatedAtEnd, 0, pending_.data(), static_cast<int>(kept), blockOffset_ - kept, o);
  return static_cast<std::size_t>(o - out);
}

}  // namespace halvic
