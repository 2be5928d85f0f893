#pragma once
// Tells a UTF-8 text that an earlier conversion broke, and how, and undoes it: UTF-8 bytes read
// as a single-byte encoding and written out as UTF-8 again ("pĹ™Ă­liĹˇ" for "příliš"), or a
// single-byte text converted into UTF-8 from the wrong single-byte encoding. Each way of undoing
// is tried on the text's characters; one counts only where it gives back the text exactly when
// broken again the same way and the detector's model finds the result far more likely Czech or
// Slovak than the text as it stands.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/encodings.h"

namespace halvic {

// The tables a text may have been read through: the five single-byte input encodings (by their
// Encoding numbers), then two Western ones that UTF-8 is often read as by mistake.
inline constexpr int kWindows1252Table = kSingleByteInputCount;
inline constexpr int kIsoLatin1Table = kSingleByteInputCount + 1;
inline constexpr int kRepairTableCount = kSingleByteInputCount + 2;

// The short names of the tables: cp1250, ..., kamenicky, windows-1252, iso-8859-1.
extern const char* const kRepairTableNames[kRepairTableCount];

struct Breakage {
  bool broken = false;   // the whole text is broken one way, undone by repairBroken
  Encoding original = -1;  // what the text was before: kUtf8, or a single-byte input encoding
  int readAs = -1;         // the table it was wrongly read through
  bool partly = false;   // not broken as a whole, but a stretch of it is
  std::uint64_t partlyFrom = 0;  // the byte offset of that stretch's first broken character
};

// The text must be valid UTF-8.
Breakage findBreakage(std::string_view text);

// The text as it was before it was broken: UTF-8 bytes, or bytes in the single-byte encoding
// `breakage.original`. Only for a breakage findBreakage found whole.
std::string repairBroken(std::string_view text, const Breakage& breakage);
// The same over `n` bytes in place: each character becomes one byte, never more than it took,
// so the repaired text fits where the broken one stood. Returns its length.
std::size_t repairInPlace(std::uint8_t* text, std::size_t n, const Breakage& breakage);

// "utf-8 read as cp1250", "cp852 read as cp1250"; and the first of those names alone.
std::string breakageName(const Breakage& breakage);
const char* breakageOriginalName(const Breakage& breakage);

}  // namespace halvic
