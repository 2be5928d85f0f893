#pragma once
// The main window's procedure: it fills the window from the settings, starts, pauses, continues
// and stops jobs on the Converter, shows their progress and copies the window back into the
// settings when it closes. Runs on the window thread; no Qt here, only the window services.

#include <cstdint>
#include <string>

#include "jobs/channel.h"
#include "jobs/converter.h"
#include "platform/window_services.h"
#include "window/settings.h"

namespace halvic::window {

enum class RunState : std::int32_t { Ready = 0, Running = 1, Finished = 2, Paused = 3 };

// Control ids of "HLAVNIDIALOG".
inline constexpr int kPercentField = 101;
inline constexpr int kCloseButton = 103;
inline constexpr int kInputEdit = 1000;
inline constexpr int kOutputEdit = 1001;
inline constexpr int kStopButton = 1002;
inline constexpr int kStartButton = 1003;
inline constexpr int kProgressBar = 1004;
inline constexpr int kInputList = 1005;
inline constexpr int kWebButton = 1006;
inline constexpr int kOutputList = 1007;
inline constexpr int kBrowseInputButton = 1008;
inline constexpr int kBrowseOutputButton = 1009;
using halvic::kDirectoryButton;
using halvic::kSingleFileButton;
using halvic::kTreeButton;
inline constexpr int kHelpButton = 1023;
inline constexpr int kCurrentFileField = 1024;
inline constexpr int kInputLabel = 1025;
inline constexpr int kOutputLabel = 1026;

// The window's own messages, posted onto its queue.
// Job events wait for the window (jobWindow).
inline constexpr std::uint32_t MSG_JOB_EVENT = ui::kWmUser + 1;

// How long a start waits for the worker of a stopped job that is still ending.
inline constexpr int kPreviousWorkerWaitMs = 3000;

// The program-wide objects the procedure works on, made by the entry before the window opens.
// The window fills itself from `settings` and copies itself back into it when it closes.
void attach(Converter* converter, ui::BrowseRecord* browseRecord, Settings* settings);

bool mainWindowProc(ui::Window* window, std::uint32_t message, std::uint64_t wParam,
                    std::int64_t lParam);

// Saves the settings record; a save refused for the user's own sake (a key file too large to
// have been read, or a link or file not the user's) is told in an error box, once a run.
void saveChoices(ui::Window* owner);

// A path given from outside the window (the program's argument, a file or folder dropped on
// it): the input field takes it, and the mode follows what it names. A folder, or a pattern in
// its last part, takes the directory mode (the tree mode stays if it is chosen); anything else
// the single-file mode.
void openPath(ui::Window* window, const std::string& path);
// The path the next window opens as it starts, as openPath does; empty for none.
void openAtStart(std::string path);

RunState runState();
// The open main window, or null when none is open.
ui::Window* openWindow();

// The worker's side of the window: each event is queued for the window thread and a message
// posted for it; the worker never waits on the window.
JobReceiver jobWindow(ui::Window* window);

}  // namespace halvic::window
