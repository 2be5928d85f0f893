#pragma once
// UTF-8 into the single-byte encodings: every character that a target holds goes to its byte, or
// where it lacks one to its plain form. Nothing that cannot be converted passes silently: it is a
// problem, reported with its place, and either stops the conversion or is replaced.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/codepages.h"
#include "engine/encodings.h"
#include "engine/kernels.h"
#include "engine/target_forms.h"
#include "text/utf8.h"

namespace halvic {

struct Utf8Problem {
  Utf8Fault fault = Utf8Fault::NoFault;
  char32_t character = 0;              // Unmappable: the character
  std::array<std::uint8_t, 4> bytes{};  // the invalid kinds: the bytes at fault
  std::int32_t byteCount = 0;          // Overlong, Surrogate and OutOfRange found at the second
                                       // byte show it too, though it is not consumed with the lead
  std::uint64_t offset = 0;            // of the first byte, in the whole input (a BOM counts)
  std::uint64_t line = 0;              // 1-based, lines ended by LF, CR LF or a lone CR
  std::uint64_t column = 0;            // 1-based, in characters (a dropped BOM is none)
};

// Converts a UTF-8 stream, given block after block, into one of the six encodings. A sequence
// that a block end cuts is kept (at most 3 bytes) and joined with the next block; one BOM at the
// very start is dropped. By default the first problem stops the conversion; after
// replaceWith() each problem is written as the replacement and counted, and the conversion
// goes on. Either way firstProblem() tells where the first one was.
class FromUtf8 {
 public:
  // `target` must be a single-byte encoding.
  explicit FromUtf8(Encoding target, Kernel kernel = Kernel::Best);

  // Replaces each problem by the target's form of `character`, one UTF-8 character, and goes
  // on. False, changing nothing, when it is not exactly one character that the target holds.
  bool replaceWith(std::string_view character = "?");
  // With a replacement: bytes that are not UTF-8 still stop the conversion, and only the
  // characters the target lacks are replaced; the problem that stopped it is then the one
  // firstProblem() tells.
  void stopAtInvalid(bool stop) { stopAtInvalid_ = stop; }

  // Room the output of convert() or finish() needs for n input bytes.
  std::size_t room(std::size_t n) const;

  // Converts the next n bytes of the stream into `out` (room(n) bytes); returns the bytes
  // written. After a problem that stops, returns what came before it and converts no more.
  std::size_t convert(const std::uint8_t* in, std::size_t n, std::uint8_t* out);
  // The end of the stream: a sequence still kept is a problem (TruncatedAtEnd).
  std::size_t finish(std::uint8_t* out);
  // Passes over the next n bytes of the stream, which are not UTF-8 and are converted apart (a
  // mixed text's stretch in another encoding): nothing is written for them, and each counts as
  // one character for the place of a later problem. Only between whole sequences.
  void skip(const std::uint8_t* in, std::size_t n);

  // Single-byte text instead of UTF-8, each byte the character `page` gives it: the byte route
  // between two single-byte encodings, and a mixed text's stretches in its other encoding. Each
  // byte counts as one character for the place of a problem, as it would once in UTF-8.
  // Converts the next n bytes of such a stream into `out` (bytesRoom(n) bytes); returns the
  // bytes written. Only between whole sequences.
  std::size_t convertBytes(const CodePage& page, const std::uint8_t* in, std::size_t n,
                           std::uint8_t* out);
  // Room the output of convertBytes needs for n input bytes.
  static constexpr std::size_t bytesRoom(std::size_t n) { return kMaxFormLength * n + 8; }
  // Passes over the next n bytes of such a stream, already converted elsewhere (the byte
  // route's table), of which `newlines` are newlines.
  void passBytes(const std::uint8_t* in, std::size_t n, std::uint64_t newlines);

  bool stopped() const { return stopped_; }
  std::uint64_t problemCount() const { return problemCount_; }
  const Utf8Problem& firstProblem() const { return first_; }

 private:
  std::size_t convertPlain(const std::uint8_t* in, std::size_t i, std::size_t limit,
                           std::size_t n, std::uint8_t*& out);
  std::size_t convertWide(const std::uint8_t* in, std::size_t i, std::size_t n,
                          std::uint8_t*& out);
  std::size_t slowStep(const std::uint8_t* in, std::size_t i, std::size_t n, std::uint8_t*& out);
  void emit(char32_t code, std::uint64_t offset, std::uint8_t*& out);
  void problem(Utf8Fault fault, char32_t code, const std::uint8_t* bytes, int byteCount,
               std::uint64_t offset, std::uint8_t*& out);
  void advanceLines(const std::uint8_t* p, std::size_t n, std::uint64_t& lines,
                    std::int64_t& column, bool& afterCr) const;

  // The target's table, built for the program at the first need: a byte route whose bytes all
  // stay on its own table never has one.
  const TargetForms& forms() const;

  Encoding target_;
  mutable const TargetForms* table_ = nullptr;
  bool wide_;
  bool widest_;
  bool replace_ = false;
  bool stopAtInvalid_ = false;
  std::uint64_t replacement_;       // the replacement's form, as the table holds forms
  mutable std::size_t expansion_ = 1;  // most output bytes for one input byte

  // The stream so far.
  std::uint64_t blockOffset_ = 0;  // of the current block's first byte
  std::array<std::uint8_t, 4> pending_{};
  std::size_t pendingLength_ = 0;
  bool stopped_ = false;
  std::uint64_t problemCount_ = 0;
  Utf8Problem first_;

  // Lines and columns, counted once a block is done and only until the first problem: the
  // complete lines and the characters of the last one before `counted_`.
  std::uint64_t counted_ = 0;
  std::uint64_t lines_ = 0;
  std::int64_t column_ = 0;  // -1 at the start when a BOM is dropped, which counts as none
  bool afterCr_ = false;     // the counted bytes end in a CR, whose LF may come next
  // The current block and the bytes kept from the one before it, to place a problem.
  const std::uint8_t* block_ = nullptr;
  std::array<std::uint8_t, 4> carried_{};
  std::size_t carriedLength_ = 0;
  // The current block is single-byte text, whose every byte is a character.
  bool bytesBlock_ = false;
};

// The AVX2 loop of FromUtf8 (from_utf8_avx2.cpp): the stretches from in[i] that it converts
// itself, up to the first character it leaves to the plain loop (a lead it did not write yet
// counted in `carried`); returns where it stopped.
std::size_t fromUtf8StretchesAvx2(const TargetForms& table, const std::uint8_t* in, std::size_t i,
                                  std::size_t n, std::uint8_t*& out, std::uint32_t& carried);
// The same loop for AVX-512 (from_utf8_avx512.cpp), 64 bytes at a time; it stops 64 bytes
// short of the end where the AVX2 loop stops 32 short.
std::size_t fromUtf8StretchesAvx512(const TargetForms& table, const std::uint8_t* in, std::size_t i,
                                    std::size_t n, std::uint8_t*& out, std::uint32_t& carried);

// For the wide loops: a valid two- or three-byte character at p that the target holds, other
// than U+FEFF (a BOM to drop at the start, unmappable elsewhere): its length, and its form in
// `form`; 0 for any other sequence, which the plain loop then takes.
inline std::size_t convertibleCharacter(const TargetForms& table, const std::uint8_t* p,
                                        std::size_t available, Form& form) {
  const std::uint8_t lead = p[0];
  if (lead >= 0xC2 && lead < 0xE0 && available >= 2 && utf8::isContinuation(p[1])) {
    form = table.low[((lead & 0x1F) << 6) | (p[1] & 0x3F)];
    return form != 0 ? 2 : 0;
  }
  if ((lead & 0xF0) != 0xE0 || available < 3) return 0;
  const std::uint8_t least = lead == 0xE0 ? 0xA0 : 0x80, most = lead == 0xED ? 0x9F : 0xBF;
  if (p[1] < least || p[1] > most || !utf8::isContinuation(p[2])) return 0;
  const char32_t code = (char32_t{lead & 0x0Fu} << 12) | (char32_t{p[1] & 0x3Fu} << 6) | (p[2] & 0x3F);
  if (code == 0xFEFF) return 0;
  form = formOf(table, code);
  return form != 0 ? 3 : 0;
}

}  // namespace halvic
