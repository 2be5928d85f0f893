#pragma once
// halvic-cli --detect: what each file's bytes are, one line a file.

#include <string>
#include <vector>

namespace halvic::cli {

// Prints "FILE: ..." on standard output for each path, "-" standing for standard input, each
// file read whole in blocks. A file that cannot be opened or read is reported on standard error
// and the rest are still examined. 0 when every file was read, 1 otherwise. `brief`: each line
// is only the encoding's standard name.
int detectFiles(const std::vector<std::string>& paths, bool brief);

}  // namespace halvic::cli
