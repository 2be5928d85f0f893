#pragma once
// What a command-line program gets from its system: its standard streams, its arguments and
// the requests to stop it, over POSIX (console.cpp) or Win32 (win32/console.cpp).

#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace halvic::console {

// Whether the help and the messages show a pattern in double quotes with backslashes, as
// cmd.exe takes it, instead of the POSIX shell's single quotes.
#ifdef _WIN32
inline constexpr bool kPatternsInDoubleQuotes = true;
#else
inline constexpr bool kPatternsInDoubleQuotes = false;
#endif

// First thing in main. A standard stream the program was started without (closed) is opened on
// the null device the wrong way round, so that no file the program opens takes its number and
// every use of it fails as on a closed stream (EBADF). On Windows the streams carry bytes (no
// CR-LF or Ctrl-Z is added or taken) and the console is told that the texts are UTF-8.
void prepareStandardStreams();

files::File standardInput();
files::File standardOutput();
// Standard input as a path that opens it ("/dev/stdin"); empty where the system has none.
std::string standardInputPath();

// True when the two are one regular file on the disk, under whatever names.
bool sameRegularFile(files::File a, files::File b);

// The program's arguments, argv[0] first: on Windows taken from the system's UTF-16 command
// line into UTF-8, so that every file name arrives whole; elsewhere the bytes as they came.
std::vector<std::string> arguments(int argc, char** argv);

// The file arguments with their wildcards taken as the files they match: on Windows, whose
// shells leave that to the program, a "*" or "?" in a path's last component gives the regular
// files it matches in that directory, by name, the path before it kept as typed; a path that
// matches none stays as it is, for its failure to name it. Elsewhere the shell has done it, and
// the paths stay as they came.
std::vector<std::string> expandWildcards(std::vector<std::string> paths);

// From now on a request to stop (SIGINT or SIGTERM; on Windows a console's Ctrl-C, Ctrl-Break
// or closing, taken as SIGINT) is kept for stopSignal() and raises `wake`; it cuts short a read
// or write of the standard streams that blocks. A second request ends the program at once.
void catchStopRequests(files::File wake);

// The signal of the first request to stop, 0 while none has come.
int stopSignal();

// The width of the terminal on standard error, in columns; 80 when it cannot be told.
int terminalColumns();

// True when the terminal's texts are UTF-8: the locale's character set on POSIX (the C locale's
// ASCII taken as UTF-8, as the program's own texts are written), always on Windows, whose
// console the program tells so.
bool textIsUtf8();

// A UTF-8 text of the program's own in the locale's character set, what that lacks in a near
// form or as "?": the texts from its catalogue come so already, the names and characters it
// writes itself do not. Unchanged where the texts are UTF-8.
std::string localText(std::string_view utf8);

}  // namespace halvic::console
