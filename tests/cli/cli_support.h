// What the tests of halvic-cli share: the built program spawned with its arguments, in a
// directory of its own (the terminal to watch it on is terminal.h).

#pragma once

#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/encodings.h"
#include "engine/translation.h"
#include "tests/file_bytes.h"
#include "tests/proc_state.h"

extern char** environ;

namespace halvic::cli_test {

namespace fs = std::filesystem;


// "Příliš žluťoučký kůň úpěl ďábelské ódy" in the two code pages, byte for byte.
inline const std::string kSample852 =
    "P\xFD\xA1li\xE7 \xA7lu\x9Cou\x9Fk\xEC k\x85\xE5 \xA3p\xD8l \xD4\xA0" "belsk\x82 \xA2" "dy\n";
inline const std::string kSample1250 =
    "P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2 \xFAp\xECl \xEF\xE1" "belsk\xE9 \xF3" "dy\n";

inline std::string readFile(const fs::path& path) { return halvic::testing::fileBytes(path); }

inline void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string allBytes() {
  std::string s;
  for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

// What the engine makes of `input` for the pair: the reference the program must match.
inline std::string translated(const std::string& input, Encoding from, Encoding to) {
  CodeTables tables{};
  buildCodeTables(tables);
  TranslationMap map{};
  ByteTable bytes{};
  buildTranslationMap(tables, from, to, map, bytes);
  std::string out = input;
  for (char& c : out) c = static_cast<char>(bytes[static_cast<unsigned char>(c)]);
  return out;
}

// A longer Czech text than one block holds, so that block edges are crossed.
inline std::string bigSample852(std::size_t size) {
  std::string s = kSample852;
  while (s.size() < size) s += s;  // the sample over and over, doubled at each step
  s.resize(size);
  return s;
}

// halvic-cli runs in the Czech locale unless a test names another, so that its texts are the
// window's own; the locale comes from the build's own folder of locales (make_locales.sh) when
// the machine has it there, else from the machine.
inline constexpr const char* kCzech = "cs_CZ.UTF-8";

inline bool localeExists(const char* name) {
  const locale_t locale = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
  if (locale) freelocale(locale);
  return locale != static_cast<locale_t>(0);
}

// The OS's reason for `error` in the words of `locale`, as the program prints it there.
inline std::string reason(int error, const char* locale = kCzech) {
  const locale_t l = newlocale(LC_ALL_MASK, locale, static_cast<locale_t>(0));
  if (!l) return std::string("(no locale ") + locale + ")";
  std::string text = strerror_l(error, l);
  freelocale(l);
  return text;
}

// The program, its catalogues and the test's locales copied where any user can reach them, for a
// run as another user: the build tree may lie in a private folder (a clone in root's home or in
// a 0700 temporary one). The copy keeps the program's own layout, so that it finds its
// catalogues beside it. Made once a test process, removed at its exit; empty when it cannot be
// made, with the reason in `why`.
struct ReachableCopy {
  std::string program;
  std::string locales;  // for LOCPATH, or empty
  std::string why;
  fs::path root;
  ~ReachableCopy() {
    std::error_code ignored;
    if (!root.empty()) fs::remove_all(root, ignored);
  }
};

inline const ReachableCopy& reachableCopy() {
  static const ReachableCopy copy = [] {
    ReachableCopy c;
    char pattern[] = "/tmp/halvic-cli-copy-XXXXXX";
    if (!mkdtemp(pattern)) {
      c.why = std::string("no folder in /tmp: ") + std::strerror(errno);
      return c;
    }
    c.root = pattern;
    std::error_code error;
    const fs::path program = fs::path(HALVIC_CLI);
    const fs::path fromBin = fs::path(HALVIC_BUILD_LOCALEDIR).lexically_relative(program.parent_path());
    // As deep below the root as the catalogues lie above the program.
    fs::path bin = c.root;
    for (const auto& part : fromBin)
      if (part == "..") bin /= "d";
    const fs::path locale = (bin / fromBin).lexically_normal();
    fs::create_directories(bin, error);
    if (!error) fs::copy_file(program, bin / program.filename(), error);
    if (!error) fs::create_directories(locale.parent_path(), error);
    if (!error) fs::copy(HALVIC_BUILD_LOCALEDIR, locale, fs::copy_options::recursive, error);
    if (!error && fs::exists(HALVIC_TEST_LOCALES))
      fs::copy(HALVIC_TEST_LOCALES, c.root / "locales", fs::copy_options::recursive, error);
    if (error) {
      c.why = "cannot copy the program for another user: " + error.message();
      return c;
    }
    // Every folder on the way readable and searchable by all.
    for (const auto& e : fs::recursive_directory_iterator(c.root))
      if (e.is_directory()) fs::permissions(e.path(), fs::perms(0755), error);
    fs::permissions(c.root, fs::perms(0755), error);
    c.program = (bin / program.filename()).string();
    if (fs::exists(c.root / "locales")) c.locales = (c.root / "locales").string();
    return c;
  }();
  return copy;
}

struct Result {
  int status = -1;  // exit status, -1 when a signal killed the program
  int signal = 0;   // the signal that killed it
  std::string out;
  std::string err;
};

// One run of the program. By default standard input is `input` through a pipe and standard
// output and error are captured; a descriptor given here is used as it is instead.
class Program {
 public:
  explicit Program(std::vector<std::string> args) : args_(std::move(args)) {}
  Program& input(std::string bytes) {
    input_ = std::move(bytes);
    return *this;
  }
  Program& stdinFd(int fd) { stdinFd_ = fd; return *this; }
  Program& stdoutFd(int fd) { stdoutFd_ = fd; return *this; }
  Program& stderrFd(int fd) { stderrFd_ = fd; return *this; }
  Program& closedStdout() { closedStdout_ = true; return *this; }
  Program& closedStdin() { closedStdin_ = true; return *this; }
  // Caps the size of any file the program writes, so that a fault that writes without end
  // ends the run at once (SIGXFSZ) instead of filling the disk.
  Program& fileSizeLimit(rlim_t bytes) { fileSizeLimit_ = bytes; return *this; }
  // Runs the program as another user, through setpriv: for root, permissions hold only so.
  // The copy of reachableCopy() runs, which the test must have checked is there.
  Program& asUser(uid_t user, gid_t group) {
    const std::string u = std::to_string(user), g = std::to_string(group);
    launcher_ = {kSetpriv, "--reuid=" + u, "--regid=" + g, "--clear-groups", "--"};
    program_ = reachableCopy().program;
    if (!reachableCopy().locales.empty())
      environment_.push_back("LOCPATH=" + reachableCopy().locales);
    return *this;
  }
  static constexpr const char* kSetpriv = "/usr/bin/setpriv";
  // The locale variables in place of LC_ALL=cs_CZ.UTF-8 (none: the C locale).
  Program& locale(std::vector<std::string> variables) {
    locale_ = std::move(variables);
    return *this;
  }
  // Caps the program's address space (ulimit -v, in KiB), through the shell.
  Program& addressSpaceLimit(unsigned long kib) {
    launcher_ = {"/bin/sh", "-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\""};
    return *this;
  }
  // A stop's grace of a hundredth of a second, for a test that waits it out.
  Program& shortStopGrace() {
    environment_.push_back("HALVIC_STOP_GRACE_MS=10");
    return *this;
  }

  void start() {
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (closedStdin_) {
      posix_spawn_file_actions_addclose(&actions, 0);
    } else if (stdinFd_ < 0) {
      ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
      posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    } else {
      posix_spawn_file_actions_adddup2(&actions, stdinFd_, 0);
    }
    if (closedStdout_) {
      posix_spawn_file_actions_addclose(&actions, 1);
    } else if (stdoutFd_ < 0) {
      ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
      posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    } else {
      posix_spawn_file_actions_adddup2(&actions, stdoutFd_, 1);
    }
    if (stderrFd_ < 0) {
      ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
      posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    } else {
      posix_spawn_file_actions_adddup2(&actions, stderrFd_, 2);
    }
    std::vector<std::string> all = launcher_;
    all.push_back(program_);
    all.insert(all.end(), args_.begin(), args_.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The locale the test asks for, whatever the machine's.
    std::vector<std::string> env = locale_;
    env.insert(env.end(), environment_.begin(), environment_.end());
    // The test's own variables over the process's.
    const auto given = [this](const char* variable) {
      const char* end = std::strchr(variable, '=');
      const std::size_t n = end ? static_cast<std::size_t>(end - variable) + 1 : 0;
      for (const std::string& v : environment_)
        if (n && v.compare(0, n, variable, n) == 0) return true;
      return false;
    };
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "LC_", 3) != 0 && std::strncmp(*e, "LANG", 4) != 0 && !given(*e))
        env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The file size limit is the whole test's while it spawns: one spawn at a time.
    static std::mutex spawning;
    const std::lock_guard spawn(spawning);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    if (fileSizeLimit_) {
      rlimit capped = saved;
      capped.rlim_cur = *fileSizeLimit_;
      setrlimit(RLIMIT_FSIZE, &capped);
    }
    // The test ignores SIGPIPE, for a program that exits before it read its input; the
    // program itself starts with every signal as a shell would give it.
    std::signal(SIGPIPE, SIG_IGN);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigfillset(&defaults);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const int spawned =
        posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    if (fileSizeLimit_) setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_EQ(spawned, 0);
    posix_spawn_file_actions_destroy(&actions);
    if (in[0] >= 0) {
      close(in[0]);
      writer_ = std::thread([fd = in[1], bytes = input_] {
        std::size_t done = 0;
        while (done < bytes.size()) {
          const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
          if (n <= 0) break;
          done += static_cast<std::size_t>(n);
        }
        close(fd);
      });
    }
    if (out[1] >= 0) close(out[1]);
    if (err[1] >= 0) close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
  }

  void signal(int number) { kill(pid_, number); }

  // Waits until the program has taken signal `number`: its handler, having noted the stop, gives
  // the signal back its default action, so /proc no longer shows the program catching it. False
  // after `limit`.
  bool tookSignal(int number, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const std::string status = "/proc/" + std::to_string(pid_) + "/status";
    const unsigned long long bit = 1ull << (number - 1);
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      std::ifstream in(status);
      for (std::string line; std::getline(in, line);)
        if (line.starts_with("SigCgt:") && (std::stoull(line.substr(7), nullptr, 16) & bit) == 0)
          return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  // Waits until the program holds `file` open and sleeps, having nothing to do but wait for
  // something; false after `limit`.
  bool sleepsHolding(const fs::path& file,
                     std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const fs::path self = "/proc/" + std::to_string(pid_);
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (halvic::testing::holdsOpen(self, file) && halvic::testing::stateOf(self) == 'S')
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  // True when the program ends within `limit`; otherwise it is killed, and false.
  bool endsWithin(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == pid_)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(pid_, SIGKILL);
    return false;
  }

  // Reads standard output until `count` bytes have come, before the program has ended.
  std::string readOutput(std::size_t count) {
    std::string got;
    char chunk[4096];
    while (got.size() < count) {
      const ssize_t n = read(outFd_, chunk, std::min(sizeof chunk, count - got.size()));
      if (n <= 0) break;
      got.append(chunk, static_cast<std::size_t>(n));
    }
    early_ += got;
    return got;
  }

  Result finish() {
    Result result;
    result.out = early_;
    std::vector<pollfd> fds;
    if (outFd_ >= 0) fds.push_back({outFd_, POLLIN, 0});
    if (errFd_ >= 0) fds.push_back({errFd_, POLLIN, 0});
    while (!fds.empty()) {
      poll(fds.data(), fds.size(), -1);
      for (std::size_t i = 0; i < fds.size();) {
        if (fds[i].revents == 0) {
          ++i;
          continue;
        }
        char chunk[65536];
        const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
        if (n > 0) {
          (fds[i].fd == outFd_ ? result.out : result.err).append(chunk, static_cast<std::size_t>(n));
          ++i;
        } else {
          close(fds[i].fd);
          fds.erase(fds.begin() + static_cast<long>(i));
        }
      }
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    if (writer_.joinable()) writer_.join();
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
  }

  Result run() {
    start();
    return finish();
  }

 private:
  std::vector<std::string> args_;
  std::vector<std::string> launcher_;
  std::string program_ = HALVIC_CLI;
  std::vector<std::string> locale_{std::string("LC_ALL=") + kCzech};
  std::vector<std::string> environment_;
  std::string input_;
  std::string early_;
  std::optional<rlim_t> fileSizeLimit_;
  int stdinFd_ = -1, stdoutFd_ = -1, stderrFd_ = -1;
  bool closedStdout_ = false, closedStdin_ = false;
  int outFd_ = -1, errFd_ = -1;
  pid_t pid_ = -1;
  std::thread writer_;
};

// Runs the programs at once, each from a thread of its own, and gives their results in their
// order: for a test of many runs that share nothing.
inline std::vector<Result> runAtOnce(std::vector<Program>& programs) {
  std::vector<Result> results(programs.size());
  std::vector<std::thread> runs;
  for (std::size_t i = 0; i < programs.size(); ++i)
    runs.emplace_back([&programs, &results, i] { results[i] = programs[i].run(); });
  for (std::thread& run : runs) run.join();
  return results;
}

// A FIFO at `path` with the test as its reader, so that a program can open it for writing;
// -1 when it cannot be made.
inline int fifoReader(const std::string& path) {
  if (mkfifo(path.c_str(), 0600) != 0) return -1;
  return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// Waits until the reader has something to read, as a sign that the writer is under way.
inline bool waitForData(int reader) {
  pollfd p{reader, POLLIN, 0};
  return poll(&p, 1, 10'000) > 0;
}

// Reads the FIFO up to its end, when the writer closes it, appending to `got`; closes it.
inline void readToEnd(int reader, std::string& got) {
  fcntl(reader, F_SETFL, 0);
  char chunk[65536];
  ssize_t n;
  while ((n = read(reader, chunk, sizeof chunk)) > 0) got.append(chunk, static_cast<std::size_t>(n));
  close(reader);
}

inline Result runCli(std::vector<std::string> args, std::string input = "") {
  return Program(std::move(args)).input(std::move(input)).run();
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/halvic-cli-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

// A small tree under src/: files at the top and two levels down, some that *.txt leaves out.
class CliWalkTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    fs::create_directories(path("src/a/b"));
    writeFile(path("src/top.txt"), kSample852);
    writeFile(path("src/top.dat"), kSample852);
    writeFile(path("src/a/one.TXT"), kSample852 + kSample852);
    writeFile(path("src/a/b/two.txt"), "");
    writeFile(path("src/a/b/skip.html"), kSample852);
  }
};

}  // namespace halvic::cli_test
