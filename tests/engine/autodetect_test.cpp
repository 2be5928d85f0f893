#include "engine/autodetect.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include "engine/encodings.h"
#include "engine/reading.h"
#include "tests/engine/czech_sample.h"

namespace halvic {
namespace {

Detection found(TextKind kind, Encoding encoding = -1, std::uint8_t sameText = 0) {
  Detection d;
  d.kind = kind;
  d.encoding = encoding;
  d.sameText = sameText;
  return d;
}

// `sameText` holds one bit for each encoding, at the position of its number, so a set of encodings
// is these bits or-ed together; a number above 7 would be lost in the cast.
constexpr std::uint8_t bit(Encoding e) { return static_cast<std::uint8_t>(1u << e); }

TEST(AutoReading, EachAnswerIntoEachKindOfOutput) {
  struct Case {
    const char* what;
    Detection detection;
    Encoding to;
    AutoReading reading;
  };
  const AutoReading copy{kAutoDetect, Route::Copy, true};
  // The bytes read as the same text in both encodings, so output in either one needs no change and
  // the cases below expect a copy; PC - Latin 2 is not in the set and needs a conversion.
  const Detection cp1250 =
      found(TextKind::SingleByte, kWindows1250, bit(kWindows1250) | bit(kIsoLatin2));
  const Case cases[] = {
      {"empty", found(TextKind::Empty), kUtf8, copy},
      {"binary", found(TextKind::Binary), kPcLatin2, {kAutoDetect, Route::Copy, false}},
      {"ascii into utf-8", found(TextKind::Ascii), kUtf8, copy},
      {"ascii into ascii", found(TextKind::Ascii), kAscii, copy},
      {"utf-8 into utf-8", found(TextKind::Utf8), kUtf8, copy},
      {"utf-8 into cp852", found(TextKind::Utf8), kPcLatin2, {kUtf8, Route::FromUtf8, true}},
      {"cp1250 into itself", cp1250, kWindows1250, copy},
      {"cp1250 into iso-8859-2, the same text", cp1250, kIsoLatin2, copy},
      {"cp1250 into cp852", cp1250, kPcLatin2, {kWindows1250, Route::Bytes, true}},
      {"cp1250 into ascii", cp1250, kAscii, {kWindows1250, Route::Bytes, true}},
      {"cp1250 into utf-8", cp1250, kUtf8, {kWindows1250, Route::ToUtf8, true}},
      {"kamenicky into iso-8859-2", found(TextKind::SingleByte, kKamenicky, bit(kKamenicky)),
       kIsoLatin2, {kKamenicky, Route::Bytes, true}},
      {"mixed into utf-8", found(TextKind::Mixed, kPcLatin2, bit(kPcLatin2)), kUtf8,
       {kPcLatin2, Route::Mixed, true}},
      {"mixed into its own encoding", found(TextKind::Mixed, kPcLatin2, bit(kPcLatin2)), kPcLatin2,
       {kPcLatin2, Route::Mixed, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AutoReading r = readingFor(c.detection, c.to);
    EXPECT_EQ(r.route, c.reading.route);
    EXPECT_EQ(r.text, c.reading.text);
    // A copy reads the bytes in no encoding, so `from` is compared only for the routes that
    // convert.
    if (r.route != Route::Copy) {
      EXPECT_EQ(r.from, c.reading.from);
    }
  }
}

// The tables follow the encoding read, built again only when it changes; a copy keeps them.
TEST(AutoReading, TheConversionTakesEachFilesReading) {
  CodeTables tables;
  buildCodeTables(tables);
  Conversion conversion;
  conversion.to = kUtf8;
  // Names the encoding the conversion's tables are built for; `useReading` updates it in place, so
  // the same variable has to go with the same conversion from file to file.
  Encoding built = kAutoDetect;
  useReading(tables, {kPcLatin2, Route::ToUtf8, true}, true, conversion, built);
  EXPECT_EQ(built, kPcLatin2);
  EXPECT_EQ(conversion.from, kPcLatin2);
  EXPECT_EQ(conversion.route, Route::ToUtf8);
  EXPECT_TRUE(conversion.bom);
  // Kept by value, because the third reading builds over the conversion's own table and the two
  // are compared after it.
  const ToUtf8Table cp852 = conversion.toUtf8;
  useReading(tables, {kAutoDetect, Route::Copy, false}, true, conversion, built);
  EXPECT_EQ(conversion.route, Route::Copy);
  EXPECT_FALSE(conversion.bom);  // binary data gets no mark
  EXPECT_EQ(built, kPcLatin2);
  useReading(tables, {kKamenicky, Route::Mixed, true}, false, conversion, built);
  EXPECT_EQ(built, kKamenicky);
  EXPECT_EQ(conversion.route, Route::Mixed);
  EXPECT_FALSE(conversion.bom);
  EXPECT_NE(conversion.toUtf8.forms, cp852.forms);
  ToUtf8Table kamenicky;
  buildToUtf8Table(kKamenicky, kamenicky);
  EXPECT_EQ(conversion.toUtf8.forms, kamenicky.forms);
}

// What the pass asks of the job around it, counted.
struct PassWatch {
  int gates = 0;
  std::uint64_t bytesRead = 0;  // that the reads handed over, each block once
  int stopAfterGates = 1 << 30;  // the stop comes with this gate
  JobError error{};
  int osError = 0;
  std::string path;

  StreamHooks hooks() {
    StreamHooks h;
    h.context = this;
    h.gate = [](void* c) { ++static_cast<PassWatch*>(c)->gates; };
    h.stopRequested = [](void* c) {
      auto* w = static_cast<PassWatch*>(c);
      return w->gates >= w->stopAfterGates;
    };
    h.blockRead = [](void* c, const std::uint8_t*, std::size_t n) {
      static_cast<PassWatch*>(c)->bytesRead += n;
    };
    h.error = [](void* c, JobError code, int osError, const char* path) {
      auto* w = static_cast<PassWatch*>(c);
      w->error = code;
      w->osError = osError;
      w->path = path;
    };
    return h;
  }
};

// A detection pass over a file of its own, watched.
class DetectPass : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared: `name` needs `dir`, and `hooks` takes
  // the address of `watch`. The random suffix keeps test runs that overlap out of each other's
  // folder.
  DetectPass()
      : dir((std::filesystem::temp_directory_path() /
             ("halvic-detect-pass-" + std::to_string(std::random_device{}())))
                .string()),
        name(dir + "/text.txt"),
        buffer(std::make_unique<std::uint8_t[]>(kBlockSize)),
        hooks(watch.hooks()) {
    std::filesystem::create_directories(dir);
  }
  ~DetectPass() override { std::filesystem::remove_all(dir); }
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before a test opens it; binary mode keeps line ends as given.
  void write(const std::string& text) { std::ofstream(name, std::ios::binary) << text; }

  const std::string dir;
  const std::string name;
  Detector detector;
  const std::unique_ptr<std::uint8_t[]> buffer;
  PassWatch watch;
  const StreamHooks hooks;
};

TEST_F(DetectPass, ReadsTheWholeFileFromWhereItStandsWithAGateBeforeEachRead) {
  // Two blocks and a bit; the one place that is not UTF-8 past the second block's end.
  const std::string head(2 * kBlockSize + 5, 'a');
  // "ř\n" takes three bytes in UTF-8, so the PC - Latin 2 line starts at head.size() + 3, the
  // offset expected for `mixedFrom` below.
  write(head + "ř\n" + sample::encoded("Příliš žluťoučký kůň\n", kPcLatin2));

  files::File in = files::openForReading(name.c_str());
  ASSERT_NE(in, files::kNoFile);
  ASSERT_EQ(detectStream(in, detector, buffer.get(), &hooks, name.c_str()), StepResult::Done);
  EXPECT_EQ(watch.gates, 4);  // three blocks, then the end
  Detection d = detectResult(detector);
  EXPECT_EQ(d.kind, TextKind::Mixed);
  EXPECT_EQ(d.encoding, kPcLatin2);
  EXPECT_EQ(d.mixedFrom, head.size() + 3);

  // From a later place: the pass starts over with what it reads.
  ASSERT_TRUE(files::seekFile(in, head.size() + 3));
  // Only the PC - Latin 2 line is left to read, so a trace of the first pass in the detector would
  // show as Mixed here. The pass also runs without hooks.
  ASSERT_EQ(detectStream(in, detector, buffer.get(), nullptr, name.c_str()), StepResult::Done);
  d = detectResult(detector);
  EXPECT_EQ(d.kind, TextKind::SingleByte);
  EXPECT_EQ(d.encoding, kPcLatin2);

  // A stop is seen after a read.
  ASSERT_TRUE(files::seekFile(in, 0));
  // The first pass left the count at 4, which would already meet the new limit at the first read;
  // from 0, the first read goes through and the second gate brings the stop.
  watch.gates = 0;
  watch.stopAfterGates = 2;
  EXPECT_EQ(detectStream(in, detector, buffer.get(), &hooks, name.c_str()), StepResult::Stopped);
  EXPECT_EQ(watch.gates, 2);
  files::closeFile(in);

#ifndef _WIN32
  // A read that fails names the file.
  watch.stopAfterGates = 1 << 30;
  in = ::open(dir.c_str(), O_RDONLY | O_CLOEXEC);
  // POSIX lets a directory be opened read-only, but reading from it fails with EISDIR, which gives
  // a read error without a damaged file.
  ASSERT_GE(in, 0);
  EXPECT_EQ(detectStream(in, detector, buffer.get(), &hooks, dir.c_str()), StepResult::Failed);
  EXPECT_EQ(watch.error, JobError::ReadFailed);
  EXPECT_EQ(watch.osError, EISDIR);
  EXPECT_EQ(watch.path, dir);
  ::close(in);
#endif
}

TEST_F(DetectPass, AndRewindLeavesTheInputWhereTheConversionStartsOrNamesWhyItCannot) {
  const std::string text = "hlava " + sample::encoded("Příliš žluťoučký kůň\n", kKamenicky);
  write(text);

  files::File in = files::openForReading(name.c_str());
  ASSERT_NE(in, files::kNoFile);
  // "hlava " is six bytes, so the pass starts right at the Kamenický text, and 6 is also the place
  // to return to.
  ASSERT_TRUE(files::seekFile(in, 6));
  ASSERT_EQ(detectAndRewind(in, 6, detector, buffer.get(), &hooks, name.c_str()),
            StepResult::Done);
  EXPECT_EQ(watch.gates, 3);  // one read, the end, then the seek back
  EXPECT_EQ(detectResult(detector).encoding, kKamenicky);
  std::uint8_t next[4] = {};
  // Four bytes read from the handle show where it stands: at offset 6, neither at the file's start
  // nor at the end that detection reached.
  ASSERT_EQ(files::readFile(in, next, sizeof next), 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(next), 4), text.substr(6, 4));
  files::closeFile(in);

#ifndef _WIN32
  // Standard input from a pipe has been read once it is detected: that is a failed read.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // The short text fits in the pipe's buffer, so it can be written before anyone reads. The write
  // end is then closed, as detection would otherwise wait for more instead of seeing the end.
  ASSERT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(ends[1]);
  EXPECT_EQ(detectAndRewind(ends[0], 0, detector, buffer.get(), &hooks, "-"), StepResult::Failed);
  EXPECT_EQ(watch.error, JobError::ReadFailed);
  // ESPIPE comes from the seek back, which a pipe cannot do; the reads before it succeeded.
  EXPECT_EQ(watch.osError, ESPIPE);
  EXPECT_EQ(watch.path, "-");
  ::close(ends[0]);
#endif
}

// The reading of a file in a job that detects each file, up to its conversion into UTF-8.
class ReadingPass : public DetectPass {
 protected:
  ReadingPass() : output(std::make_unique<std::uint8_t[]>(kOutputRoom)) {
    buildCodeTables(tables);
    conversion.to = kUtf8;
    context = StreamContext{buffer.get(), &conversion, &hooks, name.c_str(), outName.c_str(),
                            output.get()};
    context.reading = &reading;
  }
  std::string converted() const {
    std::ifstream in(outName, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::uint64_t position(files::File in) const {
    std::uint64_t at = UINT64_MAX;
    EXPECT_TRUE(files::filePosition(in, at));
    return at;
  }

  const std::string outName = dir + "/out.txt";
  CodeTables tables;
  Conversion conversion;
  Encoding builtFrom = kAutoDetect;
  ReadingAsRead reading{&detector, &tables, &conversion, &builtFrom, false};
  const std::unique_ptr<std::uint8_t[]> output;
  StreamContext context;
};

// A file shorter than a block is read once: whole, detected so, and converted from that block,
// the conversion's one read the end's.
TEST_F(ReadingPass, AFileShorterThanABlockIsReadOnce) {
  const std::string letter = "Příliš žluťoučký kůň úpěl ďábelské ódy.\nDěkuji, Jiří Šťastný\n";
  const std::string text = sample::encoded(letter, kPcLatin2);
  write(text);
  files::File in = files::openForReading(name.c_str());
  ASSERT_NE(in, files::kNoFile);
  ASSERT_EQ(chooseReading(reading, in, context, name.c_str()), StepResult::Done);
  EXPECT_EQ(reading.chosen.kind, TextKind::SingleByte);
  EXPECT_EQ(reading.chosen.encoding, kPcLatin2);
  EXPECT_EQ(context.preread, text.size());
  EXPECT_EQ(position(in), text.size());  // not put back
  const files::File out = files::createForWriting(outName.c_str());
  ASSERT_NE(out, files::kNoFile);
  EXPECT_EQ(convertStream(in, out, context), StepResult::Done);
  files::closeFile(out);
  EXPECT_EQ(converted(), letter);
  EXPECT_EQ(watch.bytesRead, text.size());
  EXPECT_FALSE(contradiction(reading, in, 0, buffer.get(), &hooks));
  files::closeFile(in);
}

// A file that grows after it was read whole gets the answer of one that grew after its detection
// pass: the new bytes converted as found, and the whole file's answer told. One that turned out
// to hold a block after all (its size looked up before it grew) is detected in a pass of its own.
TEST_F(ReadingPass, AFileThatGrowsPastWhatWasReadIsReadAsBefore) {
  files::File in = files::kNoFile;
  files::File out = files::kNoFile;
#ifndef _WIN32  // where a file being read may be written to (Windows shares it only for reading)
  const std::string ascii = "Dobry den, jak se mate?\n";
  const std::string letter = "Vážená paní Nováková, děkuji Vám za dopis. Žluťoučký kůň.\n";
  write(ascii);
  in = files::openForReading(name.c_str());
  ASSERT_NE(in, files::kNoFile);
  ASSERT_EQ(chooseReading(reading, in, context, name.c_str()), StepResult::Done);
  EXPECT_EQ(reading.chosen.kind, TextKind::Ascii);
  std::ofstream(name, std::ios::app | std::ios::binary) << sample::encoded(letter, kWindows1250);
  out = files::createForWriting(outName.c_str());
  ASSERT_NE(out, files::kNoFile);
  EXPECT_EQ(convertStream(in, out, context), StepResult::Done);
  files::closeFile(out);
  EXPECT_EQ(converted(), ascii + letter);
  const auto told = contradiction(reading, in, 0, buffer.get(), &hooks);
  ASSERT_TRUE(told);
  EXPECT_EQ(told->readAs.kind, TextKind::Ascii);
  EXPECT_EQ(told->bytes, ascii.size());
  EXPECT_EQ(told->whole.kind, TextKind::SingleByte);
  files::closeFile(in);
#endif

  const std::string unit = sample::encoded(sample::kCzechText, kPcLatin2);
  std::string dos, expected;
  while (dos.size() < kBlockSize + 300'000) {
    dos += unit;
    expected += sample::kCzechText;
  }
  write(dos);
  in = files::openForReading(name.c_str());
  ASSERT_NE(in, files::kNoFile);
  context.inputSize = 1000;
  watch.gates = 0;
  ASSERT_EQ(chooseReading(reading, in, context, name.c_str()), StepResult::Done);
  EXPECT_EQ(watch.gates, 6);  // a block read and the seek back, the pass's three reads, its seek
  EXPECT_EQ(context.preread, 0u);
  EXPECT_EQ(position(in), 0u);
  EXPECT_EQ(reading.foundBy, dos.size());
  EXPECT_EQ(reading.chosen.encoding, kPcLatin2);
  out = files::createForWriting(outName.c_str());
  ASSERT_NE(out, files::kNoFile);
  EXPECT_EQ(convertStream(in, out, context), StepResult::Done);
  files::closeFile(out);
  EXPECT_TRUE(converted() == expected);
  files::closeFile(in);
}

}  // namespace
}  // namespace halvic
