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

// The encoding that the names of a job, all read together, are in (kAutoDetect: as they are,
// ASCII or nothing to go by): what the detector makes of them joined by line ends.
Encoding namesEncoding(Detector& detector, const std::string& joinedNames);

}  // namespace halvic
