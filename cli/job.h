#pragma once
// halvic-cli's jobs: one file into another (-o), and --dir and --tree, run by the window's
// Converter and walk, with the progress on the terminal and the end told on standard error.

namespace halvic::cli {

struct Options;

// Runs the job the options name; returns the exit status.
int runJob(const Options& options);

// --in-place: a single-file job into itself for each of the options' paths. A file that fails
// is told and the rest still converted (status 1 at the end); a stop ends them all.
int runInPlace(const Options& options);

}  // namespace halvic::cli
