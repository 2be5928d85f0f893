/*
 * Turns the command line into an Options that says which kind of run follows: detection,
 * conversion in place, the filter to standard output, or a job with one input and one output.
 * parseCommandLine() first lets getopt_long collect raw values, then checks them in a fixed order,
 * since later checks use encodings and paths that earlier ones have settled. The first mistake
 * ends it through usageError(), which prints the message and gives the exit status. The help texts
 * stand here untranslated and are put into the user's language only when printed.
 */
#include "cli/options.h"

#include <getopt.h>

#include "cli/l10n.h"
#include "cli/names.h"
#include "cli/problems.h"
#include "engine/conversion.h"
#include "platform/console.h"
#include "platform/files.h"
#include "resources/resources.h"
#include "text/utf8.h"

namespace halvic::cli {
namespace {

using res::Text;

// The whole literal is one msgid, so changing a single character of it here means changing it in
// both catalogues too. It is printed with fputs and not as a format, so a percent sign in it would
// need no doubling.
const char* const kHelp = N_(
    "Usage:\n"
    "  halvic-cli -f FROM -t TO [FILE...]         converts to standard output\n"
    "  halvic-cli -f FROM -t TO -o OUTPUT FILE    converts one file into another\n"
    "  halvic-cli -f FROM -t TO --dir INPUT DIR   converts a directory's files\n"
    "  halvic-cli -f FROM -t TO --tree INPUT DIR  converts a whole directory tree\n"
    "  halvic-cli --detect [--brief] [FILE...]    names the encoding of each file\n"
    "  halvic-cli --list | --help | --version\n"
    "\n"
    "Converts Czech and Slovak texts between single-byte encodings and from them into\n"
    "UTF-8 and back, each character as the output encoding writes it (or in its plain\n"
    "form); never changes an input file. Each FILE goes to standard output in turn\n"
    "(standard input without one, and for \"-\"); -o writes one FILE into OUTPUT\n"
    "instead. Converts as the window of Halvic does.\n"
    "\n"
    "Options:\n"
    "  -f, --from ENCODING  the input encoding, or auto: each file's encoding is\n"
    "                       detected (see --detect) and the file converted from what\n"
    "                       was found; a file in the output encoding already, ASCII,\n"
    "                       an empty file and binary data are copied unchanged, a\n"
    "                       mixed file (UTF-8 and another encoding) stretch by\n"
    "                       stretch\n"
    "  -t, --to ENCODING    the output encoding\n"
    "  -o, --output OUTPUT  converts the one FILE (or standard input) into the file\n"
    "                       OUTPUT\n"
    "      --dir            INPUT is a directory, possibly with a pattern after its\n"
    "                       last slash (e.g. 'texts/*.txt', quoted); the converted\n"
    "                       files are made under the same names in DIR, which is\n"
    "                       created when needed\n"
    "      --tree           the same in the whole tree below the directory, mirrored\n"
    "                       into DIR\n"
    "      --bom            each UTF-8 output starts with a byte-order mark\n"
    "                       (EF BB BF)\n"
    "      --replace[=CHAR] writes ? (or CHAR) for a character the output lacks and\n"
    "                       for bytes that are not UTF-8, and at the end says how\n"
    "                       many there were and where the first stood; --replace=\n"
    "                       leaves them out; without the option the first of them\n"
    "                       ends the job, with its line and column\n"
    "      --letters-only   between two single-byte encodings converts only the 45\n"
    "                       Czech and Slovak letters (and Ö Ü ö ü ß) and copies every\n"
    "                       other byte unchanged, as older versions did\n"
    "      --detect         converts nothing: prints for each FILE (standard input\n"
    "                       without one, and for \"-\") a line \"FILE: encoding\" with\n"
    "                       what else was found: ascii, utf-8, cp1250, iso-8859-2,\n"
    "                       cp852, mac-ce or kamenicky, or empty or binary\n"
    "      --brief          with --detect, prints only each encoding's name in its\n"
    "                       standard spelling: CP1250, ISO-8859-2, CP852, ASCII,\n"
    "                       MAC-CENTRALEUROPE, KEYBCS2 or UTF-8 (mixed or binary\n"
    "                       for what has no one encoding)\n"
    "  -q, --quiet          no progress shown, only errors printed\n"
    "  -l, --list           prints the known encodings and their other names\n"
    "  -h, --help           prints this help\n"
    "      --version        prints the program's version\n"
    "\n"
    "An encoding is given by its name in the window or by one of its other names, in\n"
    "any letter case (see --list). ASCII can only be an output encoding.\n"
    "\n"
    "Examples:\n"
    "  halvic-cli -f cp852 -t cp1250 dopis.txt > dopis-win.txt\n"
    "  halvic-cli -f cp852 -t cp1250 -o dopis-win.txt dopis.txt\n"
    "  halvic-cli -f \"PC - Latin 2\" -t latin2 --dir 'stare/*.txt' nove\n"
    "  halvic-cli -f kamenicky -t windows-1250 --tree archiv archiv-1250\n"
    "  halvic-cli -f cp1250 -t ascii < clanek.html > clanek-ascii.html\n"
    "  halvic-cli -f cp852 -t utf-8 --tree archiv archiv-utf8\n"
    "  halvic-cli -f utf-8 -t cp1250 --replace -o poznamky-win.txt poznamky.txt\n"
    "  halvic-cli -f auto -t utf-8 --tree archiv archiv-utf8\n"
    "  halvic-cli --detect *.txt\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 wrong command line, 130 interrupted (Ctrl-C).\n");

// What becomes of the files a job writes, and the options that go with it.
const char* const kFilesHelp = N_(
    "\n"
    "Files written:\n"
    "  Each output file appears only whole: it is written under a temporary name\n"
    "  (.halvic-...) beside its real one and renamed into place when done, so a\n"
    "  failure, a stop or a kill leaves an older file of that name as it was. It\n"
    "  gets its input's permissions, and an output directory its source directory's,\n"
    "  less the umask, as cp -r gives them.\n"
    "  -k, --keep-going     --dir and --tree go on past a file that fails, name each\n"
    "                       one, and end with status 1 and how many failed\n"
    "      --preserve       outputs also keep their inputs' modification times\n");

// Converting files into themselves.
const char* const kInPlaceHelp = N_(
    "      --in-place[=SUFFIX]  halvic-cli -f FROM -t TO --in-place FILE... converts\n"
    "                       each FILE into itself: written beside it and renamed\n"
    "                       over it, keeping its permissions and owner; with SUFFIX\n"
    "                       the old file stays as FILE+SUFFIX. A failure or a stop\n"
    "                       leaves the file as it was; a symbolic link is refused\n");

// What becomes of the line ends.
const char* const kLineEndsHelp = N_(
    "\n"
    "Line ends and names:\n"
    "      --eol=lf|crlf|cr every line end of the input (CR LF, a lone CR or a lone\n"
    "                       LF) becomes LF (Linux, macOS), CR LF (DOS, Windows) or\n"
    "                       CR (the classic Mac); without it every byte of the line\n"
    "                       ends stays. --detect names line ends other than LF\n"
    "      --names          --dir and --tree convert each output's name as its\n"
    "                       contents (with -f auto from the encoding all the names\n"
    "                       are found in); two names that would be one, or a name\n"
    "                       the output cannot hold, fail the job before anything of\n"
    "                       that directory is written\n");

// Undoing an earlier conversion's breakage.
const char* const kRepairHelp = N_(
    "\n"
    "Broken text:\n"
    "      --repair         with -f auto or -f utf-8: a UTF-8 file that an earlier\n"
    "                       conversion broke whole (UTF-8 read as cp1250 or another\n"
    "                       encoding and saved as UTF-8 again, or a DOS file\n"
    "                       converted as cp1250) is converted as it was before; one\n"
    "                       broken only in part, or longer than 1000000 bytes, as it\n"
    "                       stands; the end names each. --detect tells how a file\n"
    "                       was broken\n");

// A pattern in the help and the messages, quoted as the user types it: on Windows, whose
// cmd.exe knows no single quotes, in double quotes and with backslashes ('stare/*.txt' becomes
// "stare\*.txt"). Apostrophes of the prose ("inputs' times") hold spaces and stay.
std::string asTyped(std::string text) {
  // A constant of the platform: where patterns are typed in single quotes the text goes back
  // untouched.
  if (!console::kPatternsInDoubleQuotes) return text;
  std::size_t open = text.find('\'');
  while (open != std::string::npos) {
    const std::size_t close = text.find('\'', open + 1);
    // A last apostrophe without a partner belongs to the prose and stays.
    if (close == std::string::npos) break;
    // Runs from the opening quote up to, but without, the closing one.
    const std::string_view quoted = std::string_view(text).substr(open, close - open);
    if (quoted.find('*') == std::string_view::npos ||
        quoted.find_first_of(" \n") != std::string_view::npos) {
      open = close;  // perhaps the opening one of a pattern
      continue;
    }
    // One character replaces one character here and in the slashes below, so the positions in open
    // and close stay right.
    text[open] = text[close] = '"';
    for (std::size_t i = open; i < close; ++i)
      if (text[i] == '/') text[i] = '\\';
    open = text.find('\'', close + 1);
  }
  return text;
}

// Gives back the exit status, so that a check can print and leave in one return statement. The
// message goes in as a %s argument: a percent sign in a file or encoding name the user typed is
// printed as it is.
int usageError(std::FILE* err, const std::string& message) {
  std::fprintf(err, "%s: %s\n", kProgram, asTyped(message).c_str());
  std::fprintf(err, _("Try '%s --help' for more information.\n"), kProgram);
  return kExitUsage;
}

}  // namespace

// Returns -1 when the run should go on with the filled options, otherwise the exit status to end
// with: kExitDone after the list, the help or the version, kExitUsage after a mistake. The options
// are filled along the way, so they are complete only after -1. The caller tells the two apart by
// the sign, so no exit status may be negative.
int parseCommandLine(int argc, char** argv, Options& options, std::FILE* out, std::FILE* err) {
  // Long options without a short letter start at 256, above every character code, so their values
  // cannot collide with a letter in the switch or in the optopt search below.
  enum {
    kDir = 256, kTree, kBom, kReplace, kVersion, kDetect, kBrief, kPreserve, kLettersOnly,
    kInPlace, kEol, kNames, kRepair
  };
  // With a null third field getopt_long returns the fourth, which is how a long option and its
  // short letter reach the same case. The entry of zeros ends the table, for getopt_long and for
  // the search in the default case.
  static const option kLong[] = {
      {"from", required_argument, nullptr, 'f'}, {"to", required_argument, nullptr, 't'},
      {"dir", no_argument, nullptr, kDir},       {"tree", no_argument, nullptr, kTree},
      {"bom", no_argument, nullptr, kBom},       {"replace", optional_argument, nullptr, kReplace},
      {"quiet", no_argument, nullptr, 'q'},      {"list", no_argument, nullptr, 'l'},
      {"help", no_argument, nullptr, 'h'},       {"version", no_argument, nullptr, kVersion},
      {"detect", no_argument, nullptr, kDetect}, {"brief", no_argument, nullptr, kBrief},
      {"output", required_argument, nullptr, 'o'}, {"keep-going", no_argument, nullptr, 'k'},
      {"preserve", no_argument, nullptr, kPreserve},
      {"letters-only", no_argument, nullptr, kLettersOnly},
      {"in-place", optional_argument, nullptr, kInPlace},
      {"eol", required_argument, nullptr, kEol},
      {"names", no_argument, nullptr, kNames}, {"repair", no_argument, nullptr, kRepair},
      {nullptr, 0, nullptr, 0},
  };
  // Kept as typed until all options are read, since --detect takes no encodings and must be able
  // to refuse them. An option given twice keeps its last value.
  std::string fromName, toName;
  // Optional, so that -o with an empty name still counts as given.
  std::optional<std::string> output;
  bool haveFrom = false, haveTo = false, dir = false, tree = false;
  // Silences getopt's own messages; the cases below print theirs in the user's language.
  opterr = 0;
  optind = 0;  // getopt starts afresh, as at a first call
  for (;;) {
    // The leading colon makes a missing value come back as ':' instead of '?', so that it gets its
    // own message.
    const int c = getopt_long(argc, argv, ":f:t:o:qlhk", kLong, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'f': fromName = optarg; haveFrom = true; break;
      case 't': toName = optarg; haveTo = true; break;
      case 'o': output = optarg; break;
      case 'q': options.quiet = true; break;
      case kDir: dir = true; break;
      case kTree: tree = true; break;
      case kBom: options.bom = true; break;
      // An optional value must be joined by "=". "--replace" alone has a null optarg and gives
      // "?", "--replace=" gives an empty string, which leaves characters out, and in "--replace x"
      // the x is a FILE.
      case kReplace: options.replacement = optarg ? optarg : "?"; break;
      case kDetect: options.detect = true; break;
      case kBrief: options.brief = true; break;
      case 'k': options.keepGoing = true; break;
      case kPreserve: options.preserve = true; break;
      case kLettersOnly: options.lettersOnly = true; break;
      // Set even without a suffix: the empty string means in place with no old file kept, while an
      // unset value means not in place at all.
      case kInPlace: options.inPlace = optarg ? optarg : ""; break;
      case kNames: options.names = true; break;
      case kRepair: options.repair = true; break;
      case kEol: {
        const std::string_view to = optarg;
        // Keep doubles as the mark of a word that matched nothing, so no value of --eol can ask
        // for it; leaving the option out does. The comparison is exact, so "LF" is refused.
        options.lineEnd = to == "lf" ? LineEnd::Lf : to == "crlf" ? LineEnd::CrLf
                        : to == "cr" ? LineEnd::Cr : LineEnd::Keep;
        if (options.lineEnd == LineEnd::Keep)
          return usageError(err, formatted(_("--eol takes lf, crlf or cr, not %s"), optarg));
        break;
      }
      // The list, the help and the version end the parse where they stand. Thus "--help --eol=x"
      // prints the help, while "--eol=x --help" fails on the value first.
      case 'l': std::fputs(encodingList().c_str(), out); return kExitDone;
      case 'h':
        // Only this part goes through asTyped(): the English of the four others quotes no pattern.
        std::fputs(asTyped(_(kHelp)).c_str(), out);
        std::fputs(_(kFilesHelp), out);
        std::fputs(_(kInPlaceHelp), out);
        std::fputs(_(kLineEndsHelp), out);
        std::fputs(_(kRepairHelp), out);
        return kExitDone;
      case kVersion: std::fprintf(out, "%s %s\n", kProgram, res::kVersion); return kExitDone;
      case ':':
        // A value can be missing only when no word follows, so the word just passed is the option
        // itself.
        return usageError(err, formatted(_("option %s needs a value"), argv[optind - 1]));
      default: {
        // A known long option given a value ("--dir=x") comes back with its own value in
        // optopt, a long option nobody knows with 0; either way the word is the one just passed.
        bool longOption = optopt == 0;
        // Three cases come apart here. "-x" leaves 'x' in optopt, which no table entry has, so it
        // is an unknown letter; "--bogus" leaves 0; "--dir=x" leaves 256, the value of kDir.
        for (const option* o = kLong; o->name; ++o) longOption = longOption || o->val == optopt;
        if (!longOption)
          return usageError(err, formatted(_("unknown option: -%c"), optopt));
        const std::string word = argv[optind - 1];
        if (optopt == 0) return usageError(err, formatted(_("unknown option: %s"), word.c_str()));
        // Cuts the value off for the message: in "--dir=x" the "=" is at 5, which leaves "--dir".
        // Without an "=" the whole word stays.
        return usageError(
            err, formatted(_("option %s takes no value"), word.substr(0, word.find('=')).c_str()));
      }
    }
  }
  // getopt_long by default moves the words that are not options behind them, so a FILE may stand
  // between options and is still found from optind on.
  for (int i = optind; i < argc; ++i) options.paths.emplace_back(argv[i]);
  // A --dir or --tree pattern is the job's own to match.
  if (!dir && !tree) options.paths = console::expandWildcards(std::move(options.paths));

  // Handled before the encodings are asked for, since detection needs none. It returns from here,
  // so every check below can take it that something is to be converted.
  if (options.detect) {
    if (options.repair)
      return usageError(err, _("--detect tells of broken text already: --repair goes with a "
                               "conversion from -f auto or -f utf-8"));
    if (haveFrom || haveTo || dir || tree || output || options.lettersOnly || options.inPlace ||
        options.lineEnd != LineEnd::Keep || options.names)
      return usageError(
          err, _("--detect converts nothing: it goes with neither -f, -t, -o, --dir nor --tree"));
    // No FILE means standard input, written as the same "-" the user could type.
    if (options.paths.empty()) options.paths.emplace_back("-");
    return -1;
  }
  // With --detect the parse has already returned, so --brief here stands without it.
  if (options.brief) return usageError(err, _("--brief goes with --detect alone"));
  if (dir && tree) return usageError(err, _("--dir and --tree cannot be used together"));
  // Comes before the check of --dir and --tree, so that on such a system the user is not first
  // told to add one of them.
  if (options.names && files::kNamesAreUnicode)
    return usageError(err, _("--names is not needed here: the system's file names are Unicode"));
  if (options.names && !dir && !tree)
    return usageError(err, _("--names goes with --dir or --tree"));
  // SingleFile here also covers the filter and --in-place; the branches below tell those apart.
  options.mode = tree ? JobMode::Tree : dir ? JobMode::Directory : JobMode::SingleFile;
  if (!haveFrom) return usageError(err, _("the input encoding is missing (-f)"));
  if (!haveTo) return usageError(err, _("the output encoding is missing (-t)"));
  // The input side also knows auto, so it has a lookup of its own. Both lookups must succeed
  // before the checks below dereference the two encodings.
  options.from = inputChoiceByName(fromName);
  if (!options.from)
    return usageError(err, formatted(_("unknown encoding: %s (see --list)"), fromName.c_str()));
  options.to = encodingByName(toName);
  // A name only the input lookup knows is auto in one of its spellings. It gets its own message,
  // since "unknown encoding" would be untrue of it.
  if (!options.to && inputChoiceByName(toName))
    return usageError(err, _("auto (detection) can only be the input encoding"));
  if (!options.to)
    return usageError(err, formatted(_("unknown encoding: %s (see --list)"), toName.c_str()));
  // ASCII has a name, so the lookup finds it; only this check keeps it from being an input.
  if (!isInputChoice(*options.from))
    return usageError(err, _("ASCII can only be an output encoding"));
  if (options.repair && *options.from != kAutoDetect && *options.from != kUtf8)
    return usageError(err, _("--repair goes with -f auto or -f utf-8: it undoes a breakage of "
                             "UTF-8 text"));
  // UTF-8 into UTF-8 is a conversion only where it repairs.
  const bool sameEncodings = *options.from == *options.to && !options.repair;
  // -f auto passes when the output is a single-byte encoding: what each file is in comes out only
  // once it is read.
  if (options.lettersOnly && (*options.from == kUtf8 || *options.to == kUtf8))
    return usageError(err, _("--letters-only goes only between two single-byte encodings"));
  // Whatever the input: a replacement that could never be written is a mistake either way.
  if (const auto& r = options.replacement) {
    // Filled by the decoding in the next check and used by the message of the one after it, so
    // their order matters.
    char32_t code = 0;
    // decode() gives the length of the first character, or 0 for bytes that begin none, so it
    // equals the whole size only for exactly one character. "č" is two bytes and gives 2 of 2;
    // "ab" gives 1 of 2 and is refused. An empty replacement skips both checks, as it writes
    // nothing.
    if (!r->empty() && utf8::decode(*r, code) != r->size())
      return usageError(err, replacementNotOneCharacterText(*r));
    if (!r->empty() && !holdsCharacter(*options.to, *r))
      return usageError(err, "--replace: " + unheldCharacterText(code, *options.to));
  }

  // Each FILE to standard output; one FILE into -o's OUTPUT; a directory's or a tree's INPUT
  // into DIRECTORY; with --in-place each FILE into itself.
  auto& paths = options.paths;
  // Returns on its own and leaves jobInput and jobOutput unset, since input and output are one
  // file here and the check for the same file below would refuse it.
  if (options.inPlace) {
    if (dir || tree || output)
      return usageError(err, _("--in-place converts each FILE into itself: no -o, --dir or --tree"));
    if (paths.empty()) return usageError(err, _("--in-place needs the FILEs to convert"));
    // Only the bare "-" means standard input; a file of that name can be given as "./-".
    for (const std::string& p : paths)
      if (p == "-") return usageError(err, _("--in-place converts files, not standard input"));
    // The suffix is joined to the file's name, so a slash in it would put the old file into
    // another directory.
    if (options.inPlace->find('/') != std::string::npos)
      return usageError(err, _("the --in-place suffix cannot hold a \"/\""));
    if (sameEncodings) return usageError(err, numberedText(Text::SameEncodings));
    return -1;
  }
  const bool single = options.mode == JobMode::SingleFile;
  // Without -o there is no output file to name, so the job's paths stay unset and the comparison
  // of the two files at the end is skipped.
  if (single && !output) {
    options.filter = true;
    if (paths.empty()) paths.emplace_back("-");
  } else {
    // -o OUTPUT without a FILE, or with "-", converts standard input by the name the system
    // gives it, so that a job reads it to its end as any input without a size.
    const std::string standardInput = console::standardInputPath();
    // An empty name means the system has none for standard input. Then "-" stays in the list and
    // is refused by the loop below, and an empty list is told that it needs a FILE.
    if (single && !standardInput.empty() &&
        (paths.empty() || (paths.size() == 1 && paths[0] == "-")))
      paths = {standardInput};
    // Runs after the exchange above, so what it still finds is a "-" beside other FILEs, one the
    // system could not name, or one given as a directory.
    for (const std::string& p : paths)
      if (p == "-")
        return usageError(err, single ? _("\"-\" (standard input) cannot go with -o")
                                      : _("\"-\" (standard input) cannot be a directory"));
    if (single) {
      if (paths.empty()) return usageError(err, _("-o OUTPUT needs the one FILE to convert"));
      if (paths.size() > 1)
        return usageError(err, formatted(_("-o OUTPUT converts one FILE, not also %s"),
                                         paths[1].c_str()));
    } else {
      if (output) return usageError(err, _("-o goes with one FILE, not with --dir or --tree"));
      if (paths.empty()) return usageError(err, _("the input and output directories are missing"));
      // INPUT and DIR are told apart by position alone, so a single path is taken as INPUT and DIR
      // is the one reported missing.
      if (paths.size() == 1) return usageError(err, _("the output directory is missing"));
      // Most likely a pattern the shell expanded: `--dir d/*.txt out`.
      if (paths.size() > 2)
        return usageError(err, formatted(_("one argument too many: %s (a pattern such as "
                                           "'dir/*.txt' must be quoted)"),
                                         paths[2].c_str()));
    }
    // By now a single job has exactly one path and a set output, as the filter branch took the
    // case without -o, and a directory or tree job has exactly two paths. The names are kept as
    // typed; the comparison of their text below finds equal names even when no such file exists
    // yet.
    options.jobInput = paths[0];
    options.jobOutput = single ? *output : paths[1];
  }
  // The window's own checks, in its order.
  if (sameEncodings) return usageError(err, numberedText(Text::SameEncodings));
  // By device and inode too, before any job locks or cuts anything: "./a.txt" or a link to
  // the input is the input.
  if (!options.filter && (options.jobInput == options.jobOutput ||
                          files::sameFile(options.jobInput.c_str(), options.jobOutput.c_str())))
    return usageError(err, numberedText(Text::SameFiles));
  // Every check is passed: the caller chooses the run by detect, inPlace and filter, and a job
  // takes its kind from mode.
  return -1;
}

}  // namespace halvic::cli
