#pragma once
// A file's name converted as its contents are: every byte or sequence its character, in the
// output's form, its plain form, or a problem. Names are short, so the plain loops serve.

#include <string>
#include <string_view>

#include "engine/conversion.h"
#include "engine/detect.h"
#include "engine/unicode.h"

namespace halvic {

// `name` through `conversion` (its route, its replacement) into `out`: true, or false with
// the first problem when a character cannot be written and there is no replacement. A byte
// route whose every byte is its one-byte image needs no characters at all.
bool convertName(const Conversion& conversion, std::string_view name, std::string& out,
                 Utf8Problem& problem);

// What the names of a job, all read together (joined by line ends), say of their encoding.
struct NamesReading {
  // kAutoDetect: as they are (ASCII, or nothing to go by); kUtf8; or a single-byte encoding.
  Encoding encoding = kAutoDetect;
  // A single-byte encoding's rivals, a bit each: the encodings that read the names as another
  // text but nearly as likely, so that the names alone do not tell them apart (a few short
  // names seldom do).
  std::uint8_t rivals = 0;
};
NamesReading readNames(Detector& detector, const std::string& joinedNames);

// The names' encoding, given `contents`, the encoding the job's files were found in
// (kAutoDetect: none): that one where it is one of the names' rivals, as the names of an old
// disk are in the encoding of its files; else the names' own.
Encoding namesEncoding(const NamesReading& names, Encoding contents);

// Whether a name that is valid UTF-8, in a job whose other names are in the single-byte
// `encoding`, is UTF-8: unless the model reads it more likely in that encoding, as it does a
// mixed text's line.
bool nameIsUtf8(std::string_view name, Encoding encoding);

}  // namespace halvic
