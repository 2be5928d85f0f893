#pragma once
// How a job names one file: by the path that messages show, and for a file of a walk also as
// the entry `name` of a directory held open, which is what the walk opens and writes by.

#include "platform/files.h"

namespace halvic {

struct FileAt {
  const char* path = nullptr;
  const files::Directory* directory = nullptr;
  const char* name = nullptr;
  // The directory is one the walk fills under a temporary name before it takes its own.
  bool inTemporaryDirectory = false;
};

}  // namespace halvic
