#pragma once
// halvic-cli's jobs: one file into another (-o), and --dir and --tree, run by the window's
// Converter and walk, with the progress on the terminal and the end told on standard error.

namespace halvic::cli {

struct Options;

// Runs the job the options name; returns the exit status.
int runJob(const Options& options);

}  // namespace halvic::cli
