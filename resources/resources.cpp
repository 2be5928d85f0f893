/*
 * Supplies the program's wording, icons, window layout and version details as constant data.
 * Numbered texts sit in one table that text() searches; controlText() overrides a few with
 * accelerator-marked wording and falls back to text() for the others, while textOf() maps job
 * errors to text names. The version macros feed the about text, the constants and the version
 * record alike, so these agree. Icon lists, the dialog and the record are built on first call and
 * returned by reference.
 */
#include "resources/resources.h"

#include <iterator>

#include "resources/icon_data.h"

// Set by the build (resources/CMakeLists.txt); the fallbacks only keep an odd build compiling.
#ifndef HALVIC_VERSION
#define HALVIC_VERSION "1.0.0.1"
#endif
#ifndef HALVIC_VERSION_TEXT
#define HALVIC_VERSION_TEXT "2000.07.19"
#endif
#ifndef HALVIC_WEB_URL
#define HALVIC_WEB_URL "halvic.html"
#endif
#ifdef HALVIC_WINDOWS_PATHS
// Spliced into the middle of text 23 by literal concatenation, so it must stay a string literal.
// The doubled backslashes come out single.
#define HALVIC_EXAMPLE_PATTERN "C:\\soubory\\*.txt"
#else
#define HALVIC_EXAMPLE_PATTERN "/home/jana/dopisy/*.txt"
#endif

namespace halvic::res {

// A const at namespace scope is local to its file by default; these can be used elsewhere because
// resources.h declares them extern first.
const char* const kBrowseTitleInput = "Výběr vstupního souboru (adresáře)";
const char* const kBrowseTitleOutput = "Výběr výstupního souboru (adresáře)";
const char* const kAboutText =
    "Halvic  " HALVIC_VERSION_TEXT
    "\n"
    "verze " HALVIC_VERSION
    "\n\n"
    "převod kódování\n"
    "českých a slovenských textů";
const char* const kVersion = HALVIC_VERSION;
const char* const kVersionText = HALVIC_VERSION_TEXT;
const char* const kWebAddress = HALVIC_WEB_URL;

namespace {

struct NumberedText {
  int number;
  const char* text;
};

// Each number here equals the value of a Text name, so a new name needs a row or text() returns
// nullptr for it. Numbers with no name, such as 13 or 33, have no row. Placeholders like %FILE%
// are returned as they stand, for the caller to fill in.
constexpr NumberedText kTexts[] = {
    {8, "Pozastavit"},
    {9, "Spustit"},
    {10, "Chyba - Halvic"},
    {11, "Fatální chyba - Halvic"},
    {12, "Info - Halvic"},
    {15, "Nepodařilo se spustit webový prohlížeč!"},
    {16, "Nepodařilo se otevřít dialog!"},
    {17, "Všechny soubory"},
    {18, "Textové soubory"},
    {19, "Webové stránky"},
    {20, "Chyba při alokaci paměti!"},
    {21, "Kódování vstupního a výstupního souboru se shoduje!"},
    {22, "Vstupní a výstupní soubor se shoduje!"},
    {23,
     "Pokud zvolíte volbu \"celý adresář\", tak v řádku \"Vstupní adresář\" stačí napsat "
     "adresář.\n"
     "Zkonvertují se všechny soubory v adresáři.\n"
     "\n"
     "Je možné zvolit omezení na typ souboru.\n"
     "Např. " HALVIC_EXAMPLE_PATTERN "\n"
     "\n"
     "Pokud zvolíte volbu \"rekurzivně\", tak se konverze provede na celý adresářový strom.\n"
     "Konverzi lze opět omezit na některý typ souboru.\n"
     "\n"
     "Do řádku \"Výstupní adresář\" se v obou případech píše výstupní adresář.\n"
     "Pokud neexistuje, tak bude vytvořen.\n"
     "\n"
     "Kódování UTF-8 je v obou seznamech; volba \"rozpoznat automaticky\"\n"
     "zjistí kódování každého souboru zvlášť.\n"
     "\n"
     "Znak, který výstupní kódování nemá ani v prosté podobě, se zapíše jako \"?\",\n"
     "stejně jako bajty, které nejsou platné UTF-8.\n"
     "Kolik jich bylo a kde byl první, řekne okno po skončení převodu."},
    {24, "Pokračovat"},
    {25, "Nepodařilo se spustit konverzi!"},
    {28, "Připraven - Halvic"},
    {29, "Probíhá konverze - Halvic"},
    {30, "Pozastaveno - Halvic"},
    {31, "Hotovo - Halvic"},
    {32, "Nepodařilo se získat velikost souboru!"},
    {34, "Chyba při čtení ze souboru!"},
    {35, "Chyba při psaní do souboru!"},
    {36, "Vstupní soubor"},
    {37, "Výstupní soubor"},
    {38, "Vstupní adresář"},
    {39, "Výstupní adresář"},
    {41, "Nepodařilo se otevřít vstupní soubor!"},
    {42, "Nepodařilo se otevřít výstupní soubor!"},
    {43, "Při konverzi nastala chyba!"},
    {44,
     "Některé znaky nešlo převést, a proto byly nahrazeny znakem „?“ (celkem %COUNT%×).\n"
     "Poprvé v souboru %FILE% na řádku %LINE%, ve sloupci %COLUMN%."},
    {45, "Není zadán vstupní soubor (adresář)!"},
    {46, "Není zadán výstupní soubor (adresář)!"},
    {47, "V adresáři %DIRECTORY% není žádný soubor, který odpovídá vzoru „%PATTERN%“. "
         "Nic nebylo převedeno."},
    {48, "V adresáři %DIRECTORY% ani v jeho podadresářích není žádný soubor, který odpovídá "
         "vzoru „%PATTERN%“. Nic nebylo převedeno."},
    {49, "Nastavení nebylo uloženo: soubor %FILE% je větší než 1 MiB, a proto nebyl ani načten. "
         "Zůstává, jak je; po jeho odstranění se nastavení bude opět ukládat."},
    {50, "Nastavení nebylo uloženo: %FILE% není běžný soubor, který patří vám, ani odkaz na "
         "takový soubor. Zůstává, jak je."},
    {51, "Zjišťuje se, kolik souborů a dat se převede…"},
    {52, "Soubor %FILE% není v kódování UTF-8: na řádku %LINE%, ve sloupci %COLUMN% jsou bajty, "
         "které v UTF-8 nic neznamenají. Převod skončil; zvolte kódování souboru, nebo "
         "„rozpoznat automaticky“."},
};

}  // namespace

const char* text(int number) {
  // A linear search, so rows need no order, but of two rows with the same number only the first
  // would be found. The result points at a string literal: it stays valid for the whole run and
  // must not be freed.
  for (const NumberedText& entry : kTexts)
    if (entry.number == number) return entry.text;
  return nullptr;
}

// The cast selects the int overload. A scoped enum does not convert to int by itself, so without
// the cast this function would call itself endlessly.
const char* text(Text name) { return text(static_cast<int>(name)); }

// The wording repeats the table's with "&" before the accelerator letter, so a change to one of
// these texts must be made in both places. The letters P, S, V and T differ from those marked in
// mainDialog() (O, D, U, K, W, J, C, R, N). Pause and continue share P, and the file and directory
// forms of a label share their letter, so they suit one control that changes its text.
const char* controlText(Text name) {
  switch (name) {
    case Text::PauseButton: return "&Pozastavit";
    case Text::StartButton: return "&Spustit";
    case Text::ContinueButton: return "&Pokračovat";
    case Text::InputFileLabel: return "&Vstupní soubor";
    case Text::OutputFileLabel: return "Výs&tupní soubor";
    case Text::InputDirectoryLabel: return "&Vstupní adresář";
    case Text::OutputDirectoryLabel: return "Výs&tupní adresář";
    default: return text(name);
  }
}

std::optional<Text> textOf(JobError code) {
  // With no default label, a compiler that checks enum switches can point out a JobError added
  // later. ReadFailed, for example, gives Text::ReadError, which is number 34 in the table.
  switch (code) {
    case JobError::SizeUnavailable: return Text::SizeUnavailable;
    case JobError::ReadFailed: return Text::ReadError;
    case JobError::WriteFailed: return Text::WriteError;
    case JobError::OpenInputFailed: return Text::OpenInputFailed;
    case JobError::OpenOutputFailed: return Text::OpenOutputFailed;
    case JobError::WalkFailed: return Text::WalkFailed;
    // Told with the problem and its place; the window, which always replaces, never meets it.
    case JobError::Unconvertible:
    // halvic-cli's alone.
    case JobError::NameClash:
    case JobError::NameUnconvertible: break;
  }
  return std::nullopt;
}

const std::vector<ui::IconImage>& icon102() {
  // Built once, on the first call, and safely so if threads race to it. std::size takes the
  // element count from the array itself, so it cannot drift from the data, but it needs an array
  // of known size, not a pointer.
  static const std::vector<ui::IconImage> images = {
      {32, kIcon102Size32, std::size(kIcon102Size32)},
      {16, kIcon102Size16, std::size(kIcon102Size16)},
  };
  return images;
}

const std::vector<ui::IconImage>& windowIcon() {
  // The 32 and 16 entries use the same arrays as icon102(), so changing those pictures changes
  // both lists.
  static const std::vector<ui::IconImage> images = {
      {256, kIcon102Size256, std::size(kIcon102Size256)},
      {128, kIcon102Size128, std::size(kIcon102Size128)},
      {64, kIcon102Size64, std::size(kIcon102Size64)},
      {48, kIcon102Size48, std::size(kIcon102Size48)},
      {32, kIcon102Size32, std::size(kIcon102Size32)},
      {16, kIcon102Size16, std::size(kIcon102Size16)},
  };
  return images;
}

// Each control gives its id, kind, style, text, x, y, width, height and tab flag; four captions
// add the id of the edit or list they belong to, as 1025 does with 1000. The id -1 is shared by
// several controls and so cannot single one out. Columns end at 281, 7 short of the width 288: 229
// + 52, 147 + 134 and 214 + 67. The closing id list holds every control flagged tab except 1012
// and 1013: of the three radio buttons only 1011 appears, placed before the encoding lists.
const ui::DialogTemplate& mainDialog() {
  using enum ui::ControlKind;
  using ui::ES_AUTOHSCROLL, ui::SS_CENTER, ui::SS_CENTERIMAGE, ui::SS_LEFT, ui::SS_RIGHT,
      ui::WS_BORDER, ui::WS_DISABLED, ui::WS_VSCROLL;
  constexpr bool tab = true;
  constexpr bool noTab = false;
  // The encoding lists stand under their captions, each as wide as half the window, so that
  // every entry ("rozpoznat automaticky" the longest) shows whole in the closed list. The labels
  // have room for their texts in a face wider than the one the template names, as Windows
  // without it and Wine draw them.
  static const ui::DialogTemplate dialog = {
      "HLAVNIDIALOG",
      100, 100, 288, 183,
      "MS Sans Serif", 8,
      {
          {101, Static, SS_RIGHT | SS_CENTERIMAGE, "0", 261, 92, 12, 14, noTab},
          {-1, Static, SS_RIGHT | SS_CENTERIMAGE, "%", 273, 92, 8, 14, noTab},
          {1002, PushButton, WS_DISABLED, "St&orno", 229, 116, 52, 14, tab},
          {1003, DefPushButton, 0, nullptr, 229, 139, 52, 14, tab},
          {1004, ProgressBar, WS_BORDER, "Progress1", 7, 92, 250, 14, noTab},
          {1000, Edit, WS_BORDER | ES_AUTOHSCROLL, nullptr, 69, 7, 111, 14, tab},
          {1025, Static, SS_LEFT | SS_CENTERIMAGE, nullptr, 9, 7, 58, 14, noTab, 1000},
          {1026, Static, SS_LEFT | SS_CENTERIMAGE, nullptr, 9, 33, 58, 14, noTab, 1001},
          {1001, Edit, WS_BORDER | ES_AUTOHSCROLL, nullptr, 69, 33, 111, 14, tab},
          {1005, ComboBox, WS_VSCROLL, nullptr, 7, 59, 134, 72, tab},
          {-1, Static, SS_LEFT, "Vstupní kó&dování", 7, 49, 134, 8, noTab, 1005},
          {-1, Static, SS_LEFT, "Výst&upní kódování", 147, 49, 134, 8, noTab, 1007},
          {1007, ComboBox, WS_VSCROLL, nullptr, 147, 59, 134, 82, tab},
          {1008, PushButton, 0, "...", 187, 7, 15, 14, tab},
          {1009, PushButton, 0, "...", 187, 33, 15, 14, tab},
          {103, PushButton, 0, "&Konec", 229, 162, 52, 14, tab},
          {-1, Icon, 0, nullptr, 7, 116, 20, 20, noTab},
          {-1, Static, SS_CENTER, kAboutText, 88, 124, 110, 52, noTab},
          {1006, PushButton, 0, "&WWW", 7, 162, 52, 14, tab},
          {-1, GroupBox, 0, nullptr, 73, 116, 141, 60, noTab},
          {1011, RadioButton, 0, "&jen tento soubor", 214, 7, 67, 10, tab},
          {1012, RadioButton, 0, "&celý adresář", 214, 20, 67, 10, tab},
          {1013, RadioButton, 0, "&rekurzivně", 214, 33, 67, 10, tab},
          {1023, PushButton, 0, "&Nápověda", 7, 143, 52, 14, tab},
          {-1, Static, SS_LEFT, "Zpracovávaný soubor:", 7, 77, 78, 8, noTab},
          {1024, Static, SS_LEFT, nullptr, 87, 77, 194, 8, noTab},
      },
      {1002, 1003, 1000, 1001, 1011, 1005, 1007, 1008, 1009, 103, 1006, 1023},
      windowIcon(),
  };
  return dialog;
}

const VersionRecord& versionRecord() {
  // Filled by position, and every field is a const char*, so two values swapped by mistake would
  // still compile. The order must follow VersionRecord: file version, product version, then their
  // text forms.
  static const VersionRecord record = {
      HALVIC_VERSION,
      HALVIC_VERSION,
      HALVIC_VERSION_TEXT,
      HALVIC_VERSION_TEXT,
      "Halvic",
      "Převod českých a slovenských textů mezi kódováními",
      "Vemlor",
      "cs",
  };
  return record;
}

}  // namespace halvic::res
