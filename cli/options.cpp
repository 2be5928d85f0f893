#include "cli/options.h"

#include <getopt.h>

#include "cli/names.h"
#include "cli/problems.h"
#include "engine/conversion.h"
#include "platform/text.h"
#include "resources/resources.h"

namespace halvic::cli {
namespace {

using res::Text;
using res::text;

const char* const kHelp =
    "Použití:\n"
    "  halvic-cli -f Z -t DO VSTUP VÝSTUP           převede jeden soubor\n"
    "  halvic-cli -f Z -t DO --dir VSTUP ADRESÁŘ    převede soubory jednoho adresáře\n"
    "  halvic-cli -f Z -t DO --tree VSTUP ADRESÁŘ   převede celý adresářový strom\n"
    "  halvic-cli -f Z -t DO [-] < vstup > výstup   převádí standardní vstup na výstup\n"
    "  halvic-cli --list | --help\n"
    "\n"
    "Převádí české a slovenské texty mezi jednobajtovými kódováními (bajt po bajtu)\n"
    "a z nich do UTF-8 a zpět; vstupní soubor nikdy nezmění. Převádí stejně jako okno\n"
    "programu Halvic.\n"
    "\n"
    "Volby:\n"
    "  -f, --from KÓDOVÁNÍ  vstupní kódování\n"
    "  -t, --to KÓDOVÁNÍ    výstupní kódování\n"
    "      --dir            VSTUP je adresář, případně se vzorem za posledním lomítkem\n"
    "                       (např. texty/*.txt); převedené soubory vzniknou pod stejnými\n"
    "                       jmény v ADRESÁŘI, který se podle potřeby vytvoří\n"
    "      --tree           totéž v celém stromu pod adresářem, zrcadleném do ADRESÁŘE\n"
    "      --bom            každý výstup v UTF-8 začne značkou pořadí bajtů (EF BB BF)\n"
    "      --replace[=ZNAK] znak, který výstupní kódování nemá, a bajty, které nejsou\n"
    "                       UTF-8, nahradí otazníkem (nebo ZNAKEM) a na konci vypíše,\n"
    "                       kolik jich bylo a kde byl první; bez této volby úlohu ukončí\n"
    "                       první z nich, s řádkem a sloupcem, kde stojí\n"
    "  -q, --quiet          bez ukazatele průběhu, vypíše jen chyby\n"
    "  -l, --list           vypíše známá kódování a jejich další jména\n"
    "  -h, --help           vypíše tuto nápovědu\n"
    "\n"
    "Kódování se zadává jménem z okna nebo jeho dalším jménem, bez ohledu na velikost\n"
    "písmen (viz --list). ASCII může být jen výstupní kódování.\n"
    "\n"
    "Příklady:\n"
    "  halvic-cli -f cp852 -t cp1250 dopis.txt dopis-win.txt\n"
    "  halvic-cli -f \"PC - Latin 2\" -t latin2 --dir 'stare/*.txt' nove\n"
    "  halvic-cli -f kamenicky -t windows-1250 --tree archiv archiv-1250\n"
    "  halvic-cli -f cp1250 -t ascii < clanek.html > clanek-ascii.html\n"
    "  halvic-cli -f cp852 -t utf-8 --tree archiv archiv-utf8\n"
    "  halvic-cli -f utf-8 -t cp1250 --replace poznamky.txt poznamky-win.txt\n"
    "\n"
    "Návratový kód: 0 hotovo, 1 chyba, 2 chybný příkaz, 130 přerušeno (Ctrl-C).\n";

int usageError(std::FILE* err, const std::string& message) {
  std::fprintf(err, "%s: %s\nNápověda: %s --help\n", kProgram, message.c_str(), kProgram);
  return kExitUsage;
}

}  // namespace

int parseCommandLine(int argc, char** argv, Options& options, std::FILE* out, std::FILE* err) {
  enum { kDir = 256, kTree, kBom, kReplace };
  static const option kLong[] = {
      {"from", required_argument, nullptr, 'f'}, {"to", required_argument, nullptr, 't'},
      {"dir", no_argument, nullptr, kDir},       {"tree", no_argument, nullptr, kTree},
      {"bom", no_argument, nullptr, kBom},       {"replace", optional_argument, nullptr, kReplace},
      {"quiet", no_argument, nullptr, 'q'},      {"list", no_argument, nullptr, 'l'},
      {"help", no_argument, nullptr, 'h'},       {nullptr, 0, nullptr, 0},
  };
  std::string fromName, toName;
  bool haveFrom = false, haveTo = false, dir = false, tree = false;
  opterr = 0;
  optind = 0;  // getopt starts afresh, as at a first call
  for (;;) {
    const int c = getopt_long(argc, argv, ":f:t:qlh", kLong, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'f': fromName = optarg; haveFrom = true; break;
      case 't': toName = optarg; haveTo = true; break;
      case 'q': options.quiet = true; break;
      case kDir: dir = true; break;
      case kTree: tree = true; break;
      case kBom: options.bom = true; break;
      case kReplace: options.replacement = optarg ? optarg : "?"; break;
      case 'l': std::fputs(encodingList().c_str(), out); return kExitDone;
      case 'h': std::fputs(kHelp, out); return kExitDone;
      case ':':
        return usageError(err, std::string("volba ") + argv[optind - 1] + " potřebuje hodnotu");
      default: {
        // A known long option given a value ("--dir=x") comes back with its own value in
        // optopt, a long option nobody knows with 0; either way the word is the one just passed.
        bool longOption = optopt == 0;
        for (const option* o = kLong; o->name; ++o) longOption = longOption || o->val == optopt;
        if (!longOption)
          return usageError(err, std::string("neznámá volba: -") + static_cast<char>(optopt));
        const std::string word = argv[optind - 1];
        if (optopt == 0) return usageError(err, "neznámá volba: " + word);
        return usageError(err, "volba " + word.substr(0, word.find('=')) + " nepřijímá hodnotu");
      }
    }
  }
  for (int i = optind; i < argc; ++i) options.paths.emplace_back(argv[i]);

  if (dir && tree) return usageError(err, "--dir a --tree nelze použít spolu");
  options.mode = tree ? JobMode::Tree : dir ? JobMode::Directory : JobMode::SingleFile;
  if (!haveFrom) return usageError(err, "chybí vstupní kódování (-f)");
  if (!haveTo) return usageError(err, "chybí výstupní kódování (-t)");
  options.from = encodingByName(fromName);
  if (!options.from) return usageError(err, "neznámé kódování: " + fromName + " (viz --list)");
  options.to = encodingByName(toName);
  if (!options.to) return usageError(err, "neznámé kódování: " + toName + " (viz --list)");
  if (!isInputEncoding(*options.from)) return usageError(err, "ASCII může být jen výstupní kódování");
  // Whatever the input: a replacement that could never be written is a mistake either way.
  if (const auto& r = options.replacement) {
    char32_t code = 0;
    if (r->empty() || utf8::decode(*r, code) != r->size())
      return usageError(err, replacementNotOneCharacterText(*r));
    if (!holdsCharacter(*options.to, *r))
      return usageError(err, "--replace: " + unheldCharacterText(code, *options.to));
  }

  const auto& paths = options.paths;
  const bool dash = paths.size() >= 1 && paths[0] == "-";
  options.filter = options.mode == JobMode::SingleFile &&
                   (paths.empty() || (paths.size() == 1 && dash) ||
                    (paths.size() == 2 && dash && paths[1] == "-"));
  if (!options.filter) {
    for (const std::string& p : paths)
      if (p == "-") return usageError(err, "„-“ (standardní vstup a výstup) stojí jen samo, bez souborů");
    const bool single = options.mode == JobMode::SingleFile;
    if (paths.empty()) return usageError(err, "chybí vstupní a výstupní adresář");
    if (paths.size() == 1)
      return usageError(err, single ? "chybí výstupní soubor" : "chybí výstupní adresář");
    if (paths.size() > 2) return usageError(err, "nadbytečný argument: " + paths[2]);
  }
  // The window's own checks, in its order.
  if (*options.from == *options.to) return usageError(err, text(Text::SameEncodings));
  if (!options.filter && paths[0] == paths[1]) return usageError(err, text(Text::SameFiles));
  return -1;
}

}  // namespace halvic::cli
