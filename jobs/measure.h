#pragma once
// The first walk of a directory or tree job, for a receiver that shows the whole job's
// progress: the files the job will convert, listed as the walk lists them, and their sizes,
// found without opening any of them. Runs on the worker thread.

#include <string>

#include "jobs/channel.h"
#include "jobs/mode.h"

namespace halvic {

// Sends Measuring, then Measured with the bytes and the files found, unless a stop came first.
// Both directory texts end in "/"; a Tree job does not count its own output directory. What
// cannot be listed is left to the walk, which reports it.
void measureJob(JobChannel& channel, JobMode mode, const std::string& sourceDir,
                const std::string& pattern, const std::string& targetDir);

}  // namespace halvic
