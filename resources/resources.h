#pragma once
// The window's template, its numbered texts and the program's fixed texts, as data.

#include <optional>
#include <vector>

#include "engine/errors.h"
#include "platform/dialog_template.h"

namespace halvic::res {

// The numbered texts by name; each name's value is its number.
enum class Text : int {
  PauseButton = 8,
  StartButton = 9,
  ErrorCaption = 10,
  FatalCaption = 11,
  InfoCaption = 12,
  BrowserFailed = 15,
  DialogFailed = 16,
  AllFilesFilter = 17,
  TextFilesFilter = 18,
  WebPagesFilter = 19,
  OutOfMemory = 20,
  SameEncodings = 21,
  SameFiles = 22,
  Help = 23,
  ContinueButton = 24,
  StartFailed = 25,
  ReadyCaption = 28,
  RunningCaption = 29,
  PausedCaption = 30,
  DoneCaption = 31,
  SizeUnavailable = 32,
  ReadError = 34,
  WriteError = 35,
  InputFileLabel = 36,
  OutputFileLabel = 37,
  InputDirectoryLabel = 38,
  OutputDirectoryLabel = 39,
  OpenInputFailed = 41,
  OpenOutputFailed = 42,
  WalkFailed = 43,
  // Beyond the window's first texts: the information box after a job from UTF-8 that had to
  // replace, with %COUNT%, %FILE%, %LINE% and %COLUMN% to fill in.
  CharactersReplaced = 44,
  // A start with a field left empty.
  EmptyInput = 45,
  EmptyOutput = 46,
  // A directory or tree job that found no file to convert, with %PATTERN% and %DIRECTORY%.
  NoMatchInDirectory = 47,
  NoMatchInTree = 48,
  // A save of the settings refused, with %FILE%.
  SettingsTooLarge = 49,
  SettingsNotOwnFile = 50,
  // The current-file line while a directory or tree job finds its size.
  Measuring = 51,
  // A job from UTF-8 that met bytes that are not UTF-8, with %FILE%, %LINE% and %COLUMN%.
  NotUtf8 = 52,
};

// The numbered text in UTF-8, or nullptr for a number that has none.
const char* text(int number);
// A named text: every name has one.
const char* text(Text name);

// A named text as a button or a label shows it: with its accelerator marked ("&Spustit"), for
// the texts that have one; the others as text() gives them.
const char* controlText(Text name);

// The text that speaks for a job error; none for a code that has none.
std::optional<Text> textOf(JobError code);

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
// The same picture at every size the window and the desktop take, 16 to 256 pixels, largest
// first: sharp at any scale.
const std::vector<ui::IconImage>& windowIcon();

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
