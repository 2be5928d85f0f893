#pragma once
// The walk tests' fixture: a job's test with looks at what the walk converted and showed.

#include <algorithm>
#include <string>

#include "jobs_fixture.h"

namespace halvic::testing {

class WalkTest : public JobTest {
 protected:
  bool converts(const std::string& out) { return readBytes(path(out)) == kIsoSample; }
  std::size_t shownAt(const std::string& relative) {
    const auto shown = recorder.shown();
    return static_cast<std::size_t>(
        std::find(shown.begin(), shown.end(), path(relative)) - shown.begin());
  }
};

}  // namespace halvic::testing
