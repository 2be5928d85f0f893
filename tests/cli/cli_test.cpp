// halvic-cli as a user meets it: the built program, spawned with its arguments, in a
// directory of its own.

#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#ifdef HALVIC_HAVE_FUSE
#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>
#include <sys/mount.h>

#include <set>
#endif

#include "engine/encodings.h"
#include "engine/translation.h"
#include "engine/unicode.h"
#include "tests/engine/czech_sample.h"

extern char** environ;

namespace halvic {
namespace {

namespace fs = std::filesystem;

// "Příliš žluťoučký kůň úpěl ďábelské ódy" in the two code pages, byte for byte.
const std::string kSample852 =
    "P\xFD\xA1li\xE7 \xA7lu\x9Cou\x9Fk\xEC k\x85\xE5 \xA3p\xD8l \xD4\xA0" "belsk\x82 \xA2" "dy\n";
const std::string kSample1250 =
    "P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2 \xFAp\xECl \xEF\xE1" "belsk\xE9 \xF3" "dy\n";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string allBytes() {
  std::string s;
  for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

// What the engine makes of `input` for the pair: the reference the program must match.
std::string translated(const std::string& input, Encoding from, Encoding to) {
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
std::string bigSample852(std::size_t size) {
  std::string s;
  while (s.size() < size) s += kSample852;
  s.resize(size);
  return s;
}

// halvic-cli runs in the Czech locale unless a test names another, so that its texts are the
// window's own; the locale comes from the build's own folder of locales (make_locales.sh) when
// the machine has it there, else from the machine.
constexpr const char* kCzech = "cs_CZ.UTF-8";

bool localeExists(const char* name) {
  const locale_t locale = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
  if (locale) freelocale(locale);
  return locale != static_cast<locale_t>(0);
}

class LocaleEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (fs::exists(fs::path(HALVIC_TEST_LOCALES) / kCzech))
      setenv("LOCPATH", HALVIC_TEST_LOCALES, 1);
    if (!localeExists(kCzech))
      GTEST_SKIP() << "no " << kCzech << " locale: neither " HALVIC_TEST_LOCALES
                   << " nor the machine has it (localedef and the locales package make it)";
  }
};
::testing::Environment* const kLocales = ::testing::AddGlobalTestEnvironment(new LocaleEnvironment);

// The OS's reason for `error` in the words of `locale`, as the program prints it there.
std::string reason(int error, const char* locale = kCzech) {
  const locale_t l = newlocale(LC_ALL_MASK, locale, static_cast<locale_t>(0));
  if (!l) return std::string("(no locale ") + locale + ")";
  std::string text = strerror_l(error, l);
  freelocale(l);
  return text;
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
  // Caps the size of any file the program writes, so that a fault that writes without end
  // ends the run at once (SIGXFSZ) instead of filling the disk.
  Program& fileSizeLimit(rlim_t bytes) { fileSizeLimit_ = bytes; return *this; }
  // Runs the program as another user, through setpriv: for root, permissions hold only so.
  Program& asUser(uid_t user, gid_t group) {
    const std::string u = std::to_string(user), g = std::to_string(group);
    launcher_ = {kSetpriv, "--reuid=" + u, "--regid=" + g, "--clear-groups", "--"};
    return *this;
  }
  static constexpr const char* kSetpriv = "/usr/bin/setpriv";
  // The locale variables in place of LC_ALL=cs_CZ.UTF-8 (none: the C locale).
  Program& locale(std::vector<std::string> variables) {
    locale_ = std::move(variables);
    return *this;
  }

  void start() {
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd_ < 0) {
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
    all.push_back(HALVIC_CLI);
    all.insert(all.end(), args_.begin(), args_.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The locale the test asks for, whatever the machine's.
    std::vector<std::string> env = locale_;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "LC_", 3) != 0 && std::strncmp(*e, "LANG", 4) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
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

  // True when the program ends within `limit`; otherwise it is killed, and false.
  bool endsWithin(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == pid_)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
  std::vector<std::string> locale_{std::string("LC_ALL=") + kCzech};
  std::string input_;
  std::string early_;
  std::optional<rlim_t> fileSizeLimit_;
  int stdinFd_ = -1, stdoutFd_ = -1, stderrFd_ = -1;
  bool closedStdout_ = false;
  int outFd_ = -1, errFd_ = -1;
  pid_t pid_ = -1;
  std::thread writer_;
};

// A FIFO at `path` with the test as its reader, so that a program can open it for writing;
// -1 when it cannot be made.
int fifoReader(const std::string& path) {
  if (mkfifo(path.c_str(), 0600) != 0) return -1;
  return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// Waits until the reader has something to read, as a sign that the writer is under way.
bool waitForData(int reader) {
  pollfd p{reader, POLLIN, 0};
  return poll(&p, 1, 10'000) > 0;
}

// Reads the FIFO up to its end, when the writer closes it, appending to `got`; closes it.
void readToEnd(int reader, std::string& got) {
  fcntl(reader, F_SETFL, 0);
  char chunk[65536];
  ssize_t n;
  while ((n = read(reader, chunk, sizeof chunk)) > 0) got.append(chunk, static_cast<std::size_t>(n));
  close(reader);
}

Result runCli(std::vector<std::string> args, std::string input = "") {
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

// ---- names ----------------------------------------------------------------------------------

struct NameCase {
  const char* name;
  Encoding encoding;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class EncodingNameTest : public ::testing::TestWithParam<NameCase> {};

// Each name is tried on the side it may stand on, against a partner that differs from it; the
// 256 bytes through the filter show which encoding the name chose.
TEST_P(EncodingNameTest, NamesTheEncoding) {
  const NameCase& c = GetParam();
  const Encoding partner = c.encoding == kPcLatin2 ? kWindows1250 : kPcLatin2;
  const std::string partnerName = partner == kPcLatin2 ? "cp852" : "cp1250";
  Result r;
  std::string expected;
  if (isInputEncoding(c.encoding)) {
    r = runCli({"-f", c.name, "-t", partnerName}, allBytes());
    expected = translated(allBytes(), c.encoding, partner);
  } else {
    r = runCli({"-f", partnerName, "-t", c.name}, allBytes());
    expected = translated(allBytes(), partner, c.encoding);
  }
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    DisplayNamesAndAliases, EncodingNameTest,
    ::testing::Values(NameCase{"Windows 1250", kWindows1250}, NameCase{"windows-1250", kWindows1250},
                      NameCase{"CP1250", kWindows1250}, NameCase{"ISO - Latin 2", kIsoLatin2},
                      NameCase{"iso-8859-2", kIsoLatin2}, NameCase{"Latin2", kIsoLatin2},
                      NameCase{"PC - Latin 2", kPcLatin2}, NameCase{"pc - latin 2", kPcLatin2},
                      NameCase{"cp852", kPcLatin2}, NameCase{"IBM852", kPcLatin2},
                      NameCase{"Macintosh", kMacintosh}, NameCase{"mac-ce", kMacintosh},
                      NameCase{"MacCentralEurope", kMacintosh},
                      NameCase{"Bratři Kameničtí", kKamenicky},
                      NameCase{"BRATŘI KAMENIČTÍ", kKamenicky}, NameCase{"kamenicky", kKamenicky},
                      NameCase{"KEYBCS2", kKamenicky}, NameCase{"ASCII", kAscii},
                      NameCase{"ascii", kAscii}));

TEST(CliInfo, ListShowsEveryDisplayNameAndHelpHasExamples) {
  const Result list = runCli({"--list"});
  EXPECT_EQ(list.status, 0);
  for (const char* name : kEncodingNamesUtf8) EXPECT_NE(list.out.find(name), std::string::npos) << name;
  const Result help = runCli({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Příklady"), std::string::npos);
  EXPECT_NE(help.out.find("halvic-cli -f cp852 -t cp1250"), std::string::npos);
  EXPECT_NE(help.out.find("--tree"), std::string::npos);
}

// Text that cannot reach standard output fails the run, with the reason on standard error;
// a closed output that nothing is written to does not.
TEST_F(CliTest, OutputThatCannotBeWrittenFailsListAndHelp) {
  writeFile(path("in.txt"), kSample852);
  struct Case {
    std::vector<std::string> args;
    bool full;  // standard output /dev/full, else closed
    int status;
    int reason;
  };
  const Case cases[] = {
      {{"--help"}, true, 1, ENOSPC},
      {{"--list"}, true, 1, ENOSPC},
      {{"--help"}, false, 1, EBADF},
      {{"--list"}, false, 1, EBADF},
      {{"-f", "cp852", "-t", "cp1250", path("in.txt"), path("out.txt")}, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.full ? " > /dev/full" : " >&-"));
    Program program(c.args);
    const int full = c.full ? open("/dev/full", O_WRONLY | O_CLOEXEC) : -1;
    if (c.full) {
      ASSERT_GE(full, 0);
      program.stdoutFd(full);
    } else {
      program.closedStdout();
    }
    const Result r = program.run();
    if (full >= 0) close(full);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.reason) {
      EXPECT_NE(r.err.find("Chyba při psaní do souboru! (standardní výstup): " + reason(c.reason)),
                std::string::npos)
          << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
  }
  EXPECT_EQ(readFile(path("out.txt")), kSample1250);
}

// ---- wrong command lines --------------------------------------------------------------------

struct UsageCase {
  std::vector<std::string> args;  // "IN" and "OUT" stand for the test's two files
  const char* message;
};

void PrintTo(const UsageCase& c, std::ostream* os) {
  for (const std::string& a : c.args) *os << a << ' ';
}

class UsageTest : public CliTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageTest, ExitsWithTwoAndTouchesNothing) {
  writeFile(path("in.txt"), kSample852);
  std::vector<std::string> args;
  for (const std::string& a : GetParam().args)
    args.push_back(a == "IN" ? path("in.txt") : a == "OUT" ? path("out.txt") : a);
  const Result r = runCli(args, kSample852);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(readFile(path("in.txt")), kSample852);
  EXPECT_FALSE(fs::exists(path("out.txt")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsageTest,
    ::testing::Values(
        UsageCase{{"-t", "cp1250", "IN", "OUT"}, "chybí vstupní kódování"},
        UsageCase{{"-f", "cp852", "IN", "OUT"}, "chybí výstupní kódování"},
        UsageCase{{"-f", "cp999", "-t", "cp1250", "IN", "OUT"}, "neznámé kódování: cp999"},
        UsageCase{{"-f", "Bratri Kamenicti", "-t", "cp1250", "IN", "OUT"}, "neznámé kódování"},
        UsageCase{{"-f", "ascii", "-t", "cp1250", "IN", "OUT"}, "ASCII může být jen výstupní"},
        UsageCase{{"-f", "cp852", "-t", "IBM852", "IN", "OUT"},
                  "Kódování vstupního a výstupního souboru se shoduje!"},
        UsageCase{{"-f", "cp852", "-t", "cp1250", "IN", "IN"}, "Vstupní a výstupní soubor se shoduje!"},
        UsageCase{{"--dir", "-f", "cp852", "-t", "cp1250", "IN", "IN"},
                  "Vstupní a výstupní soubor se shoduje!"},
        UsageCase{{"-f", "cp852", "-t", "cp1250", "IN"}, "chybí výstupní soubor"},
        UsageCase{{"--dir", "-f", "cp852", "-t", "cp1250", "IN"}, "chybí výstupní adresář"},
        UsageCase{{"--tree", "-f", "cp852", "-t", "cp1250"}, "chybí vstupní a výstupní adresář"},
        UsageCase{{"-f", "cp852", "-t", "cp1250", "IN", "OUT", "extra"}, "nadbytečný argument"},
        UsageCase{{"-f", "cp852", "-t", "cp1250", "-", "OUT"}, "„-“"},
        UsageCase{{"--dir", "--tree", "-f", "cp852", "-t", "cp1250", "IN", "OUT"}, "nelze použít spolu"},
        UsageCase{{"--bogus", "-f", "cp852", "-t", "cp1250", "IN", "OUT"}, "neznámá volba: --bogus"},
        UsageCase{{"-x", "-f", "cp852", "-t", "cp1250", "IN", "OUT"}, "neznámá volba: -x"},
        UsageCase{{"-t", "cp1250", "IN", "OUT", "-f"}, "potřebuje hodnotu"},
        // A known switch given a value is named as written, not taken for an unknown one.
        UsageCase{{"--dir=yes", "-f", "cp852", "-t", "cp1250", "IN", "OUT"},
                  "volba --dir nepřijímá hodnotu"},
        UsageCase{{"--quiet=1", "-f", "cp852", "-t", "cp1250", "IN", "OUT"},
                  "volba --quiet nepřijímá hodnotu"},
        UsageCase{{"-qx", "-f", "cp852", "-t", "cp1250", "IN", "OUT"}, "neznámá volba: -x"},
        // A replacement must be one character that the output can hold.
        UsageCase{{"--replace=€", "-f", "utf-8", "-t", "latin2", "IN", "OUT"},
                  "--replace: znak U+20AC „€“ nelze zapsat v kódování ISO - Latin 2"},
        UsageCase{{"--replace=ab", "-f", "utf-8", "-t", "cp1250", "IN", "OUT"},
                  "--replace: náhradou může být jen jeden znak, ne „ab“"},
        UsageCase{{"--replace=", "-f", "utf-8", "-t", "cp1250", "IN", "OUT"},
                  "--replace: náhradou může být jen jeden znak, ne „“"},
        UsageCase{{"--replace=\xFF", "-f", "utf-8", "-t", "cp1250", "IN", "OUT"},
                  "--replace: náhradou může být jen jeden znak"},
        UsageCase{{"--bom=yes", "-f", "cp852", "-t", "utf-8", "IN", "OUT"},
                  "volba --bom nepřijímá hodnotu"},
        UsageCase{{"-f", "utf-8", "-t", "UTF8", "IN", "OUT"},
                  "Kódování vstupního a výstupního souboru se shoduje!"},
        UsageCase{{"--detect", "-f", "cp852", "IN"}, "--detect nic nepřevádí"},
        UsageCase{{"--detect", "--tree", "IN"}, "--detect nic nepřevádí"},
        UsageCase{{"-f", "cp852", "-t", "auto", "IN", "OUT"},
                  "auto (rozpoznat automaticky) může být jen vstupní kódování"},
        UsageCase{{"-f", "auto", "-t", "Auto", "IN", "OUT"}, "může být jen vstupní"}));

// ---- the filter -----------------------------------------------------------------------------

TEST(CliFilter, ConvertsStandardInputAcrossBlockEdges) {
  // 2.5 blocks of the converter's size, through a pipe that hands them over in small pieces.
  const std::string input = bigSample852(2'500'001);
  const std::string expected = translated(input, kPcLatin2, kWindows1250);
  for (const std::vector<std::string>& paths :
       {std::vector<std::string>{}, {"-"}, {"-", "-"}}) {
    std::vector<std::string> args{"-f", "cp852", "-t", "cp1250"};
    args.insert(args.end(), paths.begin(), paths.end());
    const Result r = runCli(args, input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == expected) << "paths: " << paths.size();
    EXPECT_EQ(r.err, "");
  }
}

TEST(CliFilter, KnownTextToEachSide) {
  EXPECT_EQ(runCli({"-f", "cp852", "-t", "cp1250"}, kSample852).out, kSample1250);
  EXPECT_EQ(runCli({"-f", "cp1250", "-t", "cp852"}, kSample1250).out, kSample852);
  EXPECT_EQ(runCli({"-f", "cp852", "-t", "ascii"}, kSample852).out,
            "Prilis zlutoucky kun upel dabelske ody\n");
  EXPECT_EQ(runCli({"-f", "cp852", "-t", "cp1250"}, "").out, "");
}

// The filter with standard input and output one file holding kSample852, appended to, the
// input read from `from` on.
void filterOnItself(const std::string& file, off_t from, Result& r) {
  writeFile(file, kSample852);
  const int in = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  ASSERT_EQ(lseek(in, from, SEEK_SET), from);
  r = Program({"-f", "cp852", "-t", "cp1250"})
          .stdinFd(in)
          .stdoutFd(out)
          .fileSizeLimit(1 << 20)
          .run();
  close(in);
  close(out);
}

TEST_F(CliTest, FilterRefusesToAppendToTheFileItReads) {
  const std::string file = path("same.txt");
  Result r;
  ASSERT_NO_FATAL_FAILURE(filterOnItself(file, 0, r));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Vstupní a výstupní soubor se shoduje!"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(file), kSample852);
}

// Read to its end, the input has nothing left to read back: the filter goes on.
TEST_F(CliTest, FilterTakesTheFileItReadsOnceNothingOfItIsLeft) {
  const std::string file = path("same.txt");
  Result r;
  ASSERT_NO_FATAL_FAILURE(filterOnItself(file, static_cast<off_t>(kSample852.size()), r));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(file), kSample852);
}

// ---- one file -------------------------------------------------------------------------------

TEST_F(CliTest, ConvertsOneFileQuietlyWhenStderrIsNoTerminal) {
  writeFile(path("in.txt"), kSample852);
  const Result r = runCli({"-f", "PC - Latin 2", "-t", "Windows 1250", path("in.txt"), path("out.txt")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(readFile(path("out.txt")), kSample1250);
  EXPECT_EQ(readFile(path("in.txt")), kSample852);
}

TEST_F(CliTest, OutputThatIsTheInputUnderAnotherNameFailsAndLeavesItIntact) {
  writeFile(path("in.txt"), kSample852);
  fs::create_symlink(path("in.txt"), path("link.txt"));
  fs::create_hard_link(path("in.txt"), path("hard.txt"));
  for (const std::string& other : {path("link.txt"), path("hard.txt"), dir_.string() + "/./in.txt"}) {
    const Result r = runCli({"-f", "cp852", "-t", "cp1250", path("in.txt"), other});
    EXPECT_EQ(r.status, 1) << other;
    EXPECT_NE(r.err.find("Nepodařilo se otevřít výstupní soubor! " + other + ": "), std::string::npos)
        << r.err;
    EXPECT_EQ(readFile(path("in.txt")), kSample852) << other;
  }
}

// The first program writes into a FIFO that the test does not read yet, so it surely holds its
// input open while a second one is told to write over that input.
TEST_F(CliTest, InputOfAnotherRunningJobIsRefusedAsOutput) {
  const std::string input = bigSample852(3'000'000);
  writeFile(path("in.txt"), input);
  writeFile(path("other.txt"), kSample852);
  const int reader = fifoReader(path("out.fifo"));
  ASSERT_GE(reader, 0);
  Program first({"-f", "cp852", "-t", "cp1250", path("in.txt"), path("out.fifo")});
  first.start();
  ASSERT_TRUE(waitForData(reader));

  const Result second = runCli({"-f", "cp852", "-t", "cp1250", path("other.txt"), path("in.txt")});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err, "halvic-cli: Nepodařilo se otevřít výstupní soubor! " + path("in.txt") +
                            ": " + reason(EBUSY) + "\n");
  EXPECT_TRUE(readFile(path("in.txt")) == input);

  std::string got;
  readToEnd(reader, got);
  const Result r = first.finish();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(got == translated(input, kPcLatin2, kWindows1250));
}

TEST_F(CliTest, MissingInputNamesThePathAndTheReason) {
  const Result r = runCli({"-f", "cp852", "-t", "cp1250", path("none.txt"), path("out.txt")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "halvic-cli: Nepodařilo se otevřít vstupní soubor! " + path("none.txt") +
                       ": " + reason(ENOENT) + "\n");
  EXPECT_FALSE(fs::exists(path("out.txt")));
}

TEST_F(CliTest, InputWithoutSizeIsReportedWithItsPath) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  // A writer keeps the FIFO open, so the program's open for reading does not wait.
  const int writer = open(path("fifo").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const Result r = runCli({"-f", "cp852", "-t", "cp1250", path("fifo"), path("out.txt")});
  close(writer);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Nepodařilo se získat velikost souboru! " + path("fifo")), std::string::npos)
      << r.err;
}

#ifdef HALVIC_HAVE_FUSE
// A file system, served by this test process, that takes every write and reports its error only
// when the file is closed, as a network file system or one over quota may.
class LateFailingFileSystem {
 public:
  explicit LateFailingFileSystem(const std::string& mountPoint) : mountPoint_(mountPoint) {
    fuse_operations ops{};
    ops.getattr = [](const char* p, struct stat* st, fuse_file_info*) {
      std::memset(st, 0, sizeof *st);
      if (std::strcmp(p, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
      }
      if (self()->files_.count(p) == 0) return -ENOENT;
      st->st_mode = S_IFREG | 0644;
      st->st_nlink = 1;
      return 0;
    };
    ops.create = [](const char* p, mode_t, fuse_file_info*) {
      self()->files_.insert(p);
      return 0;
    };
    ops.write = [](const char*, const char*, std::size_t n, off_t, fuse_file_info*) {
      return static_cast<int>(n);
    };
    ops.flush = [](const char*, fuse_file_info*) { return -EDQUOT; };
    char name[] = "halvic-test";
    char* argv[] = {name, nullptr};
    fuse_args args = FUSE_ARGS_INIT(1, argv);
    fs::create_directory(mountPoint_);
    // Mounted directly, which only root may, so that it can be unmounted the same way.
    if (::geteuid() != 0) return;
    fuse_ = fuse_new(&args, &ops, sizeof ops, this);
    fuse_opt_free_args(&args);  // fuse_new may have added to them
    if (fuse_ == nullptr) return;
    if (fuse_mount(fuse_, mountPoint_.c_str()) != 0) return;
    mounted_ = true;
    loop_ = std::thread([this] { fuse_loop(fuse_); });
  }
  ~LateFailingFileSystem() {
    if (mounted_) {
      // Once the file system is gone, the loop finds its device closed by the kernel and
      // ends; only then is the device closed here, where nothing reads it any more.
      ::umount2(mountPoint_.c_str(), MNT_DETACH);
      loop_.join();
      fuse_unmount(fuse_);
    }
    if (fuse_ != nullptr) fuse_destroy(fuse_);
  }
  bool mounted() const { return mounted_; }

 private:
  static LateFailingFileSystem* self() {
    return static_cast<LateFailingFileSystem*>(fuse_get_context()->private_data);
  }

  std::string mountPoint_;
  fuse* fuse_ = nullptr;
  bool mounted_ = false;
  std::thread loop_;
  std::set<std::string> files_;  // touched by the loop only
};

TEST_F(CliTest, WriteErrorReportedOnlyAtTheCloseIsAFailure) {
  LateFailingFileSystem late(path("mnt"));
  if (!late.mounted()) GTEST_SKIP() << "no file system in user space here (needs root and /dev/fuse)";
  writeFile(path("in.txt"), kSample852);
  const Result r = runCli({"-f", "cp852", "-t", "cp1250", path("in.txt"), path("mnt/out.txt")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "halvic-cli: Chyba při psaní do souboru! " + path("mnt/out.txt") +
                       ": " + reason(EDQUOT) + "\n");
}
#endif

// The file-size limit makes the write fail, not the program die of SIGXFSZ: a job and the
// filter both write up to the limit, say so with text 35 and exit with 1.
TEST_F(CliTest, FileSizeLimitIsAWriteErrorInAJobAndInTheFilter) {
  const std::string input = bigSample852(3'000'000);
  writeFile(path("big.txt"), input);
  constexpr rlim_t kLimit = 1 << 20;
  for (const bool filter : {false, true}) {
    SCOPED_TRACE(filter ? "filter" : "job");
    const std::string output = path(filter ? "filtered.txt" : "converted.txt");
    std::vector<std::string> args{"-f", "cp852", "-t", "cp1250"};
    if (!filter) args.insert(args.end(), {path("big.txt"), output});
    Program program(args);
    int in = -1, out = -1;
    if (filter) {
      in = open(path("big.txt").c_str(), O_RDONLY | O_CLOEXEC);
      out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ASSERT_GE(in, 0);
      ASSERT_GE(out, 0);
      program.stdinFd(in).stdoutFd(out);
    }
    const Result r = program.fileSizeLimit(kLimit).run();
    if (filter) {
      close(in);
      close(out);
    }
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Chyba při psaní do souboru!"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(reason(EFBIG)), std::string::npos) << r.err;
    EXPECT_TRUE(readFile(output) == translated(input.substr(0, kLimit), kPcLatin2, kWindows1250));
  }
}

// ---- directories ----------------------------------------------------------------------------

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

TEST_F(CliWalkTest, TreeMirrorsMatchingFiles) {
  const Result r =
      runCli({"--tree", "-f", "cp852", "-t", "cp1250", path("src/*.txt"), path("out")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readFile(path("out/top.txt")), kSample1250);
  EXPECT_EQ(readFile(path("out/a/one.TXT")), kSample1250 + kSample1250);
  EXPECT_TRUE(fs::exists(path("out/a/b/two.txt")));
  EXPECT_EQ(fs::file_size(path("out/a/b/two.txt")), 0u);
  EXPECT_FALSE(fs::exists(path("out/top.dat")));
  EXPECT_FALSE(fs::exists(path("out/a/b/skip.html")));
  EXPECT_EQ(readFile(path("src/a/one.TXT")), kSample852 + kSample852);
}

TEST_F(CliTest, TreeTakesNamesHoldingWildcardCharacters) {
  fs::create_directories(path("src/*old/deep"));
  const std::vector<std::string> files = {"*old/deep/f.txt", "*notes.txt", "what?.txt",
                                          "[x].txt", "plain.txt"};
  for (const std::string& name : files) writeFile(path("src/" + name), kSample852);
  const Result r = runCli({"--tree", "-f", "cp852", "-t", "cp1250", path("src"), path("out")});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const std::string& name : files) EXPECT_EQ(readFile(path("out/" + name)), kSample1250) << name;
}

TEST_F(CliWalkTest, DirectoryTakesOnlyTheTopLevel) {
  const Result r = runCli({"--dir", "-q", "-f", "cp852", "-t", "cp1250", path("src"), path("out/")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(path("out/top.txt")), kSample1250);
  EXPECT_EQ(readFile(path("out/top.dat")), kSample1250);
  EXPECT_FALSE(fs::exists(path("out/a")));
}

TEST_F(CliWalkTest, FinalDotPicksTheNamesWithoutExtension) {
  writeFile(path("src/README"), kSample852);
  const Result r = runCli({"--dir", "-f", "cp852", "-t", "cp1250", path("src/*."), path("out")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(path("out/README")), kSample1250);
  EXPECT_FALSE(fs::exists(path("out/top.txt")));
}

TEST_F(CliWalkTest, OutputDirectoryWithoutParentIsAWalkError) {
  const Result r =
      runCli({"--tree", "-f", "cp852", "-t", "cp1250", path("src"), path("no/such/out")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("halvic-cli: Při konverzi nastala chyba! "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(path("no/such/out/")), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(reason(ENOENT)), std::string::npos) << r.err;
}

// A failure deep in the tree names the file or directory that failed, with the system's reason.
struct DeepFailure {
  const char* name;
  const char* pattern;     // after src/
  const char* unreadable;  // a source file made unreadable, or none
  const char* blocker;     // a file put in the output where the walk wants a directory, or none
  const char* message;
  const char* path;        // the one the message names
  int reason;
};

void PrintTo(const DeepFailure& c, std::ostream* os) { *os << c.name; }

class CliDeepFailure : public CliWalkTest, public ::testing::WithParamInterface<DeepFailure> {
 protected:
  // Every entry below the test's directory handed to `user`.
  void handOver(uid_t user, gid_t group) {
    ASSERT_EQ(lchown(dir_.c_str(), user, group), 0);
    for (const auto& e : fs::recursive_directory_iterator(dir_))
      ASSERT_EQ(lchown(e.path().c_str(), user, group), 0) << e.path();
  }
};

TEST_P(CliDeepFailure, NamesThePathThatFailedAndTheReason) {
  const DeepFailure& c = GetParam();
  Program program({"--tree", "-f", "cp852", "-t", "cp1250", path("src/") + c.pattern, path("out")});
  if (c.blocker) {
    fs::create_directories(fs::path(path(c.blocker)).parent_path());
    writeFile(path(c.blocker), "not a directory");
  }
  if (c.unreadable) {
    // Root reads every file: the program then runs as nobody, who owns the tree.
    if (geteuid() == 0) {
      if (access(Program::kSetpriv, X_OK) != 0) GTEST_SKIP() << "no setpriv to run as nobody";
      handOver(65534, 65534);
      program.asUser(65534, 65534);
    }
    ASSERT_EQ(chmod(path(c.unreadable).c_str(), 0), 0);
  }
  const Result r = program.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string("halvic-cli: ") + c.message + " " + path(c.path) + ": " +
                       reason(c.reason) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliDeepFailure,
    ::testing::Values(
        DeepFailure{"UnreadableSourceFile", "*.txt", "src/a/b/two.txt", nullptr,
                    "Nepodařilo se otevřít vstupní soubor!", "src/a/b/two.txt", EACCES},
        // out/a is there as a file, so the first file meant for it cannot be created.
        DeepFailure{"OutputFileWhoseDirectoryIsAFile", "*.txt", nullptr, "out/a",
                    "Nepodařilo se otevřít výstupní soubor!", "out/a/one.TXT", ENOTDIR},
        // Nothing in src/a matches, so the walk goes on to create out/a/b/ below the file.
        DeepFailure{"OutputDirectoryBelowAFile", "*.html", nullptr, "out/a",
                    "Při konverzi nastala chyba!", "out/a/b/", ENOTDIR}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliWalkTest, DirectoryJobIntoItsOwnSourceKeepsEveryInput) {
  const Result r = runCli({"--dir", "-f", "cp852", "-t", "cp1250", path("src/*.txt"), path("src")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Nepodařilo se otevřít výstupní soubor!"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(path("src/top.txt")), kSample852);
}

// ---- interruption ---------------------------------------------------------------------------

// The output is a FIFO that the test reads slowly, so the job is surely in its first block
// when Ctrl-C comes; the stop then lets that block finish and writes no other. Returns what
// the program wrote into the FIFO.
void interruptWhileWriting(Program& program, const std::string& fifo, std::string& got) {
  const int reader = fifoReader(fifo);
  ASSERT_GE(reader, 0);
  program.start();
  ASSERT_TRUE(waitForData(reader));
  char chunk[1];
  ASSERT_EQ(read(reader, chunk, 1), 1);
  got.append(chunk, 1);
  program.signal(SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  readToEnd(reader, got);
}

TEST_F(CliTest, InterruptStopsTheJobAfterAWholeBlockAndExitsWith130) {
  const std::string input = bigSample852(3'000'000);
  writeFile(path("big.txt"), input);
  Program program({"-f", "cp852", "-t", "cp1250", path("big.txt"), path("out.fifo")});
  std::string got;
  ASSERT_NO_FATAL_FAILURE(interruptWhileWriting(program, path("out.fifo"), got));
  const Result r = program.finish();
  EXPECT_EQ(r.status, 130) << r.err << " killed by signal " << r.signal;
  EXPECT_EQ(got.size() % 1'000'000, 0u);
  EXPECT_LT(got.size(), input.size());
  EXPECT_TRUE(got == translated(input.substr(0, got.size()), kPcLatin2, kWindows1250));
  EXPECT_EQ(readFile(path("big.txt")), input);
}

// In a tree, the message names the output the stop left incomplete, deep as it is.
TEST_F(CliWalkTest, InterruptNamesTheOutputLeftIncomplete) {
  writeFile(path("src/a/big.txt"), bigSample852(3'000'000));
  fs::create_directories(path("out/a"));
  Program program({"--tree", "-f", "cp852", "-t", "cp1250", path("src"), path("out")});
  std::string got;
  ASSERT_NO_FATAL_FAILURE(interruptWhileWriting(program, path("out/a/big.txt"), got));
  const Result r = program.finish();
  EXPECT_EQ(r.status, 130) << r.err << " killed by signal " << r.signal;
  EXPECT_EQ(r.err, "halvic-cli: konverze přerušena, nedokončený výstup: " + path("out/a/big.txt") +
                       "\n");
}

// Nobody reads the FIFO the job writes to, so its write waits for room that never comes: the
// first stop request still ends the run, soon, with the signal's status.
TEST_F(CliTest, AStopEndsAJobWhoseOutputIsNeverRead) {
  writeFile(path("big.txt"), bigSample852(3'000'000));
  for (const auto& [number, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    SCOPED_TRACE(strsignal(number));
    const std::string fifo = path("out" + std::to_string(number) + ".fifo");
    const int reader = fifoReader(fifo);
    ASSERT_GE(reader, 0);
    const int capacity = fcntl(reader, F_GETPIPE_SZ);
    Program program({"-f", "cp852", "-t", "cp1250", path("big.txt"), fifo});
    program.start();
    int queued = 0;
    for (int i = 0; i < 1000 && queued < capacity; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ioctl(reader, FIONREAD, &queued);
    }
    ASSERT_EQ(queued, capacity);
    program.signal(number);
    EXPECT_TRUE(program.endsWithin(std::chrono::seconds(10)));
    close(reader);
    const Result r = program.finish();
    EXPECT_EQ(r.status, status) << r.err << " killed by signal " << r.signal;
    EXPECT_NE(r.err.find("konverze přerušena"), std::string::npos) << r.err;
  }
}

// The filter writes to a standard output that blocks, where nobody reads: the signal cuts its
// write short, and the rest of the block must not wait for room that never comes.
TEST(CliFilter, AStopEndsAFilterWhoseOutputIsNeverRead) {
  for (const auto& [number, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    SCOPED_TRACE(strsignal(number));
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const int capacity = fcntl(out[0], F_GETPIPE_SZ);
    Program program({"-f", "cp852", "-t", "cp1250"});
    program.input(bigSample852(3'000'000)).stdoutFd(out[1]).start();
    close(out[1]);
    int queued = 0;
    for (int i = 0; i < 1000 && queued < capacity; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ioctl(out[0], FIONREAD, &queued);
    }
    ASSERT_EQ(queued, capacity);
    program.signal(number);
    EXPECT_TRUE(program.endsWithin(std::chrono::seconds(10)));
    close(out[0]);
    const Result r = program.finish();
    EXPECT_EQ(r.status, status) << r.err << " killed by signal " << r.signal;
  }
}

TEST(CliFilter, InterruptWhileWaitingForInputExitsWith130) {
  int in[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  Program program({"-f", "cp852", "-t", "cp1250"});
  program.stdinFd(in[0]).start();
  close(in[0]);
  ASSERT_EQ(write(in[1], kSample852.data(), kSample852.size()), static_cast<ssize_t>(kSample852.size()));
  // Its answer shows that it has read the text and waits for more.
  EXPECT_EQ(program.readOutput(kSample1250.size()), kSample1250);
  program.signal(SIGINT);
  const Result r = program.finish();
  close(in[1]);
  EXPECT_EQ(r.status, 130) << "killed by signal " << r.signal;
  EXPECT_EQ(r.out, kSample1250);
}

// ---- the progress line ----------------------------------------------------------------------

// A terminal for the program's standard error, of the given width, and all it has shown.
class Terminal {
 public:
  explicit Terminal(unsigned short columns) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    ok_ = openpty(&master_, &slave_, nullptr, nullptr, &size) == 0;
    if (!ok_) return;
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
  }
  ~Terminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  bool ok() const { return ok_; }
  // For the program; the test's own copy is closed once the program has it.
  int slave() const { return slave_; }
  void programStarted() {
    close(slave_);
    slave_ = -1;
  }
  // Reads what comes until the screen so far satisfies `done`, the program closes the terminal,
  // or ten seconds pass; true when `done` was reached.
  template <typename Done>
  bool readUntil(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done(screen_)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      pollfd p{master_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char chunk[4096];
      const ssize_t n = read(master_, chunk, sizeof chunk);
      if (n <= 0) return false;  // EIO: the program has closed it
      screen_.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
  }
  std::string readToEnd() {
    readUntil([](const std::string&) { return false; });
    return screen_;
  }

 private:
  bool ok_ = false;
  int master_ = -1, slave_ = -1;
  std::string screen_;
};

// The redrawn lines of a screen: what follows each "wipe the line".
std::vector<std::string> drawnLines(const std::string& screen) {
  std::vector<std::string> lines;
  const std::string wipe = "\r\033[K";
  for (std::size_t at = screen.find(wipe); at != std::string::npos;) {
    const std::size_t next = screen.find(wipe, at + wipe.size());
    lines.push_back(screen.substr(at + wipe.size(),
                                  next == std::string::npos ? std::string::npos
                                                            : next - at - wipe.size()));
    at = next;
  }
  return lines;
}

std::size_t columnsOf(const std::string& text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The files and bytes a job line counts, as "  400 files  400.0 kB  …": -1 when it is none.
std::pair<long, double> countsOf(const std::string& line) {
  long files = -1;
  double size = 0;
  char unit[4] = {};
  if (std::sscanf(line.c_str(), "  %ld file%*s %lf %3s", &files, &size, unit) != 3) return {-1, 0};
  const std::string u = unit;
  const double scale = u == "B" ? 1 : u == "kB" ? 1e3 : u == "MB" ? 1e6 : u == "GB" ? 1e9 : 0;
  return {files, size * scale};
}

TEST_F(CliTest, ProgressGoesToATerminalUnlessQuiet) {
  writeFile(path("in.txt"), bigSample852(1'500'000));
  for (const bool quiet : {false, true}) {
    Terminal terminal(80);
    ASSERT_TRUE(terminal.ok());
    std::vector<std::string> args{"-f", "cp852", "-t", "cp1250", path("in.txt"), path("out.txt")};
    if (quiet) args.insert(args.begin(), "--quiet");
    Program program(args);
    program.stderrFd(terminal.slave()).start();
    terminal.programStarted();
    const std::string screen = terminal.readToEnd();
    const Result r = program.finish();
    EXPECT_EQ(r.status, 0);
    if (quiet) {
      EXPECT_EQ(screen, "");
    } else {
      EXPECT_NE(screen.find("100 %"), std::string::npos) << screen;
      EXPECT_NE(screen.find("in.txt"), std::string::npos) << screen;
      // The line is wiped at the end, so the prompt starts clean.
      EXPECT_EQ(screen.substr(screen.size() - 4), "\r\033[K");
    }
  }
}

// The filter has a percentage to show only when standard input is a file, which has a size.
TEST_F(CliTest, TheFilterShowsProgressForAFileOnStandardInputAlone) {
  writeFile(path("in.txt"), bigSample852(1'500'000));
  for (const bool fromFile : {true, false}) {
    SCOPED_TRACE(fromFile ? "a file" : "a pipe");
    Terminal terminal(80);
    ASSERT_TRUE(terminal.ok());
    const int in = fromFile ? open(path("in.txt").c_str(), O_RDONLY | O_CLOEXEC) : -1;
    const int out = open(path("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(out, 0);
    Program program({"-f", "cp852", "-t", "cp1250"});
    program.stdoutFd(out).stderrFd(terminal.slave());
    if (fromFile) {
      ASSERT_GE(in, 0);
      program.stdinFd(in);
    } else {
      program.input(readFile(path("in.txt")));
    }
    program.start();
    terminal.programStarted();
    const std::string screen = terminal.readToEnd();
    const Result r = program.finish();
    if (in >= 0) close(in);
    close(out);
    EXPECT_EQ(r.status, 0) << r.err;
    if (fromFile) {
      EXPECT_NE(screen.find("100 %"), std::string::npos) << screen;
      EXPECT_NE(screen.find("(standardní vstup)"), std::string::npos) << screen;
    } else {
      EXPECT_EQ(screen, "");
    }
  }
}

// A tree of many small files on a terminal: the line counts the whole job, the files and bytes
// done growing as it goes, and the job ends with a summary. The walk takes first.txt, then the
// small files of many/, then many/z/big.txt; the first and the last are written into FIFOs that
// the test reads only once the line has shown the job standing there, so that it is seen
// there for sure.
TEST_F(CliTest, TreeJobLineCountsTheWholeJobAndEndsWithASummary) {
  constexpr int kSmall = 400;
  fs::create_directories(path("src/many/z"));
  const std::string big = bigSample852(3'000'000);
  writeFile(path("src/first.txt"), big);
  for (int i = 0; i < kSmall; ++i)
    writeFile(path("src/many/f" + std::to_string(i) + ".txt"), bigSample852(1000));
  writeFile(path("src/many/z/big.txt"), big);
  fs::create_directories(path("out/many/z"));
  const int firstReader = fifoReader(path("out/first.txt"));
  const int lastReader = fifoReader(path("out/many/z/big.txt"));
  ASSERT_GE(firstReader, 0);
  ASSERT_GE(lastReader, 0);

  constexpr unsigned short kColumns = 60;
  Terminal terminal(kColumns);
  ASSERT_TRUE(terminal.ok());
  // In the C locale, whose numbers the test reads back.
  Program program({"--tree", "-f", "cp852", "-t", "cp1250", path("src"), path("out")});
  program.locale({"LC_ALL=C"}).stderrFd(terminal.slave()).start();
  terminal.programStarted();
  // Until the line shows the counts, then the file the job stands at; then reads that file.
  auto standsAt = [&](const std::string& counts, const std::string& file, int reader) {
    const bool seen = terminal.readUntil([&](const std::string& screen) {
      const std::size_t at = screen.rfind(counts);
      return at != std::string::npos && screen.find(file, at) != std::string::npos;
    });
    std::string got;
    readToEnd(reader, got);
    EXPECT_TRUE(got == translated(big, kPcLatin2, kWindows1250)) << file;
    return seen;
  };
  EXPECT_TRUE(standsAt("  0 files  0 B  ", "/first.txt", firstReader));
  EXPECT_TRUE(standsAt("  401 files  3.4 MB  ", "/z/big.txt", lastReader));
  const std::string screen = terminal.readToEnd();
  const Result r = program.finish();
  EXPECT_EQ(r.status, 0) << r.err;

  const std::vector<std::string> lines = drawnLines(screen);
  ASSERT_GE(lines.size(), 3u) << screen;
  long lastFiles = 0;
  double lastBytes = 0;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const auto [files, bytes] = countsOf(lines[i]);
    ASSERT_GE(files, 0) << lines[i];
    EXPECT_GE(files, lastFiles) << lines[i];
    EXPECT_GE(bytes, lastBytes) << lines[i];
    // Fitted to the terminal, a long path cut at its start.
    EXPECT_LT(columnsOf(lines[i]), kColumns) << lines[i];
    lastFiles = files;
    lastBytes = bytes;
  }
  const std::string stood = lines[lines.size() - 2];
  EXPECT_NE(stood.find("…"), std::string::npos) << stood;
  // The line is wiped, then one summary line stays.
  EXPECT_EQ(lines.back().rfind("402 files, 6.4 MB in ", 0), 0u) << lines.back();
  EXPECT_EQ(lines.back().substr(lines.back().size() - 2), "\r\n");
}

TEST_F(CliWalkTest, QuietTreeJobShowsNothingOnATerminal) {
  Terminal terminal(80);
  ASSERT_TRUE(terminal.ok());
  Program program({"--tree", "--quiet", "-f", "cp852", "-t", "cp1250", path("src"), path("out")});
  program.stderrFd(terminal.slave()).start();
  terminal.programStarted();
  const std::string screen = terminal.readToEnd();
  const Result r = program.finish();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(screen, "");
  EXPECT_EQ(readFile(path("out/a/one.TXT")), kSample1250 + kSample1250);
}

// ---- UTF-8 ----------------------------------------------------------------------------------

// Czech and Slovak as people write them, in the 45 letters and ASCII.
const std::string kLetterUtf8 =
    "Vážená paní Nováková,\n"
    "děkuji Vám za dopis. Příliš žluťoučký kůň úpěl ďábelské ódy.\n"
    "Kŕdeľ šťastných ďatľov učí pri ústí Váhu mĺkveho koňa obhrýzať kôru a žrať čerstvé mäso.\n";
const std::string kBom = "\xEF\xBB\xBF";

TEST(CliUtf8, NamedInAnyLetterCaseOnEitherSide) {
  const std::string letter852 = sample::encoded(kLetterUtf8, kPcLatin2);
  for (const char* name : {"UTF-8", "utf-8", "utf8", "Utf8"}) {
    SCOPED_TRACE(name);
    const Result to = runCli({"-f", "cp852", "-t", name}, letter852);
    EXPECT_EQ(to.status, 0) << to.err;
    EXPECT_EQ(to.out, kLetterUtf8);
    const Result from = runCli({"-f", name, "-t", "cp852"}, kLetterUtf8);
    EXPECT_EQ(from.status, 0) << from.err;
    EXPECT_EQ(from.out, letter852);
  }
  EXPECT_NE(runCli({"--list"}).out.find("\"UTF-8\"               utf-8, utf8\n"), std::string::npos);
  EXPECT_EQ(runCli({"-f", "utf8", "-t", "UTF-8"}, "").status, 2);
}

TEST_F(CliTest, CzechAndSlovakTextEachWayThroughFiles) {
  writeFile(path("letter.txt"), kLetterUtf8);
  for (Encoding e = 0; e < kSingleByteCount; ++e) {
    SCOPED_TRACE(kEncodingNamesUtf8[e]);
    const Result there =
        runCli({"-f", "utf-8", "-t", kEncodingNamesUtf8[e], path("letter.txt"), path("old.txt")});
    EXPECT_EQ(there.status, 0) << there.err;
    EXPECT_EQ(there.err, "");
    EXPECT_EQ(readFile(path("old.txt")), sample::encoded(kLetterUtf8, e));
    if (e == kAscii) continue;
    const Result back =
        runCli({"-f", kEncodingNamesUtf8[e], "-t", "utf-8", path("old.txt"), path("new.txt")});
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(readFile(path("new.txt")), kLetterUtf8);
  }
}

struct ProblemCase {
  const char* bad;  // after "ab" on the second line
  Encoding target;
  const char* message;
};

// Each kind of problem ends the job with status 1 and a line that names the file, the line and
// the column of the problem and says what is wrong; the output keeps what came before it. (A
// sequence cut by the end of the input is the filter's case below.)
TEST_F(CliTest, EachProblemEndsTheJobWithItsPlaceAndKeepsTheOutputBeforeIt) {
  const std::string firstLine = "Příliš žluťoučký kůň\n";
  const ProblemCase cases[] = {
      {"€", kIsoLatin2, "znak U+20AC „€“ nelze zapsat v kódování ISO - Latin 2"},
      {"😀", kWindows1250, "znak U+1F600 „😀“ nelze zapsat v kódování Windows 1250"},
      {"ñ", kPcLatin2, "znak U+00F1 „ñ“ nelze zapsat v kódování PC - Latin 2"},
      {"ˇ", kAscii, "znak U+02C7 „ˇ“ nelze zapsat v kódování ASCII"},
      // A control character that a terminal would act on is named by its code alone.
      {"\xC2\x9B", kWindows1250, "znak U+009B nelze zapsat v kódování Windows 1250"},
      {"\xC3(", kWindows1250, "neplatné bajty UTF-8 C3 (neúplný znak)"},
      {"\xE2\x82", kWindows1250, "neplatné bajty UTF-8 E2 82 (neúplný znak)"},
      {"\xC0\xAF", kWindows1250, "neplatné bajty UTF-8 C0 (zbytečně dlouhý zápis znaku)"},
      {"\xE0\x80\xAF", kWindows1250, "neplatné bajty UTF-8 E0 80 (zbytečně dlouhý zápis znaku)"},
      {"\xED\xA0\x80", kWindows1250,
       "neplatné bajty UTF-8 ED A0 (kód U+D800 až U+DFFF, který UTF-8 nepřipouští)"},
      {"\xF4\x90\x80\x80", kWindows1250, "neplatné bajty UTF-8 F4 90 (kód za U+10FFFF)"},
      {"\x80", kWindows1250, "neplatné bajty UTF-8 80 (pokračovací bajt bez začátku znaku)"},
      {"\xFF", kWindows1250, "neplatné bajty UTF-8 FF (bajt, který v UTF-8 nemůže stát)"},
  };
  for (const ProblemCase& c : cases) {
    SCOPED_TRACE(c.message);
    writeFile(path("dopis.txt"), firstLine + "ab" + c.bad + "cd\n");
    const Result r = runCli(
        {"-f", "utf-8", "-t", kEncodingNamesUtf8[c.target], path("dopis.txt"), path("out.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "halvic-cli: " + path("dopis.txt") + ":2:3: " + c.message + "\n");
    EXPECT_EQ(readFile(path("out.txt")), sample::encoded(firstLine + "ab", c.target));
  }
}

TEST_F(CliTest, ReplaceWritesTheCharacterGoesOnAndTellsHowManyAndTheFirstPlace) {
  writeFile(path("in.txt"), "cena\nza 5 € a\xFF\n");
  struct Case {
    std::vector<std::string> options;
    const char* target;
    std::string output;
    const char* with;
  };
  const Case cases[] = {
      {{"--replace"}, "latin2", "cena\nza 5 ? a?\n", "?"},
      {{"--replace=ř"}, "latin2", "cena\nza 5 \xF8 a\xF8\n", "ř"},
      {{"--replace=*"}, "ascii", "cena\nza 5 * a*\n", "*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[0]);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-f", "utf-8", "-t", c.target, path("in.txt"), path("out.txt")});
    const Result r = runCli(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(path("out.txt")), c.output);
    const std::string target = std::string(c.target) == "ascii" ? "ASCII" : "ISO - Latin 2";
    EXPECT_EQ(r.err, std::string("halvic-cli: nahrazeno znakem „") + c.with + "“: 2×, poprvé " +
                         path("in.txt") + ":2:6: znak U+20AC „€“ nelze zapsat v kódování " +
                         target + "\n");
  }
  // Nothing to replace, nothing said.
  writeFile(path("clean.txt"), kLetterUtf8);
  const Result clean =
      runCli({"--replace", "-f", "utf-8", "-t", "cp1250", path("clean.txt"), path("out.txt")});
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.err, "");
}

TEST_F(CliTest, TheFilterTellsItsProblemsAsStandardInputAndKeepsWhatCameBefore) {
  const Result failed = runCli({"-f", "utf-8", "-t", "cp1250"}, "ř\nx€y\xE2\x80");
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "\xF8\nx\x80y");
  EXPECT_EQ(failed.err, "halvic-cli: (standardní vstup):2:4: neplatné bajty UTF-8 E2 80 "
                        "(vstup končí uprostřed znaku)\n");
  const Result replaced = runCli({"-f", "utf-8", "-t", "latin2", "--replace"}, "ř\nx€y\xE2\x80");
  EXPECT_EQ(replaced.status, 0);
  EXPECT_EQ(replaced.out, "\xF8\nx?y?");
  EXPECT_EQ(replaced.err, "halvic-cli: nahrazeno znakem „?“: 2×, poprvé (standardní vstup):2:2: "
                          "znak U+20AC „€“ nelze zapsat v kódování ISO - Latin 2\n");
}

TEST_F(CliTest, ByteOrderMarkOutOnlyIntoUtf8AndDroppedFromTheInput) {
  const std::string old = sample::encoded(kLetterUtf8, kKamenicky);
  writeFile(path("old.txt"), old);
  EXPECT_EQ(runCli({"--bom", "-f", "kamenicky", "-t", "utf8", path("old.txt"), path("bom.txt")})
                .status,
            0);
  EXPECT_EQ(readFile(path("bom.txt")), kBom + kLetterUtf8);
  EXPECT_EQ(runCli({"-f", "utf8", "-t", "kamenicky", path("bom.txt"), path("back.txt")}).status, 0);
  EXPECT_EQ(readFile(path("back.txt")), old);
  // Into a single-byte encoding the option has nothing to mark.
  EXPECT_EQ(runCli({"--bom", "-f", "kamenicky", "-t", "cp852"}, old).out,
            sample::encoded(kLetterUtf8, kPcLatin2));
  EXPECT_EQ(runCli({"--bom", "-f", "cp852", "-t", "utf-8"}, "").out, "");
}

TEST_F(CliTest, ACharacterAcrossTheMillionthByteOfAFileJob) {
  std::string text(999'999, 'x');
  text += "ž a dál\n";
  writeFile(path("in.txt"), text);
  const Result r = runCli({"-f", "utf-8", "-t", "cp852", path("in.txt"), path("out.txt")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(readFile(path("out.txt")) == std::string(999'999, 'x') + "\xA7 a d\xA0l\n");
}

class CliUtf8WalkTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    fs::create_directories(path("src/sub"));
    writeFile(path("src/a.txt"), kLetterUtf8);
    writeFile(path("src/b.txt"), "cena\nza 5 € a\xFF\n");
    writeFile(path("src/sub/c.txt"), "\xC5");
  }
};

// Files before subdirectories: b.txt has the job's first problem.
TEST_F(CliUtf8WalkTest, ATreeJobCountsOverTheWholeJobFromTheFirstFile) {
  const Result r =
      runCli({"--tree", "--replace", "-f", "utf-8", "-t", "latin2", path("src"), path("out")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "halvic-cli: nahrazeno znakem „?“: 3×, poprvé " + path("src/b.txt") +
                       ":2:6: znak U+20AC „€“ nelze zapsat v kódování ISO - Latin 2\n");
  EXPECT_EQ(readFile(path("out/a.txt")), sample::encoded(kLetterUtf8, kIsoLatin2));
  EXPECT_EQ(readFile(path("out/sub/c.txt")), "?");
}

TEST_F(CliUtf8WalkTest, WithoutReplaceTheFirstProblemEndsTheJob) {
  const Result r = runCli({"--tree", "-f", "utf-8", "-t", "latin2", path("src"), path("out")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "halvic-cli: " + path("src/b.txt") +
                       ":2:6: znak U+20AC „€“ nelze zapsat v kódování ISO - Latin 2\n");
  EXPECT_EQ(readFile(path("out/b.txt")), "cena\nza 5 ");
  EXPECT_FALSE(fs::exists(path("out/sub")));
}

TEST_F(CliUtf8WalkTest, ADirectoryJobGivesEachUtf8OutputItsMark) {
  fs::create_directories(path("old"));
  writeFile(path("old/x.txt"), sample::encoded(kLetterUtf8, kMacintosh));
  writeFile(path("old/y.txt"), sample::encoded(kLetterUtf8, kMacintosh));
  const Result r =
      runCli({"--dir", "--bom", "-f", "mac-ce", "-t", "utf-8", path("old"), path("new")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(path("new/x.txt")), kBom + kLetterUtf8);
  EXPECT_EQ(readFile(path("new/y.txt")), kBom + kLetterUtf8);
}

// ---- the language ---------------------------------------------------------------------------

struct LocaleCase {
  std::vector<std::string> variables;
  bool czech;
  const char* messages;  // the locale the OS's reasons come in
};

void PrintTo(const LocaleCase& c, std::ostream* os) {
  for (const std::string& v : c.variables) *os << v << ' ';
  if (c.variables.empty()) *os << "(none)";
}

class LocaleTest : public CliWalkTest, public ::testing::WithParamInterface<LocaleCase> {};

// The messages' language follows LANGUAGE, LC_ALL, LC_MESSAGES, then LANG: Czech for Czech and
// Slovak, English for C, POSIX, English and nothing set. The OS's reason follows the same
// locale, and the numbers of the job line follow LC_NUMERIC.
TEST_P(LocaleTest, MessagesAndTheJobLineSpeakTheLocalesLanguage) {
  const LocaleCase& c = GetParam();
  for (const std::string& v : c.variables) {
    const std::string name = v.substr(v.find('=') + 1);
    if (v.rfind("LANGUAGE=", 0) != 0 && !localeExists(name.c_str()))
      GTEST_SKIP() << "no locale " << name;
  }
  const Result help = Program({"--help"}).locale(c.variables).run();
  EXPECT_EQ(help.out.substr(0, help.out.find('\n')), c.czech ? "Použití:" : "Usage:");
  const Result list = Program({"--list"}).locale(c.variables).run();
  EXPECT_NE(list.out.find(c.czech ? "ascii                       (jen výstupní)\n"
                                  : "ascii                       (output only)\n"),
            std::string::npos)
      << list.out;
  const Result usage =
      Program({"-f", "cp852", path("top.txt"), path("out.txt")}).locale(c.variables).run();
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.err, c.czech ? "halvic-cli: chybí výstupní kódování (-t)\n"
                                 "Nápověda: halvic-cli --help\n"
                               : "halvic-cli: the output encoding is missing (-t)\n"
                                 "Try 'halvic-cli --help' for more information.\n");
  const Result failed = Program({"-f", "cp852", "-t", "cp1250", path("none.txt"), path("out.txt")})
                            .locale(c.variables)
                            .run();
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, std::string("halvic-cli: ") +
                            (c.czech ? "Nepodařilo se otevřít vstupní soubor! "
                                     : "Could not open the input file! ") +
                            path("none.txt") + ": " + reason(ENOENT, c.messages) + "\n");

  // Three files of the tree: the Czech form for two to four.
  Terminal terminal(80);
  ASSERT_TRUE(terminal.ok());
  Program job({"--tree", "-f", "cp852", "-t", "cp1250", path("src/*.txt"), path("out")});
  job.locale(c.variables).stderrFd(terminal.slave()).start();
  terminal.programStarted();
  const std::vector<std::string> lines = drawnLines(terminal.readToEnd());
  EXPECT_EQ(job.finish().status, 0);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind(c.czech ? "3 soubory, 117 B za " : "3 files, 117 B in ", 0), 0u)
      << lines.back();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocaleTest,
    ::testing::Values(
        LocaleCase{{}, false, "C"}, LocaleCase{{"LC_ALL=C"}, false, "C"},
        LocaleCase{{"LC_ALL=POSIX"}, false, "C"},
        LocaleCase{{"LC_ALL=en_US.UTF-8"}, false, "en_US.UTF-8"},
        LocaleCase{{"LC_ALL=cs_CZ.UTF-8"}, true, "cs_CZ.UTF-8"},
        LocaleCase{{"LC_ALL=sk_SK.UTF-8"}, true, "sk_SK.UTF-8"},
        LocaleCase{{"LANG=cs_CZ.UTF-8"}, true, "cs_CZ.UTF-8"},
        LocaleCase{{"LANG=sk_SK.UTF-8"}, true, "sk_SK.UTF-8"},
        // LC_MESSAGES over LANG, and LC_ALL over both.
        LocaleCase{{"LANG=cs_CZ.UTF-8", "LC_MESSAGES=C"}, false, "C"},
        LocaleCase{{"LANG=en_US.UTF-8", "LC_MESSAGES=sk_SK.UTF-8"}, true, "sk_SK.UTF-8"},
        LocaleCase{{"LC_ALL=en_US.UTF-8", "LC_MESSAGES=cs_CZ.UTF-8"}, false, "en_US.UTF-8"},
        // LANGUAGE over the locale, as gettext reads it.
        LocaleCase{{"LANG=cs_CZ.UTF-8", "LANGUAGE=en"}, false, "C"},
        LocaleCase{{"LANG=en_US.UTF-8", "LANGUAGE=sk"}, true, "sk_SK.UTF-8"}));

// The version is the project's, the same in every language, and the run ends there.
TEST(CliInfo, VersionIsTheProjectsInEveryLanguage) {
  for (const char* locale : {"LC_ALL=C", "LC_ALL=cs_CZ.UTF-8", "LC_ALL=sk_SK.UTF-8"}) {
    SCOPED_TRACE(locale);
    const Result r = Program({"--version", "-f", "nothing"}).locale({locale}).run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "halvic-cli " HALVIC_PROJECT_VERSION "\n");
    EXPECT_EQ(r.err, "");
  }
}

// What halvic-cli says of UTF-8 it cannot convert, in English: the place, the character or the
// bytes and why, the count of the replaced ones, and a replacement it refuses.
TEST_F(CliTest, Utf8ProblemsAreToldInEnglish) {
  writeFile(path("two.txt"), "cena\nza 5 € a\xFF\n");
  writeFile(path("one.txt"), "x€\n");
  writeFile(path("cut.txt"), "ab\xC3(\n");
  const std::string euro = "character U+20AC “€” cannot be written in the encoding ISO - Latin 2";
  struct Case {
    std::vector<std::string> options;
    const char* file;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{}, "two.txt", 1, "halvic-cli: " + path("two.txt") + ":2:6: " + euro + "\n"},
      {{}, "cut.txt", 1,
       "halvic-cli: " + path("cut.txt") +
           ":1:3: invalid UTF-8 bytes C3 (an incomplete character)\n"},
      {{"--replace"}, "two.txt", 0,
       "halvic-cli: replaced with “?”: 2 times, first at " + path("two.txt") + ":2:6: " + euro +
           "\n"},
      {{"--replace=*"}, "one.txt", 0,
       "halvic-cli: replaced with “*”: 1 time, at " + path("one.txt") + ":1:2: " + euro + "\n"},
      {{"--replace=ab"}, "one.txt", 2,
       "halvic-cli: --replace: the replacement can only be one character, not “ab”\n"
       "Try 'halvic-cli --help' for more information.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-f", "utf-8", "-t", "latin2", path(c.file), path("out.txt")});
    const Result r = Program(args).locale({"LC_ALL=C"}).run();
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
  }
}

// The summary is the job's last line, after what it replaced.
TEST_F(CliTest, JobSummaryComesAfterTheReplacements) {
  fs::create_directories(path("src"));
  writeFile(path("src/one.txt"), "x€\n");
  Terminal terminal(80);
  ASSERT_TRUE(terminal.ok());
  Program job({"--tree", "--replace", "-f", "utf-8", "-t", "latin2", path("src"), path("out")});
  job.locale({"LC_ALL=C"}).stderrFd(terminal.slave()).start();
  terminal.programStarted();
  const std::string screen = terminal.readToEnd();
  EXPECT_EQ(job.finish().status, 0);
  const std::size_t replaced = screen.find("halvic-cli: replaced with “?”: 1 time, at ");
  const std::size_t summary = screen.rfind("\r\n1 file, 5 B in ");
  ASSERT_NE(replaced, std::string::npos) << screen;
  ASSERT_NE(summary, std::string::npos) << screen;
  EXPECT_LT(replaced, summary);
  EXPECT_EQ(screen.substr(screen.size() - 2), "\r\n");
  EXPECT_EQ(screen.find("\r\n", summary + 2), screen.size() - 2) << screen;
}

// Slovak and the big numbers: the thousands as the locale writes them.
TEST_F(CliTest, JobLineWritesNumbersAsTheLocaleDoes) {
  fs::create_directories(path("src"));
  for (int i = 0; i < 1001; ++i) writeFile(path("src/f" + std::to_string(i) + ".txt"), "x");
  struct Case {
    const char* locale;
    const char* summary;
  };
  for (const Case& c : {Case{"sk_SK.UTF-8", "1\u202F001 souborů, 1,0 kB za "},
                        Case{"en_US.UTF-8", "1,001 files, 1.0 kB in "},
                        Case{"C", "1001 files, 1.0 kB in "}}) {
    SCOPED_TRACE(c.locale);
    if (!localeExists(c.locale)) {
      ADD_FAILURE() << "no locale " << c.locale;
      continue;
    }
    fs::remove_all(path("out"));
    Terminal terminal(80);
    ASSERT_TRUE(terminal.ok());
    Program job({"--dir", "-f", "cp852", "-t", "cp1250", path("src"), path("out")});
    job.locale({std::string("LC_ALL=") + c.locale}).stderrFd(terminal.slave()).start();
    terminal.programStarted();
    const std::vector<std::string> lines = drawnLines(terminal.readToEnd());
    EXPECT_EQ(job.finish().status, 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind(c.summary, 0), 0u) << lines.back();
  }
}

// ---- --detect -------------------------------------------------------------------------------

// Sentences of a letter's length, Czech and Slovak, with the letters the encodings place apart.
constexpr std::string_view kLetterText =
    "Včera večer jsme šli s dědečkem na procházku podél řeky a pozorovali labutě.\n"
    "Ľudia v dedine sa tešili, že konečne príde jar a sneh sa roztopí.\n";

// The line --detect prints for `file` starts with the name, then ends or goes on after a comma.
void expectDetected(const std::string& out, const std::string& file, const std::string& name) {
  const std::string start = file + ": " + name;
  const std::size_t at = out.find(start);
  ASSERT_NE(at, std::string::npos) << out;
  ASSERT_LT(at + start.size(), out.size()) << out;
  EXPECT_TRUE(out[at + start.size()] == '\n' || out[at + start.size()] == ',') << out;
  EXPECT_TRUE(at == 0 || out[at - 1] == '\n') << out;
}

// One run over files in every encoding, the byte-identical readings, empty and binary files and
// one that is missing: a line for each file that can be read, in order, and the missing one told
// on standard error with its reason.
TEST_F(CliTest, DetectNamesEachFileAndGoesOnPastOneThatCannotBeRead) {
  struct Case {
    std::string file;
    std::string bytes;
    std::string line;  // the start of the line after "FILE: "
  };
  std::vector<Case> cases;
  const char* const names[] = {"cp1250", "iso-8859-2", "cp852", "mac-ce", "kamenicky"};
  for (Encoding e = 0; e < kSingleByteInputCount; ++e)
    cases.push_back({names[e], sample::encoded(kLetterText, e), names[e]});
  cases.push_back({"utf8", std::string(kLetterText), "utf-8"});
  cases.push_back({"plain", "Dobry den, jak se mate?\r\n", "ascii"});
  // Without one of the letters the two place apart, either name gives the same text.
  const std::string_view same1250 = "Přijdu zítra večer, počkejte na mě před divadlem.\n";
  cases.push_back({"same1250", sample::encoded(same1250, kIsoLatin2),
                   "cp1250, same text as iso-8859-2"});
  const std::string_view same852 = "Vítám vás, milá paní Nováková, dobré ráno.\n";
  cases.push_back({"same852", sample::encoded(same852, kKamenicky), "cp852, same text as kamenicky"});
  cases.push_back({"empty", "", "empty"});
  cases.push_back({"binary", std::string("\x7F" "ELF\x02\x01\x01\0\0\0", 10) + allBytes(), "binary"});

  std::vector<std::string> args{"--detect"};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    writeFile(path(cases[i].file), cases[i].bytes);
    args.push_back(path(cases[i].file));
    if (i == 3) args.push_back(path("missing.txt"));
  }
  const Result r = runCli(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "halvic-cli: Nepodařilo se otevřít vstupní soubor! " + path("missing.txt") +
                       ": " + reason(ENOENT) + "\n");
  std::size_t lines = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    expectDetected(r.out, path(c.file), c.line);
    lines += 1;
  }
  EXPECT_EQ(static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n')), lines);
  // In the order given.
  EXPECT_LT(r.out.find(path("cp1250") + ":"), r.out.find(path("kamenicky") + ":"));
  EXPECT_LT(r.out.find(path("kamenicky") + ":"), r.out.find(path("binary") + ":"));
}

// A file that is UTF-8 up to a stretch in another encoding is mixed, from where that stretch's
// line begins; far into a file too, so the whole of it is read, block after block.
TEST_F(CliTest, DetectFindsTheForeignStretchOfAMixedFile) {
  const std::string head(kLetterText);
  std::string big;
  while (big.size() < 3'000'000) big += head;
  for (const std::string& utf8 : {head, big}) {
    SCOPED_TRACE(utf8.size());
    writeFile(path("mixed.txt"), utf8 + sample::encoded(kLetterText, kPcLatin2) + head);
    const Result r = runCli({"--detect", path("mixed.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string line =
        path("mixed.txt") + ": utf-8, mixed: cp852 from offset " + std::to_string(utf8.size()) + " (";
    EXPECT_EQ(r.out.rfind(line, 0), 0u) << r.out;
  }
}

TEST_F(CliTest, DetectReadsStandardInputWithoutAFileOrForADash) {
  const std::string bytes = sample::encoded(kLetterText, kKamenicky);
  for (const std::vector<std::string>& files : {std::vector<std::string>{}, {"-"}}) {
    std::vector<std::string> args{"--detect"};
    args.insert(args.end(), files.begin(), files.end());
    const Result r = runCli(args, bytes);
    EXPECT_EQ(r.status, 0) << r.err;
    expectDetected(r.out, "-", "kamenicky");
  }
  writeFile(path("a.txt"), sample::encoded(kLetterText, kMacintosh));
  const Result both = runCli({"--detect", path("a.txt"), "-"}, std::string(kLetterText));
  expectDetected(both.out, path("a.txt"), "mac-ce");
  expectDetected(both.out, "-", "utf-8");
}

// ---- -f auto --------------------------------------------------------------------------------

// A tree of files in every encoding, UTF-8, a mixed one and binary data, into UTF-8: each output
// right, and the mixed and binary files told on standard error, unless --quiet.
TEST_F(CliTest, AutoConvertsATreeFileByFileFromWhatEachIs) {
  fs::create_directories(path("src/sub"));
  const char* const names[] = {"cp1250", "iso-8859-2", "cp852", "mac-ce", "kamenicky"};
  for (Encoding e = 0; e < kSingleByteInputCount; ++e)
    writeFile(path(std::string("src/") + names[e] + ".txt"), sample::encoded(kLetterText, e));
  writeFile(path("src/sub/utf8.txt"), "Cena 5 € – 😀\n" + std::string(kLetterText));
  const std::string mixed = std::string(kLetterText) + sample::encoded(kLetterText, kKamenicky);
  writeFile(path("src/sub/mixed.txt"), mixed);
  const std::string binary = std::string("GIF89a\0\x01", 8) + allBytes();
  writeFile(path("src/sub/picture.gif"), binary);
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "with notes");
    std::vector<std::string> args{"-f", "auto", "-t", "utf-8", "--tree", path("src"), path("out")};
    if (quiet) args.insert(args.begin(), "-q");
    const Result r = runCli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* name : names)
      EXPECT_EQ(readFile(path(std::string("out/") + name + ".txt")), kLetterText) << name;
    EXPECT_EQ(readFile(path("out/sub/utf8.txt")), "Cena 5 € – 😀\n" + std::string(kLetterText));
    EXPECT_EQ(readFile(path("out/sub/mixed.txt")), std::string(kLetterText) + std::string(kLetterText));
    EXPECT_EQ(readFile(path("out/sub/picture.gif")), binary);
    if (quiet) {
      EXPECT_EQ(r.err, "");
      continue;
    }
    EXPECT_NE(r.err.find("halvic-cli: " + path("src/sub/mixed.txt") +
                         ": smíšený soubor: UTF-8 a kamenicky od bajtu " +
                         std::to_string(kLetterText.size()) + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("halvic-cli: " + path("src/sub/picture.gif") +
                         ": binární data, zkopírováno beze změny\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  }
  // Into a single-byte encoding the file already in it is copied; the others converted.
  const Result r = runCli({"-f", "auto", "-t", "cp852", "--dir", path("src"), path("dos")});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* name : names)
    EXPECT_EQ(readFile(path(std::string("dos/") + name + ".txt")),
              sample::encoded(kLetterText, kPcLatin2))
        << name;
}

// Standard input that is a regular file is read twice, as a job's file is; through a pipe the
// first block decides, and the end says so when the whole disagrees.
TEST_F(CliTest, AutoAsAFilterFromAFileAndFromAPipe) {
  const std::string mixed = std::string(kLetterText) + sample::encoded(kLetterText, kMacintosh);
  writeFile(path("mixed.txt"), mixed);
  const int in = open(path("mixed.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(in, 0);
  const Result fromFile = Program({"-f", "auto", "-t", "utf-8"}).stdinFd(in).run();
  close(in);
  EXPECT_EQ(fromFile.status, 0) << fromFile.err;
  EXPECT_EQ(fromFile.out, std::string(kLetterText) + std::string(kLetterText));
  EXPECT_EQ(fromFile.err, "halvic-cli: (standardní vstup): smíšený soubor: UTF-8 a mac-ce od bajtu " +
                              std::to_string(kLetterText.size()) + "\n");

  // ASCII for the first million bytes, then Kamenický: taken as such from its first block on.
  const std::string text = sample::encoded(kLetterText, kKamenicky);
  std::string late(1'500'000, 'a');
  late += '\n';
  for (int i = 0; i < 10'000; ++i) late += text;
  const Result lateForeign = runCli({"-f", "auto", "-t", "cp1250"}, late);
  EXPECT_EQ(lateForeign.status, 0) << lateForeign.err;
  EXPECT_TRUE(lateForeign.out == translated(late, kKamenicky, kWindows1250));
  EXPECT_EQ(lateForeign.err, "");

  // A first block of one encoding and far more of another after it: converted as the first
  // block says, and told.
  constexpr std::size_t kFirstBlock = 1'000'000;
  const std::string dos = sample::encoded(kLetterText, kPcLatin2);
  const std::string windows = sample::encoded(kLetterText, kWindows1250);
  std::string changing;
  while (changing.size() < kFirstBlock) changing += dos;
  changing.resize(kFirstBlock);
  changing += '\n';
  for (int i = 0; i < 25'000; ++i) changing += windows;
  const Result r = runCli({"-f", "auto", "-t", "utf-8"}, changing);
  EXPECT_EQ(r.status, 0) << r.err;
  ToUtf8Table asDos;
  buildToUtf8Table(kPcLatin2, asDos);
  std::string expected(kUtf8PerByte * changing.size(), '\0');
  expected.resize(toUtf8(asDos, reinterpret_cast<const std::uint8_t*>(changing.data()),
                         changing.size(), reinterpret_cast<std::uint8_t*>(expected.data())));
  EXPECT_TRUE(r.out == expected);
  EXPECT_EQ(r.err, "halvic-cli: (standardní vstup): převedeno jako cp852 podle prvních 1000000 "
                   "bajtů, celý vstup je však cp1250, confidence 100%\n");
}

// The progress line names what each file was found to be.
TEST_F(CliTest, AutoShowsTheEncodingFoundOnTheProgressLine) {
  writeFile(path("in.txt"), sample::encoded(kLetterText, kKamenicky));
  Terminal terminal(200);
  ASSERT_TRUE(terminal.ok());
  Program program({"-f", "auto", "-t", "utf-8", path("in.txt"), path("out.txt")});
  program.stderrFd(terminal.slave()).start();
  terminal.programStarted();
  const std::string screen = terminal.readToEnd();
  EXPECT_EQ(program.finish().status, 0);
  EXPECT_NE(screen.find("in.txt (kamenicky)"), std::string::npos) << screen;
  EXPECT_EQ(readFile(path("out.txt")), kLetterText);
}

}  // namespace
}  // namespace halvic
