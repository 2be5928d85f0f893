#pragma once
// The window's template, its numbered texts and the program's fixed texts, as data.

#include "platform/window_services.h"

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

}  // namespace halvic::res
