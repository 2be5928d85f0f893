// Jobs that read each file as the detector finds it: every kind of file in a tree, into UTF-8
// and into a single-byte encoding, the byte-order mark, the current-file line, and a stop.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "jobs_fixture.h"
#include "tests/engine/czech_sample.h"

namespace halvic::testing {
namespace {

// A letter in Czech and Slovak, in the 45 letters and ASCII, with the letters that Windows 1250
// and ISO 8859-2 place apart.
const std::string kLetter =
    "Vážená paní Nováková,\n"
    "děkuji Vám za dopis ze 14. května. Včera večer jsme šli s dědečkem na procházku podél\n"
    "řeky a pozorovali labutě; žádný učitel nemůže žákům vysvětlit všechno.\n"
    "Ľudia v dedine sa tešili, že konečne príde jar a sneh sa roztopí. Kôň sa pásol na lúke.\n"
    "S pozdravem Jiří Šťastný, Ústí nad Labem\r\n";
// Without those letters: Windows 1250 and ISO 8859-2 give it as the same text.
const std::string kSameText =
    "Přijdu zítra večer, počkejte na mě před divadlem. Děkuji a rád vás uvidím.\n"
    "Vítám vás, milá paní Nováková, dobré ráno; přineste prosím i dopis od pana Dvořáka.\n";
// UTF-8 that no single-byte encoding holds whole.
const std::string kUtf8Only = "Cena 5 € → „dobrá“ 😀\n" + kLetter;
const std::string kBom = "\xEF\xBB\xBF";

std::string binaryBytes() {
  std::string bytes("\x7F" "ELF\x02\x01\x01\0\0\0", 10);
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

class AutoJob : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    converter.setInputEncoding(kAutoDetect);
  }
  // A tree with a file of each kind; the mixed one is UTF-8 with a stretch in PC - Latin 2.
  void makeTree() {
    makeDir("src/sub");
    makeFile("src/win.txt", sample::encoded(kLetter, kWindows1250));
    makeFile("src/iso.txt", sample::encoded(kLetter, kIsoLatin2));
    makeFile("src/dos.txt", sample::encoded(kLetter, kPcLatin2));
    makeFile("src/mac.txt", sample::encoded(kLetter, kMacintosh));
    makeFile("src/kam.txt", sample::encoded(kLetter, kKamenicky));
    makeFile("src/sub/same.txt", sample::encoded(kSameText, kIsoLatin2));
    makeFile("src/sub/utf8.txt", kUtf8Only);
    makeFile("src/sub/ascii.txt", "Dobry den, jak se mate?\r\n");
    makeFile("src/sub/empty.txt", "");
    makeFile("src/sub/binary.txt", binaryBytes());
    makeFile("src/sub/mixed.txt", kLetter + sample::encoded(kLetter, kPcLatin2) + kLetter);
  }
  // What the receiver was told of the file, as kind and encoding; {} when it was not.
  std::pair<TextKind, Encoding> detectedAs(const std::string& name) {
    for (const auto& [file, detection] : recorder.detected())
      if (file == path(name)) return {detection.kind, detection.encoding};
    return {};
  }
};

TEST_F(AutoJob, ATreeIntoUtf8EachFileFromWhatItIs) {
  makeTree();
  converter.setOutputEncoding(kUtf8);
  ASSERT_TRUE(run(JobMode::Tree, path("src"), path("out")));
  EXPECT_TRUE(soleDone());
  for (const char* name : {"win.txt", "iso.txt", "dos.txt", "mac.txt", "kam.txt"})
    EXPECT_EQ(readBytes(path("out/") + name), kLetter) << name;
  EXPECT_EQ(readBytes(path("out/sub/same.txt")), kSameText);
  // Already UTF-8, or the same in every output: copied as they are.
  EXPECT_EQ(readBytes(path("out/sub/utf8.txt")), kUtf8Only);
  EXPECT_EQ(readBytes(path("out/sub/ascii.txt")), "Dobry den, jak se mate?\r\n");
  EXPECT_EQ(readBytes(path("out/sub/empty.txt")), "");
  EXPECT_EQ(readBytes(path("out/sub/binary.txt")), binaryBytes());
  EXPECT_EQ(readBytes(path("out/sub/mixed.txt")), kLetter + kLetter + kLetter);

  // What each was found to be, told to the receiver before the file is shown, the ties as the
  // encoding a user expects first.
  using Found = std::pair<TextKind, Encoding>;
  EXPECT_EQ(detectedAs("src/dos.txt"), Found(TextKind::SingleByte, kPcLatin2));
  EXPECT_EQ(detectedAs("src/kam.txt"), Found(TextKind::SingleByte, kKamenicky));
  EXPECT_EQ(detectedAs("src/iso.txt"), Found(TextKind::SingleByte, kIsoLatin2));
  EXPECT_EQ(detectedAs("src/sub/same.txt"), Found(TextKind::SingleByte, kWindows1250));
  EXPECT_EQ(detectedAs("src/sub/mixed.txt"), Found(TextKind::Mixed, kPcLatin2));
  EXPECT_EQ(detectedAs("src/sub/binary.txt").first, TextKind::Binary);
  EXPECT_EQ(detectedAs("src/sub/empty.txt").first, TextKind::Empty);
  const auto detected = recorder.detected();
  const auto shown = recorder.shown();
  ASSERT_EQ(detected.size(), 11u);
  ASSERT_EQ(shown.size(), 11u);
  for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(detected[i].first, shown[i]);
  for (const auto& [file, detection] : detected) {
    if (file == path("src/sub/mixed.txt")) {
      EXPECT_EQ(detection.mixedFrom, kLetter.size());
    }
  }
  EXPECT_EQ(converter.channel().problems().count, 0u);
}

TEST_F(AutoJob, ADirectoryIntoASingleByteEncoding) {
  makeTree();
  // Into ISO 8859-2, UTF-8 that it holds: the euro sign would end the job.
  makeFile("src/utf8.txt", kLetter);
  makeFile("src/sub/utf8.txt", kLetter);
  converter.setOutputEncoding(kIsoLatin2);
  ASSERT_TRUE(run(JobMode::Directory, path("src/*.txt"), path("out")));
  EXPECT_TRUE(soleDone());
  for (const char* name : {"win.txt", "iso.txt", "dos.txt", "mac.txt", "kam.txt", "utf8.txt"})
    EXPECT_EQ(readBytes(path("out/") + name), sample::encoded(kLetter, kIsoLatin2)) << name;
  EXPECT_FALSE(exists(path("out/sub")));

  recorder.clear();
  ASSERT_TRUE(run(JobMode::Directory, path("src/sub/*.txt"), path("out2")));
  EXPECT_TRUE(soleDone());
  // Found as Windows 1250, which gives the same text as the output's encoding: a copy.
  EXPECT_EQ(readBytes(path("out2/same.txt")), sample::encoded(kSameText, kIsoLatin2));
  EXPECT_EQ(readBytes(path("out2/binary.txt")), binaryBytes());
  const std::string iso = sample::encoded(kLetter, kIsoLatin2);
  EXPECT_EQ(readBytes(path("out2/mixed.txt")), iso + iso + iso);
  EXPECT_EQ(readBytes(path("out2/utf8.txt")), iso);
}

// A mixed file's UTF-8 that the output cannot hold is a problem as in any file from UTF-8.
TEST_F(AutoJob, WhatAMixedFilesUtf8CannotGiveIsReplacedAndCounted) {
  makeFile("mixed.txt", "Cena 5 ‰.\n" + sample::encoded(kLetter, kKamenicky));
  converter.setOutputEncoding(kPcLatin2);
  converter.setReplacement("?");
  ASSERT_TRUE(run(JobMode::SingleFile, path("mixed.txt"), path("out.txt")));
  EXPECT_TRUE(soleDone());
  EXPECT_EQ(readBytes(path("out.txt")), "Cena 5 ?.\n" + sample::encoded(kLetter, kPcLatin2));
  const ProblemTally problems = converter.channel().problems();
  EXPECT_EQ(problems.count, 1u);
  EXPECT_EQ(problems.path, path("mixed.txt"));
  EXPECT_EQ(problems.first.line, 1u);
  EXPECT_EQ(problems.first.column, 8u);
}

TEST_F(AutoJob, ByteOrderMarksForEveryUtf8TextButNeverForBinaryData) {
  makeTree();
  converter.setOutputEncoding(kUtf8);
  converter.setByteOrderMark(true);
  makeFile("src/sub/marked.txt", kBom + kLetter);
  ASSERT_TRUE(run(JobMode::Tree, path("src"), path("out")));
  EXPECT_TRUE(soleDone());
  EXPECT_EQ(readBytes(path("out/dos.txt")), kBom + kLetter);
  EXPECT_EQ(readBytes(path("out/sub/utf8.txt")), kBom + kUtf8Only);
  EXPECT_EQ(readBytes(path("out/sub/marked.txt")), kBom + kLetter);
  EXPECT_EQ(readBytes(path("out/sub/ascii.txt")), kBom + "Dobry den, jak se mate?\r\n");
  EXPECT_EQ(readBytes(path("out/sub/mixed.txt")), kBom + kLetter + kLetter + kLetter);
  EXPECT_EQ(readBytes(path("out/sub/binary.txt")), binaryBytes());
  EXPECT_EQ(readBytes(path("out/sub/empty.txt")), "");
}

// Asked to stop once the first file is known, the job stops at the conversion's first read,
// no further file touched.
TEST_F(AutoJob, AStopAfterTheDetectionEndsTheJobAtTheConversionsFirstRead) {
  makeDir("src");
  makeFile("src/a.txt", sample::repeated(kPcLatin2, 3 * kBlockSize));
  makeFile("src/b.txt", sample::encoded(kLetter, kPcLatin2));
  converter.setOutputEncoding(kUtf8);
  recorder.onDetected = [this](const char*) { converter.requestStop(); };
  ASSERT_TRUE(run(JobMode::Directory, path("src"), path("out")));
  EXPECT_EQ(converter.lastResult(), StepResult::Stopped);
  EXPECT_TRUE(recorder.closing().empty());
  EXPECT_EQ(recorder.detected().size(), 1u);
  const std::string first = recorder.detected()[0].first;
  // Nothing is left of the output it stopped, nor of the output directory made for it.
  EXPECT_EQ(converter.channel().incompleteOutput(), "");
  EXPECT_TRUE(recorder.shown().empty());
  EXPECT_FALSE(exists(path("out")));
}

// The window may change its choices while a job runs: the job's files after that are still
// read and written as the job started.
TEST_F(AutoJob, ChoicesChangedWhileTheJobRunsLeaveItAsItStarted) {
  makeDir("src");
  makeFile("src/a.txt", sample::encoded(kLetter, kPcLatin2));
  makeFile("src/b.txt", sample::encoded(kLetter, kPcLatin2));
  converter.setOutputEncoding(kUtf8);
  recorder.onPost = [this](const Note& note) {
    if (note.kind == JobEvent::Progress && recorder.notes().size() == 1) converter.pause();
  };
  converter.setInputPath(path("src"));
  converter.setOutputPath(path("out"));
  ASSERT_TRUE(converter.start(JobMode::Directory));
  ASSERT_TRUE(recorder.waitForNotes(1));
  // Paused from within the post, which may come just after the note is kept.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!converter.channel().paused() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(converter.channel().paused());
  converter.setInputEncoding(kWindows1250);
  converter.setOutputEncoding(kPcLatin2);
  converter.setByteOrderMark(true);
  converter.resume();
  ASSERT_TRUE(converter.waitForWorker(20000));
  EXPECT_TRUE(soleDone());
  EXPECT_EQ(recorder.detected().size(), 2u);
  EXPECT_EQ(readBytes(path("out/a.txt")), kLetter);
  EXPECT_EQ(readBytes(path("out/b.txt")), kLetter);
}


}  // namespace
}  // namespace halvic::testing
