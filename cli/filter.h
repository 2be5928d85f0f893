#pragma once
// halvic-cli as a filter: each FILE (standard input without one, and for "-") converted to
// standard output in turn, through the same stream conversion and tables as a job.

namespace halvic::cli {

struct Options;

// Converts the options' paths to standard output; returns the exit status.
int runFilter(const Options& options);

}  // namespace halvic::cli
