#include "jobs/measure.h"

#include <cstdint>
#include <vector>

#include "platform/files.h"

namespace halvic {

namespace {

struct Measure {
  JobChannel& channel;
  JobMode mode;
  const std::string& pattern;
  files::FileId output{};
  bool outputKnown = false;
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;

  void directory(const std::string& dir) {
    std::vector<std::string> below;
    {
      files::Search search;
      files::DirectoryEntry entry;
      channel.gate();
      for (files::SearchResult found = search.first(dir.c_str(), "*.*", entry);
           found == files::SearchResult::Found && !channel.stopRequested();
           found = search.next(entry)) {
        if (entry.kind == files::EntryKind::File &&
            files::matchesPattern(pattern.c_str(), entry.name.c_str())) {
          std::uint64_t size = 0;
          if (files::sizeAt((dir + entry.name).c_str(), size)) bytes += size;
          ++files;
        } else if (mode == JobMode::Tree && entry.kind == files::EntryKind::Directory &&
                   entry.name != "." && entry.name != "..") {
          below.push_back(dir + entry.name + files::kSeparator);
        }
      }
    }
    for (const std::string& sub : below) {
      files::FileId id;
      if (outputKnown && files::identify(sub.c_str(), id) && id == output) continue;
      if (channel.stopRequested()) return;
      directory(sub);
    }
  }
};

}  // namespace

void measureJob(JobChannel& channel, JobMode mode, const std::string& sourceDir,
                const std::string& pattern, const std::string& targetDir) {
  channel.postMeasuring();
  Measure measure{channel, mode, pattern, {}, false, 0, 0};
  measure.outputKnown = files::identify(targetDir.c_str(), measure.output);
  measure.directory(sourceDir);
  channel.postMeasured(measure.bytes, measure.files);
}

}  // namespace halvic
