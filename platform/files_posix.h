#pragma once
// What the POSIX file services share between their files (files.cpp, files_directories.cpp,
// files_search.cpp, files_output.cpp); nothing outside them uses it.

#include <cstdint>
#include <string>

#include <sys/stat.h>

#include "platform/files.h"

namespace halvic::files {

// False with EINVAL for no path, ENAMETOOLONG for one over pathLimit().
bool pathFits(const char* path);
// Closes `file` and leaves `error` in errno; returns kNoFile.
File giveUp(File file, int error);

// Whether `st` is a file this process holds open as an input.
bool isOpenInput(const struct stat& st);
bool lockUnlessBusy(File file, bool regular, int operation);
// `path` relative to the directory `at` opened as an input: locked and remembered.
File openInputAt(int at, const char* path);
bool regularSize(const struct stat& st, std::uint64_t& size);

FileId idOf(const struct stat& st);
File openDirectoryPath(File at, const char* path);

// A fresh name for a temporary entry, starting with kTemporaryPrefix.
std::string temporaryName();

}  // namespace halvic::files
