#pragma once
// What the job tests share: a temporary directory of their own, a window that records every
// notification, and small file helpers.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <stdlib.h>
#ifdef _WIN32
#include <process.h>
#include <algorithm>
#else
#include "tests/proc_state.h"
#endif

#include "jobs/converter.h"

namespace halvic::testing {

// Each event as the job sent it.
using Note = JobEvent;

// Stands in for the window. The hooks run on the worker thread, inside the call they name.
class Recorder {
 public:
  JobReceiver window() {
    JobReceiver w;
    w.context = this;
    w.receive = [](void* c, JobEvent&& event) {
      auto* self = static_cast<Recorder*>(c);
      switch (event.kind) {
        case JobEvent::CurrentFile: {
          {
            std::lock_guard lock(self->mutex_);
            self->shown_.push_back(event.path);
          }
          if (self->onShow) self->onShow(event.path.c_str());
          return;
        }
        case JobEvent::ResetProgress: {
          std::lock_guard lock(self->mutex_);
          ++self->resets_;
          return;
        }
        case JobEvent::Detected: {
          {
            std::lock_guard lock(self->mutex_);
            self->detected_.emplace_back(event.path, *event.detection);
          }
          if (self->onDetected) self->onDetected(event.path.c_str());
          return;
        }
        case JobEvent::Contradicted: {
          std::lock_guard lock(self->mutex_);
          self->contradicted_.emplace_back(event.path, *event.contradiction);
          return;
        }
        default:
          self->posted(std::move(event));
      }
    };
    // The first walk that finds a job's size has tests of its own (measure_test.cpp).
    w.kinds = kEveryEvent & ~(eventBit(JobEvent::Measuring) | eventBit(JobEvent::Measured));
    return w;
  }

  std::function<void(const Note&)> onPost;
  std::function<void(const char*)> onShow;
  std::function<void(const char*)> onDetected;

  std::vector<Note> notes() {
    std::lock_guard lock(mutex_);
    return notes_;
  }
  std::vector<std::string> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  int resets() {
    std::lock_guard lock(mutex_);
    return resets_;
  }
  // What each file of a job that detects encodings was found to be, in order.
  std::vector<std::pair<std::string, Detection>> detected() {
    std::lock_guard lock(mutex_);
    return detected_;
  }
  // The files read as their first bytes said that turned out otherwise, in order.
  std::vector<std::pair<std::string, Contradiction>> contradicted() {
    std::lock_guard lock(mutex_);
    return contradicted_;
  }
  // The closing events only: Done and Error, in order.
  std::vector<Note> closing() {
    std::vector<Note> result;
    for (const Note& n : notes())
      if (n.kind != JobEvent::Progress) result.push_back(n);
    return result;
  }
  std::vector<std::uint64_t> progress() {
    std::vector<std::uint64_t> result;
    for (const Note& n : notes())
      if (n.kind == JobEvent::Progress) result.push_back(n.percent);
    return result;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    notes_.clear();
    shown_.clear();
    detected_.clear();
    contradicted_.clear();
    resets_ = 0;
  }
  // Waits (bounded) until `count` notes have been posted.
  bool waitForNotes(std::size_t count, int milliseconds = 10000) {
    std::unique_lock lock(mutex_);
    return posted_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                            [&] { return notes_.size() >= count; });
  }

 private:
  void posted(Note&& note) {
    {
      std::lock_guard lock(mutex_);
      notes_.push_back(note);
    }
    posted_.notify_all();
    if (onPost) onPost(note);
  }

  std::mutex mutex_;
  std::condition_variable posted_;
  std::vector<Note> notes_;
  std::vector<std::string> shown_;
  std::vector<std::pair<std::string, Detection>> detected_;
  std::vector<std::pair<std::string, Contradiction>> contradicted_;
  int resets_ = 0;
};

inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// The temporary files of outputs being written in `directory`, by their fixed prefix.
inline std::vector<std::string> temporariesIn(const std::string& directory) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(directory, ec))
    if (entry.path().filename().string().starts_with(files::kTemporaryPrefix))
      found.push_back(entry.path().string());
  return found;
}

inline bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

// Text with the eight letters that differ between Windows 1250 and ISO 8859-2, and a line end.
inline const std::string kCp1250Sample = "\x8A\x8D\x8E\x9A\x9D\x9E\xBC\xBE plain\r\n";
inline const std::string kIsoSample = "\xA9\xAB\xAE\xB9\xBB\xBE\xA5\xB5 plain\r\n";

// Random text of every ASCII byte and every letter's byte in Windows 1250, the jobs' input
// encoding here.
inline std::string randomText(std::size_t size, unsigned seed) {
  std::string alphabet;
  for (int b = 0; b < 0x80; ++b) alphabet += static_cast<char>(b);
  for (const Letter& letter : kLetters) alphabet += static_cast<char>(letter.bytes[kWindows1250]);
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = alphabet[random() % alphabet.size()];
  return bytes;
}

// ASCII and the 45 letters as the engine converts them, by the letters' map: the byte route
// and the letters-only rule agree on them.
inline std::string converted(std::string bytes, Encoding in, Encoding out) {
  CodeTables tables;
  buildCodeTables(tables);
  TranslationMap map;
  ByteTable table;
  buildTranslationMap(tables, in, out, map, table);
  translateBlock(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size(), table);
  return bytes;
}

class JobTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    // Composed with the system's separator, as the walk composes what it shows.
    static int count = 0;
    root = (std::filesystem::temp_directory_path() /
            ("halvic-jobs-" + std::to_string(::_getpid()) + "-" + std::to_string(++count) + "-" +
             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
               .string();
    std::filesystem::create_directories(root);
#else
    char pattern[] = "/tmp/halvic-jobs-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
#endif
    converter.setWindow(recorder.window());
    converter.setInputEncoding(kWindows1250);
    converter.setOutputEncoding(kIsoLatin2);
  }
  void TearDown() override {
    converter.requestStop();
    converter.waitForWorker(10000);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

#ifdef _WIN32
  std::string path(std::string relative) const {
    std::replace(relative.begin(), relative.end(), '/', '\\');
    return root + "\\" + relative;
  }
#else
  std::string path(const std::string& relative) const { return root + "/" + relative; }
#endif
  void makeDir(const std::string& relative) {
    std::filesystem::create_directories(path(relative));
  }
  void makeFile(const std::string& relative, const std::string& bytes = kCp1250Sample) {
    writeBytes(path(relative), bytes);
  }

  // Runs one job to its end; false when it could not start or did not end in time.
  bool run(JobMode mode, const std::string& input, const std::string& output) {
    converter.setInputPath(input);
    converter.setOutputPath(output);
    if (!converter.start(mode)) return false;
    return converter.waitForWorker(20000);
  }

  // Starts a single-file job that the worker itself pauses when it posts `percent`, and waits
  // until it has: after the post the worker must stand still at its gate.
  void startPausedAt(std::uint64_t percent, const std::string& input, const std::string& output) {
    recorder.onPost = [this, percent](const Note& note) {
      if (note.kind == JobEvent::Progress && note.percent == percent) converter.pause();
    };
    converter.setInputPath(input);
    converter.setOutputPath(output);
    ASSERT_TRUE(converter.start(JobMode::SingleFile));
    ASSERT_TRUE(recorder.waitForNotes(1));
#ifdef _WIN32
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
#else
    // Paused from within the post, then asleep at the gate; a worker that passed the gate would
    // go on converting and never sleep.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(converter.channel().paused() && othersAsleep()) &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(converter.channel().paused() && othersAsleep());
#endif
  }

  // The one closing notification of a job that ended with an error: its code (-1 for none).
  JobError soleError() {
    const auto closing = recorder.closing();
    if (closing.size() != 1 || closing[0].kind != JobEvent::Error) return JobError{-1};
    return closing[0].error;
  }
  bool soleDone() {
    const auto closing = recorder.closing();
    return closing.size() == 1 && closing[0].kind == JobEvent::Done;
  }

  // The file or directory the job's one error names; empty without one.
  std::string errorPath() {
    const auto closing = recorder.closing();
    return closing.size() == 1 && closing[0].kind == JobEvent::Error ? closing[0].path : "";
  }

  std::string root;
  Recorder recorder;
  Converter converter;
};

}  // namespace halvic::testing
