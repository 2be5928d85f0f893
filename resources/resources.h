#pragma once
// The window's template, its numbered texts and the program's fixed texts, as data.

#include <vector>

#include "platform/dialog_template.h"

namespace halvic::res {

// The numbered text in UTF-8, or nullptr for a number that has none.
const char* text(int number);

// The main window, "HLAVNIDIALOG".
const ui::DialogTemplate& mainDialog();

extern const char* const kBrowseTitleInput;   // "Výběr vstupního souboru (adresáře)"
extern const char* const kBrowseTitleOutput;  // "Výběr výstupního souboru (adresáře)"
extern const char* const kAboutText;          // first line "Halvic  2000.07.19"
extern const char* const kVersion;            // "1.0.0.1"
extern const char* const kVersionText;        // "2000.07.19"
extern const char* const kWebAddress;         // the program's web page, path "/halvic.html"

// Icon 102: 32 x 32 (256 colours) and 16 x 16 (16 colours), largest first.
const std::vector<ui::IconImage>& icon102();

// The program's version record, in Czech: the program carries it (on Windows as its version
// resource) whether or not anything here reads it.
struct VersionRecord {
  const char* fileVersion;     // "1.0.0.1"
  const char* productVersion;  // "1.0.0.1"
  const char* fileVersionText;     // "2000.07.19"
  const char* productVersionText;  // "2000.07.19"
  const char* productName;
  const char* fileDescription;
  const char* companyName;
  const char* language;  // "cs"
};
const VersionRecord& versionRecord();

}  // namespace halvic::res
