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
#endif

#include "jobs/converter.h"

namespace halvic::testing {

struct Note {
  std::uint32_t message;
  std::uint64_t wParam;
  std::int64_t lParam;
};

// Stands in for the window. The hooks run on the worker thread, inside the call they name.
class Recorder {
 public:
  JobWindow window() {
    JobWindow w;
    w.context = this;
    w.post = [](void* c, std::uint32_t m, std::uint64_t wp, std::int64_t lp) {
      static_cast<Recorder*>(c)->posted({m, wp, lp});
    };
    w.showCurrentFile = [](void* c, const char* path) {
      auto* self = static_cast<Recorder*>(c);
      {
        std::lock_guard lock(self->mutex_);
        self->shown_.push_back(path);
      }
      if (self->onShow) self->onShow(path);
    };
    w.resetProgress = [](void* c) {
      auto* self = static_cast<Recorder*>(c);
      std::lock_guard lock(self->mutex_);
      ++self->resets_;
    };
    w.fileDetected = [](void* c, const char* path, const Detection& detection) {
      auto* self = static_cast<Recorder*>(c);
      {
        std::lock_guard lock(self->mutex_);
        self->detected_.emplace_back(path, detection);
      }
      if (self->onDetected) self->onDetected(path);
    };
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
  // The closing notifications only: MSG_JOB_DONE and MSG_JOB_ERROR, in order.
  std::vector<Note> closing() {
    std::vector<Note> result;
    for (const Note& n : notes())
      if (n.message != MSG_JOB_PROGRESS) result.push_back(n);
    return result;
  }
  std::vector<std::uint64_t> progress() {
    std::vector<std::uint64_t> result;
    for (const Note& n : notes())
      if (n.message == MSG_JOB_PROGRESS) result.push_back(n.wParam);
    return result;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    notes_.clear();
    shown_.clear();
    detected_.clear();
    resets_ = 0;
  }
  // Waits (bounded) until `count` notes have been posted.
  bool waitForNotes(std::size_t count, int milliseconds = 10000) {
    std::unique_lock lock(mutex_);
    return posted_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                            [&] { return notes_.size() >= count; });
  }

 private:
  void posted(const Note& note) {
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

inline bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

// Text with the eight letters that differ between Windows 1250 and ISO 8859-2, and a line end.
inline const std::string kCp1250Sample = "\x8A\x8D\x8E\x9A\x9D\x9E\xBC\xBE plain\r\n";
inline const std::string kIsoSample = "\xA9\xAB\xAE\xB9\xBB\xBE\xA5\xB5 plain\r\n";

// Random bytes of every value, converted the way the engine converts them.
inline std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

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
      if (note.message == MSG_JOB_PROGRESS && note.wParam == percent) converter.pause();
    };
    converter.setInputPath(input);
    converter.setOutputPath(output);
    ASSERT_TRUE(converter.start(JobMode::SingleFile));
    ASSERT_TRUE(recorder.waitForNotes(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  // The one closing notification of a job that ended with an error: its code (-1 for none).
  JobError soleError() {
    const auto closing = recorder.closing();
    if (closing.size() != 1 || closing[0].message != MSG_JOB_ERROR) return JobError{-1};
    return static_cast<JobError>(closing[0].wParam);
  }
  bool soleDone() {
    const auto closing = recorder.closing();
    return closing.size() == 1 && closing[0].message == MSG_JOB_DONE;
  }

  // Keeps in errorPathAtPost what the channel names for the job's error as the error is
  // posted: a receiver that has the post must find the path already there.
  void watchErrorPath() {
    recorder.onPost = [this](const Note& note) {
      if (note.message == MSG_JOB_ERROR) errorPathAtPost = converter.channel().errorPath();
    };
  }

  std::string root;
  Recorder recorder;
  Converter converter;
  std::string errorPathAtPost;  // written on the worker, read once it has ended
};

}  // namespace halvic::testing
