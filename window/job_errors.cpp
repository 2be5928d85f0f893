/*
 * Builds the Czech text of an error box from a job's Error event. Bytes that are not UTF-8 take a
 * path of their own, a filled text that names file, line and column. Other errors start from their
 * numbered text; the kind of error, and for a failed walk a comparison of directories, then
 * settles whether input or output is concerned. That choice picks both the label before the path
 * and the wording of the system's reason.
 */
#include "window/job_errors.h"

#include <cerrno>
#include <cstring>

#include "jobs/converter.h"
#include "platform/files.h"
#include "resources/resources.h"
#include "text/utf8.h"
#include "window/boxes.h"

namespace halvic::window {

namespace {

using res::Text;

// An empty prefix matches nothing here; otherwise a side without a directory would claim every
// path.
bool startsWith(const std::string& path, const std::string& prefix) {
  return !prefix.empty() && path.compare(0, prefix.size(), prefix) == 0;
}

// Which side a walk's failure lies on: the longer of the two directories that begins its path,
// so that an output tree inside the input tree (or the other way round) is told right.
bool onOutputSide(const std::string& path, const std::string& inputText,
                  const std::string& outputText) {
  const std::string source = splitSourceText(inputText).directory;
  std::string target = outputText;
  // The closing separator keeps an output "/out" from claiming "/outer/x".
  if (!target.empty() && !files::isSeparator(target.back())) target += files::kSeparator;
  const bool inSource = startsWith(path, source);
  // The output directory itself may be named without the separator added above, so it is compared
  // as typed.
  const bool inTarget = startsWith(path, target) || path == outputText;
  // With input directory "/a" and output "/a/out", the path "/a/out/x" begins with both, and the
  // longer target makes it output. Equal lengths count as output too; a path under neither counts
  // as input.
  if (inSource && inTarget) return target.size() >= source.size();
  return inTarget;
}

}  // namespace

// The phrases carry no full stop, since jobErrorText sets them between "Důvod: " and ".".
std::string reasonText(int osError, bool output, bool directory) {
  switch (osError) {
    case 0:
      return {};
    case ENOENT:
      // Tested before the plain output case, which would match a directory as well.
      if (output && directory) return "adresář nad ním neexistuje (vytvoří se jen jedna úroveň)";
      if (output) return "adresář, do kterého má soubor přijít, neexistuje";
      return "neexistuje";
    case EACCES:
    case EPERM:
      return "chybí oprávnění";
    case EROFS:
      return "svazek je jen pro čtení";
    case ENOSPC:
      return "na disku není volné místo";
#ifdef EDQUOT
    // Not every platform defines this number, hence the guard.
    case EDQUOT:
      return "je vyčerpána kvóta disku";
#endif
    case EFBIG:
      return "soubor je pro tento svazek příliš velký";
    case ENOTDIR:
      if (!output && directory)
        return "není to adresář (jeden soubor převádí volba „jen tento soubor“)";
      return "část cesty není adresář";
    case EISDIR:
      return "je to adresář, ne soubor";
    case EEXIST:
      return "už existuje a není to adresář";
    case ELOOP:
      return "je to symbolický odkaz, kterým Halvic nečte ani nepíše";
    case EBUSY:
      return "soubor je právě otevřen jako vstup (této nebo jiné konverze)";
    case ENAMETOOLONG:
      return "cesta je příliš dlouhá";
    case EIO:
      return "chyba zařízení při čtení nebo zápisu";
    case ENOMEM:
      return "nedostatek paměti";
    case EMFILE:
    case ENFILE:
      return "je otevřeno příliš mnoho souborů";
    case EPIPE:
      return "roura už nemá čtenáře";
    case ENXIO:
    case ENODEV:
      return "zařízení není k dispozici";
    case ECANCELED:
      return "operace byla přerušena";
    case EINVAL:
      return "není to obyčejný soubor (zařízení, roura)";
    // Numbers from kSystemError up carry that offset: systemReason gets them whole, but the number
    // shown has it taken off, so kSystemError + 5 reads "(5)".
    default:
      // What the system says, with its number, for the rare rest.
      if (osError >= files::kSystemError)
        return files::systemReason(osError) + " (" + std::to_string(osError - files::kSystemError) +
               ")";
      return files::systemReason(osError) + " (" + std::to_string(osError) + ")";
  }
}

std::string jobErrorText(const JobEvent& error, const std::string& inputText,
                         const std::string& outputText) {
  // The window replaces what the output lacks: a text problem that ends a job is bytes that
  // are not UTF-8, in the file and at the place the event names.
  if (error.error == JobError::Unconvertible)
    return filledText(Text::NotUtf8, {{"%FILE%", utf8::shownName(error.path)},
                                      {"%LINE%", std::to_string(error.problem.line)},
                                      {"%COLUMN%", std::to_string(error.problem.column)}});
  const auto text = res::textOf(error.error);
  // An empty result makes the window skip the box, though it still returns to its ready state.
  if (!text) return {};
  std::string box = numberedText(*text);
  // Only a failed walk speaks of directories; every other error is worded for a file.
  const bool directory = error.error == JobError::WalkFailed;
  bool output = false;
  switch (error.error) {
    case JobError::OpenOutputFailed:
    case JobError::WriteFailed:
      output = true;
      break;
    case JobError::WalkFailed:
      output = onOutputSide(error.path, inputText, outputText);
      break;
    // Whatever is not listed above is told as a failure of the input.
    default:
      break;
  }
  const std::string reason = reasonText(error.osError, output, directory);
  if (error.path.empty() && reason.empty()) return box;
  // Each part below begins with its own line break, so this one leaves a blank line after the
  // error's text, whichever part comes first.
  box += "\n";
  if (!error.path.empty()) {
    const Text side = directory ? (output ? Text::OutputDirectoryLabel : Text::InputDirectoryLabel)
                                : (output ? Text::OutputFileLabel : Text::InputFileLabel);
    box += "\n" + std::string(numberedText(side)) + ": " + utf8::shownName(error.path);
  }
  if (!reason.empty()) box += "\nDůvod: " + reason + ".";
  return box;
}

}  // namespace halvic::window
