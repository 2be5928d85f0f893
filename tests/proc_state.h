// What /proc tells of a process and its threads, for tests that wait until a program, or a
// worker thread of their own, is where they want it (Linux only).

#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace halvic::testing {

// Whether the process of `process` (such as /proc/self) holds `file` open.
inline bool holdsOpen(const std::filesystem::path& process, const std::filesystem::path& file) {
  std::error_code error;
  const std::filesystem::path wanted = std::filesystem::canonical(file, error);
  if (error) return false;
  for (const auto& fd : std::filesystem::directory_iterator(process / "fd", error))
    if (std::filesystem::read_symlink(fd.path(), error) == wanted) return true;
  return false;
}

// The state letter of a process or a thread (its folder under /proc), 'S' for one asleep in a
// wait; '?' when it cannot be read.
inline char stateOf(const std::filesystem::path& task) {
  std::ifstream stat(task / "stat");
  std::string line;
  std::getline(stat, line);
  // The state follows the parenthesised name, which may hold anything.
  const std::size_t name = line.rfind(')');
  return name != std::string::npos && name + 2 < line.size() ? line[name + 2] : '?';
}

// Whether this process has threads besides the calling one and every one of them sleeps: a
// worker of the test's own then waits (at its gate, for a reader) and does nothing else.
inline bool othersAsleep() {
  const std::string self = std::to_string(::gettid());
  int others = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    if (task.path().filename() == self) continue;
    if (stateOf(task.path()) != 'S') return false;
    ++others;
  }
  return others > 0;
}

}  // namespace halvic::testing
