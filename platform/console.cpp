#include "platform/console.h"

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace halvic::console {

namespace {

volatile std::sig_atomic_t gStopSignal = 0;
files::File gWake = files::kNoFile;

extern "C" void onStopSignal(int signal) {
  gStopSignal = signal;
  files::raiseWake(gWake);
  std::signal(signal, SIG_DFL);
}

}  // namespace

void prepareStandardStreams() {
  // Input opened for writing, outputs for reading: a read of a closed standard input and a
  // write to a closed standard output still fail, as they would have.
  const int modes[] = {O_WRONLY, O_RDONLY, O_RDONLY};
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", modes[fd]);
    // open takes the lowest free number, which is `fd`: the lower ones are open by now.
    if (opened >= 0 && opened != fd) close(opened);
  }
}

files::File standardInput() { return STDIN_FILENO; }
files::File standardOutput() { return STDOUT_FILENO; }
std::string standardInputPath() { return "/dev/stdin"; }

std::vector<std::string> expandWildcards(std::vector<std::string> paths) { return paths; }

bool sameRegularFile(files::File a, files::File b) {
  struct stat first {}, second {};
  if (fstat(a, &first) != 0 || fstat(b, &second) != 0) return false;
  if (!S_ISREG(first.st_mode) || !S_ISREG(second.st_mode)) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::vector<std::string> arguments(int argc, char** argv) { return {argv, argv + argc}; }

void catchStopRequests(files::File wake) {
  gWake = wake;
  // Without SA_RESTART, so that a read or write that blocks sees the signal.
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int stopSignal() { return static_cast<int>(gStopSignal); }

int terminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

bool textIsUtf8() {
  // The C locale's ASCII included: its texts are the program's own as written, in UTF-8.
  const char* codeset = nl_langinfo(CODESET);
  return std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0 ||
         std::strcmp(codeset, "ANSI_X3.4-1968") == 0;
}

std::string localText(std::string_view utf8) {
  if (textIsUtf8()) return std::string(utf8);
  const std::string to = std::string(nl_langinfo(CODESET)) + "//TRANSLIT";
  const iconv_t convert = iconv_open(to.c_str(), "UTF-8");
  if (convert == reinterpret_cast<iconv_t>(-1)) return std::string(utf8);
  std::string out;
  char* in = const_cast<char*>(utf8.data());
  std::size_t left = utf8.size();
  char chunk[256];
  while (left > 0) {
    char* at = chunk;
    std::size_t room = sizeof chunk;
    const std::size_t done = iconv(convert, &in, &left, &at, &room);
    out.append(chunk, static_cast<std::size_t>(at - chunk));
    if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    // A character the set cannot show even so: a "?" in its place, the rest of its bytes passed.
    out += '?';
    ++in;
    --left;
    while (left > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80) {
      ++in;
      --left;
    }
  }
  iconv_close(convert);
  return out;
}

}  // namespace halvic::console
