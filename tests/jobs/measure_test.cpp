// The first walk of a directory or tree job, which finds how much the job has to convert.

#include "jobs/measure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/jobs/jobs_fixture.h"

namespace halvic::testing {
namespace {

struct Sizes {
  std::vector<JobEvent> events;
  JobReceiver receiver() {
    return JobReceiver{this, [](void* c, JobEvent&& e) {
                         static_cast<Sizes*>(c)->events.push_back(std::move(e));
                       }};
  }
};

class MeasureTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    makeDir("src/sub/deeper");
    makeDir("src/out");
    makeFile("src/a.txt", std::string(1000, 'a'));
    makeFile("src/b.htm", std::string(20, 'b'));
    makeFile("src/empty.txt", "");
    makeFile("src/sub/c.txt", std::string(300, 'c'));
    makeFile("src/sub/deeper/d.TXT", std::string(7, 'd'));
    makeFile("src/out/old.txt", std::string(5000, 'o'));  // the job's own output
  }
  std::string dir(const std::string& relative) { return path(relative) + files::kSeparator; }
};

TEST_F(MeasureTest, CountsWhatTheWalkWillConvert) {
  struct Case {
    JobMode mode;
    const char* pattern;
    std::uint64_t bytes, files;
  };
  const Case cases[] = {
      {JobMode::Directory, "*.txt", 1000, 2},
      {JobMode::Directory, "*.*", 1020, 3},
      {JobMode::Tree, "*.txt", 1307, 4},  // letter case aside; the output tree left out
      {JobMode::Tree, "*.htm", 20, 1},
      {JobMode::Tree, "*.pdf", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    Sizes sizes;
    JobChannel channel;
    channel.setWindow(sizes.receiver());
    measureJob(channel, c.mode, dir("src"), c.pattern, dir("src/out"));
    ASSERT_EQ(sizes.events.size(), 2u);
    EXPECT_EQ(sizes.events[0].kind, JobEvent::Measuring);
    EXPECT_EQ(sizes.events[1].kind, JobEvent::Measured);
    EXPECT_EQ(sizes.events[1].jobBytes, c.bytes);
    EXPECT_EQ(sizes.events[1].jobFiles, c.files);
  }
}

// A stop ends the walk and sends nothing more; a receiver that does not ask for the size
// gets no first walk at all from a job.
TEST_F(MeasureTest, AStopSendsNothingAndAJobMeasuresOnlyForWhoAsks) {
  Sizes sizes;
  JobChannel channel;
  channel.setWindow(sizes.receiver());
  channel.requestStop();
  measureJob(channel, JobMode::Tree, dir("src"), "*.*", dir("out"));
  EXPECT_TRUE(sizes.events.empty());

  ASSERT_TRUE(run(JobMode::Tree, path("src"), path("elsewhere")));
  EXPECT_TRUE(soleDone());
  for (const Note& note : recorder.notes())
    EXPECT_TRUE(note.kind != JobEvent::Measuring && note.kind != JobEvent::Measured);

  Sizes whole;
  converter.setWindow(whole.receiver());
  ASSERT_TRUE(run(JobMode::Tree, path("src/*.txt"), path("again")));
  ASSERT_GE(whole.events.size(), 2u);
  EXPECT_EQ(whole.events[0].kind, JobEvent::Measuring);
  EXPECT_EQ(whole.events[1].kind, JobEvent::Measured);
  EXPECT_EQ(whole.events[1].jobBytes, 1000u + 300 + 7 + 5000);  // src/out is not this job's
  EXPECT_EQ(whole.events.back().kind, JobEvent::Done);
}

}  // namespace
}  // namespace halvic::testing
