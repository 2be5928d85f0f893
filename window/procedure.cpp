#include "window/procedure.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "engine/detect.h"
#include "engine/encodings.h"
#include "platform/files.h"
#include "resources/resources.h"
#include "text/utf8.h"
#include "window/boxes.h"
#include "window/job_errors.h"

namespace halvic::window {

namespace {

using res::Text;

// Window-thread state; the worker reaches the window only through jobWindow().
Converter* converter = nullptr;
ui::BrowseRecord* browseRecord = nullptr;
Settings* settings = nullptr;
ui::Window* mainWindow = nullptr;
RunState state = RunState::Ready;
// The job last started: its input and output texts, which its error box speaks of, its mode,
// and the files it has shown so far.
std::string jobInput;
std::string jobOutput;
JobMode jobMode = JobMode::SingleFile;
std::uint64_t jobFiles = 0;
// A directory or tree job shows its whole progress once its first walk has found its size:
// the bytes of its files, those of the files done, and of the file at hand so far.
bool jobMeasured = false;
std::uint64_t jobTotal = 0;
std::uint64_t jobBytesDone = 0;
std::uint64_t fileBytesDone = 0;
// A refused save has been told this run.
bool toldRefusedSave = false;
// What the next window opens as it starts.
std::string startPath;

// The job events the worker has queued for the window, each with the window and the job it
// was sent to (the count of starts): what an earlier job or window left is passed over. One
// MSG_JOB_EVENT is posted whenever the queue fills from empty, and takes all there are then.
struct QueuedEvent {
  ui::Window* window;
  std::uint64_t job;
  JobEvent event;
};
std::mutex eventsMutex;
std::deque<QueuedEvent> events;
std::uint64_t jobNumber = 0;  // under eventsMutex

// What the events of one pass over the queue leave to be shown, set once at its end: a worker
// faster than the window costs it one change of each text a pass, not one an event.
struct ShownFile {
  std::string path;
  std::string reading;  // " (PC - Latin 2)", or empty
};
struct PendingView {
  std::optional<std::uint32_t> percent;         // the field and the bar
  std::optional<std::uint32_t> captionPercent;  // a file's reset leaves the caption's
  std::optional<ShownFile> currentFile;
};

constexpr std::size_t kPrefixChars = 6;  // "  0 % "
constexpr std::size_t kPercentChars = 3;

// Buttons and labels show their texts with their accelerators.
void setItemText(ui::Window* w, int id, Text text) { ui::setItemText(w, id, res::controlText(text)); }

void setTitle(ui::Window* w, Text text) { ui::setCaption(w, numberedText(text)); }

void showRunningTitle(ui::Window* w) {
  ui::setCaption(w, std::string("  0 % ") + numberedText(Text::RunningCaption));
}

void setTitleStatus(ui::Window* w, Text text) {
  const std::string caption = ui::getCaption(w);
  const std::size_t prefix = utf8::leadingBytes(caption, kPrefixChars);
  ui::setCaption(w, caption.substr(0, prefix) + numberedText(text));
}

void setTitlePercent(ui::Window* w, std::uint32_t percent) {
  // Right-aligned in three characters; anything from 100 on reads "100".
  char digits[4];
  std::snprintf(digits, sizeof digits, "%3u", static_cast<unsigned>(std::min(percent, 100u)));
  const std::string caption = ui::getCaption(w);
  const std::string changed = digits + caption.substr(utf8::leadingBytes(caption, kPercentChars));
  if (changed != caption) ui::setCaption(w, changed);
}

// 101 to "0", the bar to 0, the current file cleared; each step only after the one before it.
void resetProgress(ui::Window* w) {
  if (!ui::setItemInt(w, kPercentField, 0)) return;
  ui::setProgressPos(w, kProgressBar, 0);
  ui::setItemText(w, kCurrentFileField, "");
}

void resetToReady(ui::Window* w) {
  state = RunState::Ready;
  ui::enableItem(w, kStopButton, false);
  setItemText(w, kStartButton, Text::StartButton);
  resetProgress(w);
  setTitle(w, Text::ReadyCaption);
}

void setLabels(ui::Window* w, bool singleFile) {
  setItemText(w, kInputLabel, singleFile ? Text::InputFileLabel : Text::InputDirectoryLabel);
  setItemText(w, kOutputLabel, singleFile ? Text::OutputFileLabel : Text::OutputDirectoryLabel);
}

// The two encoding lists' entries, in order. UTF-8 came after ASCII, so that the stored
// encodings kept their numbers: it is the input list's sixth entry but encoding 6; detection
// ("rozpoznat automaticky") follows it as 7.
constexpr Encoding kInputListEntries[] = {kWindows1250, kIsoLatin2, kPcLatin2, kMacintosh,
                                          kKamenicky,   kUtf8,      kAutoDetect};
constexpr Encoding kOutputListEntries[] = {kWindows1250, kIsoLatin2, kPcLatin2, kMacintosh,
                                           kKamenicky,   kAscii,     kUtf8};

std::span<const Encoding> listEntries(int list) {
  if (list == kInputList) return kInputListEntries;
  return kOutputListEntries;
}

const char* entryName(Encoding e) {
  return e == kAutoDetect ? kAutoDetectNameUtf8 : kEncodingNamesUtf8[e];
}

void fillList(ui::Window* w, int list, Encoding selected) {
  const std::span<const Encoding> entries = listEntries(list);
  for (const Encoding e : entries) ui::comboAddString(w, list, entryName(e));
  // An encoding the list does not hold selects nothing.
  const auto at = std::find(entries.begin(), entries.end(), selected);
  ui::comboSetCurSel(w, list, at == entries.end() ? -1 : static_cast<int>(at - entries.begin()));
}

// The list's entry whose name is the shown one, byte for byte; none leaves it as it was.
void readEncoding(ui::Window* w, int list, Encoding& into) {
  const std::string shown = ui::getItemText(w, list);
  for (const Encoding e : listEntries(list)) {
    if (shown == entryName(e)) {
      into = e;
      return;
    }
  }
}

// The whole edit texts: a path too long for the platform reaches the job, which refuses it.
void readFields(ui::Window* w) {
  settings->inputPath = ui::getItemText(w, kInputEdit);
  settings->outputPath = ui::getItemText(w, kOutputEdit);
  readEncoding(w, kInputList, settings->inputEncoding);
  readEncoding(w, kOutputList, settings->outputEncoding);
}

bool validateRequest(ui::Window* w) {
  if (settings->inputEncoding == settings->outputEncoding) {
    showError(Text::SameEncodings, w);
    return false;
  }
  // An empty field is a field not yet filled in, not two equal paths.
  if (settings->inputPath.empty() || settings->outputPath.empty()) {
    showError(settings->inputPath.empty() ? Text::EmptyInput : Text::EmptyOutput, w);
    return false;
  }
  if (settings->inputPath == settings->outputPath) {
    showError(Text::SameFiles, w);
    return false;
  }
  return true;
}

void startJob(ui::Window* w) {
  readFields(w);
  if (!validateRequest(w)) return;
  // A stopped job's worker may still be ending; until it has, the job parameters are its own.
  // It ends at its next stop check, or gives up a write its output does not take, so a short
  // wait nearly always suffices; past it, refuse. The window goes on painting meanwhile.
  const bool previousEnded =
      ui::waitHandlingMessages(
          w, [](void*) { return !converter->workerRunning(); }, nullptr, kPreviousWorkerWaitMs) &&
      converter->waitForWorker(0);
  if (mainWindow != w) return;  // closed while it waited
  if (!previousEnded) {
    showError(Text::StartFailed, w);
    return;
  }
  converter->setInputEncoding(settings->inputEncoding);
  converter->setOutputEncoding(settings->outputEncoding);
  converter->setInputPath(settings->inputPath);
  converter->setOutputPath(settings->outputPath);
  jobInput = settings->inputPath;
  jobOutput = settings->outputPath;
  // The window never ends a job for a character the output lacks: it writes "?" and says so
  // when the job is done. Bytes that are not UTF-8 end it: "?" for them would hide that the
  // input encoding chosen is wrong.
  converter->setReplacement("?");
  converter->setInvalidBytesFail(true);
  // The choices the job uses are kept before it runs: a run that ends in a crash or a kill keeps
  // them, and the save's wait for the disk is not taken out of the job's first moments.
  saveChoices(w);
  bool started = false;
  if (const auto mode = modeOfButton(settings->modeControl)) {
    {
      // Whatever is still queued came from the job before.
      std::lock_guard lock(eventsMutex);
      ++jobNumber;
    }
    started = converter->start(*mode);
    jobMode = *mode;
    jobFiles = 0;
    jobMeasured = false;
    jobTotal = jobBytesDone = fileBytesDone = 0;
  }
  if (!started) {
    showError(Text::StartFailed, w);
    return;
  }
  state = RunState::Running;
  setItemText(w, kStartButton, Text::PauseButton);
  ui::enableItem(w, kStopButton, true);
  showRunningTitle(w);
}

void pressStart(ui::Window* w) {
  switch (state) {
    case RunState::Ready:
    case RunState::Finished:
      startJob(w);
      break;
    case RunState::Running:
      converter->pause();
      state = RunState::Paused;
      setItemText(w, kStartButton, Text::ContinueButton);
      setTitleStatus(w, Text::PausedCaption);
      break;
    case RunState::Paused:
      converter->resume();
      state = RunState::Running;
      setItemText(w, kStartButton, Text::PauseButton);
      setTitleStatus(w, Text::RunningCaption);
      break;
  }
}

// The dialog starts from the path in the field, as typed. In the directory modes it picks a
// folder, and a pattern the input field held is kept after the folder chosen; a single file's
// output is picked by a save dialog.
void browse(ui::Window* w, bool input) {
  const int edit = input ? kInputEdit : kOutputEdit;
  const bool folders = settings->modeControl != kSingleFileButton;
  browseRecord->title = input ? res::kBrowseTitleInput : res::kBrowseTitleOutput;
  browseRecord->pathMustExist = input;
  browseRecord->pick = folders  ? ui::BrowseRecord::Pick::Folder
                       : input ? ui::BrowseRecord::Pick::OpenFile
                               : ui::BrowseRecord::Pick::SaveFile;
  std::string chosen = ui::getItemText(w, edit);
  std::string pattern;
  if (folders && input && !chosen.empty()) {
    const SourceSplit split = splitSourceText(chosen);
    if (split.directory.size() < chosen.size()) {
      pattern = split.pattern;
      chosen = split.directory;
    }
  }
  if (!ui::getOpenFileName(w, *browseRecord, chosen)) return;
  if (!pattern.empty()) {
    if (chosen.empty() || !files::isSeparator(chosen.back())) chosen += files::kSeparator;
    chosen += pattern;
  }
  (input ? settings->inputPath : settings->outputPath) = chosen;
  ui::setItemText(w, edit, chosen);
}

void chooseMode(ui::Window* w, std::int32_t button) {
  if (button == kSingleFileButton) {
    setLabels(w, true);
  } else if (settings->modeControl == kSingleFileButton) {
    setLabels(w, false);
  }
  settings->modeControl = button;
  ui::checkRadioButton(w, kSingleFileButton, kTreeButton, button);
}

// The mode a path calls for, given the one chosen now.
std::int32_t modeForPath(const std::string& path, std::int32_t chosen) {
  const SourceSplit split = splitSourceText(path);
  bool folder = split.directory.size() < path.size();  // a pattern after the last separator
  if (!folder) {
    files::Directory directory;
    folder = files::openDirectory(path.c_str(), directory);
  }
  if (!folder) return kSingleFileButton;
  return chosen == kTreeButton ? kTreeButton : kDirectoryButton;
}

void initialise(ui::Window* w) {
  mainWindow = w;
  state = RunState::Ready;
  {
    // What a worker queued for a window before this one.
    std::lock_guard lock(eventsMutex);
    events.clear();
  }
  setTitle(w, Text::ReadyCaption);
  fillList(w, kInputList, settings->inputEncoding);
  fillList(w, kOutputList, settings->outputEncoding);
  ui::setItemText(w, kInputEdit, settings->inputPath);
  ui::setItemText(w, kOutputEdit, settings->outputPath);
  ui::checkRadioButton(w, kSingleFileButton, kTreeButton, settings->modeControl);
  setLabels(w, settings->modeControl == kSingleFileButton);
  converter->setWindow(jobWindow(w));
  setItemText(w, kStartButton, Text::StartButton);
  ui::setFocusItem(w, kStartButton);
  if (!startPath.empty()) openPath(w, std::exchange(startPath, {}));
}

bool close(ui::Window* w) {
  converter->requestStop();
  readFields(w);
  mainWindow = nullptr;
  ui::endDialog(w, 0);
  return true;
}

bool command(ui::Window* w, int id) {
  switch (id) {
    case kCloseButton:
      return mainWindowProc(w, ui::WM_CLOSE, 0, 0);
    case kStopButton:
      converter->requestStop();
      resetToReady(w);
      return true;
    case kStartButton:
      pressStart(w);
      return true;
    case kWebButton:
      if (!ui::openUrl(res::kWebAddress)) showError(Text::BrowserFailed, w);
      return true;
    case kBrowseInputButton:
    case kBrowseOutputButton:
      browse(w, id == kBrowseInputButton);
      return true;
    case kSingleFileButton:
    case kDirectoryButton:
    case kTreeButton:
      chooseMode(w, id);
      return true;
    case kHelpButton:
      showInfo(Text::Help, w);
      return true;
    default:
      return false;
  }
}

// After the file's name, in the words of the encoding lists.
std::string readingName(const Detection& detection) {
  switch (detection.kind) {
    case TextKind::Empty: return "prázdný";
    case TextKind::Binary: return "binární data";
    case TextKind::Ascii: return kEncodingNamesUtf8[kAscii];
    case TextKind::Utf8: return kEncodingNamesUtf8[kUtf8];
    case TextKind::SingleByte: return kEncodingNamesUtf8[detection.encoding];
    case TextKind::Mixed:
      return std::string(kEncodingNamesUtf8[kUtf8]) + " a " +
             kEncodingNamesUtf8[detection.encoding];
  }
  return "";
}

// Events queued before "Storno" or the end of a job leave the window at rest: a progress would
// write its percent over the first characters of "Připraven - Halvic" or "Hotovo - Halvic".
bool jobShown() { return state == RunState::Running || state == RunState::Paused; }

// "…/dopis.txt (PC - Latin 2)" where the job found the file's encoding.
ShownFile shownFile(const JobEvent& event) {
  ShownFile shown{utf8::shownName(event.path), ""};
  if (event.detection) shown.reading = " (" + readingName(*event.detection) + ")";
  return shown;
}

// The line as it fits its control: a path too long loses characters in its middle, so that
// its start, its file name and what was found in it all show.
std::string fittedLine(ui::Window* w, const ShownFile& shown) {
  const std::string whole = shown.path + shown.reading;
  const int room = ui::textRoom(w, kCurrentFileField);
  if (room <= 0 || ui::textWidth(w, kCurrentFileField, whole) <= room) return whole;
  const std::size_t chars = utf8::characterCount(shown.path);
  auto kept = [&](std::size_t n) {
    const std::size_t head = utf8::leadingBytes(shown.path, (n + 1) / 2);
    const std::size_t tail = utf8::leadingBytes(shown.path, chars - n / 2);
    return shown.path.substr(0, head) + "…" + shown.path.substr(tail) + shown.reading;
  };
  // The most characters of the path that still fit.
  std::size_t low = 0, high = chars;
  while (low < high) {
    const std::size_t middle = (low + high + 1) / 2;
    if (ui::textWidth(w, kCurrentFileField, kept(middle)) <= room)
      low = middle;
    else
      high = middle - 1;
  }
  return kept(low);
}

void showView(ui::Window* w, const PendingView& view) {
  if (view.percent) {
    // 101 first; the bar and the current file only once it took the number, as a reset has it.
    if (!ui::setItemInt(w, kPercentField, *view.percent)) return;
    ui::setProgressPos(w, kProgressBar,
                       static_cast<int>(std::min<std::uint32_t>(*view.percent, 100)));
  }
  if (view.captionPercent) setTitlePercent(w, *view.captionPercent);
  if (view.currentFile) {
    const std::string line = fittedLine(w, *view.currentFile);
    if (ui::getItemText(w, kCurrentFileField) != line) ui::setItemText(w, kCurrentFileField, line);
  }
}

void jobDone(ui::Window* w) {
  // A stopped job that still reached its end may have converted files without showing them.
  const bool noneFound = jobShown() && jobMode != JobMode::SingleFile && jobFiles == 0;
  state = RunState::Finished;
  resetProgress(w);
  ui::enableItem(w, kStopButton, false);
  setItemText(w, kStartButton, Text::StartButton);
  setTitle(w, Text::DoneCaption);
  if (noneFound) {
    const SourceSplit split = splitSourceText(jobInput);
    showInfo(filledText(jobMode == JobMode::Tree ? Text::NoMatchInTree : Text::NoMatchInDirectory,
                        {{"%DIRECTORY%", utf8::shownName(split.directory)},
                         {"%PATTERN%", utf8::shownName(split.pattern)}}),
             w);
    return;
  }
  // What a job had to replace, kept by the worker before it sent the end.
  const ProblemTally problems = converter->channel().problems();
  if (problems.count == 0) return;
  showInfo(filledText(Text::CharactersReplaced,
                      {{"%COUNT%", std::to_string(problems.count)},
                       {"%FILE%", utf8::shownName(problems.path)},
                       {"%LINE%", std::to_string(problems.first.line)},
                       {"%COLUMN%", std::to_string(problems.first.column)}}),
           w);
}

void jobError(ui::Window* w, const JobEvent& event) {
  const std::string text = jobErrorText(event, jobInput, jobOutput);
  if (!text.empty()) showError(text, w);
  resetToReady(w);
}

// Of the whole job: the bytes done of all its files'. A file that grew may take it past its
// size; it stays at 100 then.
std::uint32_t wholePercent() {
  if (jobTotal == 0) return 0;
  const double part = static_cast<double>(jobBytesDone + fileBytesDone) / jobTotal;
  return static_cast<std::uint32_t>(std::min(part, 1.0) * 100);
}

// Every queued event of this window's newest job, in order; what they leave to be shown is set
// at the end, while the job is still shown.
void jobEvents(ui::Window* w) {
  std::deque<QueuedEvent> taken;
  std::uint64_t current = 0;
  {
    std::lock_guard lock(eventsMutex);
    taken.swap(events);
    current = jobNumber;
  }
  PendingView view;
  for (QueuedEvent& queued : taken) {
    if (queued.window != w || queued.job != current) continue;
    JobEvent& event = queued.event;
    switch (event.kind) {
      case JobEvent::Progress:
        if (jobMeasured) {
          fileBytesDone = event.fileBytes;
          view.percent = view.captionPercent = wholePercent();
        } else if (event.percent != kNoPercent) {
          // An input without a size (a FIFO, a device) has no percentage; the display stays.
          view.percent = view.captionPercent = event.percent;
        }
        break;
      case JobEvent::CurrentFile:
        ++jobFiles;
        view.currentFile = shownFile(event);
        break;
      case JobEvent::ResetProgress:
        // The whole job's progress goes on from where the file left it; a file's starts again.
        if (jobMeasured) {
          jobBytesDone += fileBytesDone;
          fileBytesDone = 0;
        } else {
          view.percent = 0;
        }
        view.currentFile = ShownFile{};
        break;
      case JobEvent::Measuring:
        view.currentFile = ShownFile{numberedText(Text::Measuring), ""};
        break;
      case JobEvent::Measured:
        jobMeasured = true;
        jobTotal = event.jobBytes;
        view.currentFile = ShownFile{};
        break;
      case JobEvent::Detected:
      case JobEvent::Contradicted:
      case JobEvent::FileFailed:  // the window's jobs end at their first failure
        break;
      case JobEvent::Done:
        jobDone(w);
        break;
      case JobEvent::Error:
        jobError(w, event);
        break;
    }
  }
  if (jobShown()) showView(w, view);
}

}  // namespace

void attach(Converter* c, ui::BrowseRecord* record, Settings* s) {
  converter = c;
  browseRecord = record;
  settings = s;
  toldRefusedSave = false;
}

void saveChoices(ui::Window* owner) {
  if (!settings) return;
  const SaveResult result = saveSettings(*settings);
  if (result != SaveResult::TooLarge && result != SaveResult::NotOwnFile) return;
  if (toldRefusedSave) return;
  toldRefusedSave = true;
  showError(filledText(result == SaveResult::TooLarge ? Text::SettingsTooLarge
                                                       : Text::SettingsNotOwnFile,
                       {{"%FILE%", utf8::shownName(settingsFile())}}),
            owner);
}

void openPath(ui::Window* w, const std::string& path) {
  if (path.empty()) return;
  chooseMode(w, modeForPath(path, settings->modeControl));
  settings->inputPath = path;
  ui::setItemText(w, kInputEdit, path);
}

void openAtStart(std::string path) { startPath = std::move(path); }

RunState runState() { return state; }

ui::Window* openWindow() { return mainWindow; }

bool mainWindowProc(ui::Window* w, std::uint32_t message, std::uint64_t wParam,
                    std::int64_t lParam) {
  switch (message) {
    case ui::WM_INITDIALOG:
      initialise(w);
      return true;
    case ui::WM_COMMAND:
      return command(w, static_cast<int>(wParam & 0xFFFF));
    case ui::WM_CLOSE:
      return close(w);
    case ui::WM_HELP:
      showInfo(Text::Help, w);
      return true;
    case ui::WM_DROPFILES:
      openPath(w, *reinterpret_cast<const std::string*>(lParam));
      return true;
    case MSG_JOB_EVENT:
      jobEvents(w);
      return true;
    default:
      return false;
  }
}

JobReceiver jobWindow(ui::Window* w) {
  JobReceiver receiver;
  receiver.context = w;
  receiver.receive = [](void* context, JobEvent&& event) {
    auto* target = static_cast<ui::Window*>(context);
    std::lock_guard lock(eventsMutex);
    const bool first = events.empty();
    events.push_back({target, jobNumber, std::move(event)});
    // A window that is gone takes no post, and nothing is kept for it.
    if (first && !ui::postMessage(target, MSG_JOB_EVENT, 0, 0)) events.clear();
  };
  receiver.kinds =
      kEveryEvent & ~eventBit(JobEvent::Detected) & ~eventBit(JobEvent::Contradicted);
  return receiver;
}

}  // namespace halvic::window
