#pragma once
// Window services for the system's window procedure: a dialog built from a template, controls
// reached by id, messages posted onto the window's queue, message boxes, the open-file dialog
// and opening a web address. Qt lives behind this header; nothing here names a Qt type.
// All texts are UTF-8.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/dialog_template.h"

namespace halvic::ui {

// ---- the window procedure ------------------------------------------------------------------

inline constexpr std::uint32_t WM_CLOSE = 0x0010;
inline constexpr std::uint32_t WM_HELP = 0x0053;  // F1
inline constexpr std::uint32_t WM_INITDIALOG = 0x0110;
inline constexpr std::uint32_t WM_COMMAND = 0x0111;  // wParam: control id
// A file or folder dropped on the window. lParam: the first path dropped, a const std::string*
// that holds during the call.
inline constexpr std::uint32_t WM_DROPFILES = 0x0233;
// The first number free for a window's own messages.
inline constexpr std::uint32_t kWmUser = 0x400;

struct Window;  // one open dialog

// Returns true when it handled the message. Messages of kWmUser and above are those posted
// through postMessage.
using WindowProc = bool (*)(Window* window, std::uint32_t message, std::uint64_t wParam,
                            std::int64_t lParam);

// Creates the dialog, sends WM_INITDIALOG, runs its messages until endDialog and returns the
// value given to endDialog; -1 when the dialog cannot be created. Needs a running application
// (see initApplication). Escape does nothing; Enter presses the default button unless another
// push button has the focus; F1 sends WM_HELP; the close box and the system menu send WM_CLOSE.
int runDialog(const DialogTemplate& dialog, WindowProc proc);
void endDialog(Window* window, int result);

// Creates the application object once (argc and argv are not looked at otherwise), speaking
// Czech whatever the user's locale: Qt's own texts, such as the file dialog's, are Czech. False,
// with nothing created, when there is no display to show a window on and no platform was named.
bool initApplication(int& argc, char** argv);

bool setItemText(Window* window, int id, const std::string& text);
std::string getItemText(Window* window, int id);  // for a combo box: the shown entry
bool setItemInt(Window* window, int id, unsigned value);
void enableItem(Window* window, int id, bool enabled);
bool isItemEnabled(Window* window, int id);
void checkRadioButton(Window* window, int first, int last, int id);
bool isButtonChecked(Window* window, int id);
void setFocusItem(Window* window, int id);
std::string getCaption(Window* window);
void setCaption(Window* window, const std::string& text);
void comboAddString(Window* window, int id, const std::string& text);
void comboSetCurSel(Window* window, int id, int index);  // outside the list: nothing selected
void setProgressPos(Window* window, int id, int position);
// Pixels `text` takes in a control's font, and the pixels across the control has for a text
// of one line; 0 for a control that is not there.
int textWidth(Window* window, int id, const std::string& text);
int textRoom(Window* window, int id);

// Any thread. Queues the message for the procedure, returns at once; order is kept. False once
// the window is gone. On Windows, whose queues hand posts on before input, the window takes
// what was posted after any input that waits, and at most every 50 ms.
bool postMessage(Window* window, std::uint32_t message, std::uint64_t wParam,
                 std::int64_t lParam);
// Window thread. Waits until `done(context)` holds (true) or `milliseconds` have passed or the
// window is ending (false), while the window goes on painting and handling its messages and
// timers; user input waits until after. Checks `done` every few milliseconds.
bool waitHandlingMessages(Window* window, bool (*done)(void* context), void* context,
                          int milliseconds);

// ---- boxes, the file dialog, the web -------------------------------------------------------

enum class BoxIcon { Error, Information };
// A modal box with OK only. owner may be null.
void messageBox(Window* owner, const std::string& text, const std::string& caption, BoxIcon icon);

// The record shared by both browse buttons; the chosen filter carries over between browses.
struct BrowseRecord {
  std::vector<std::pair<std::string, std::string>> filters;  // description, pattern
  int filterIndex = 1;  // 1-based, as the user last chose
  std::string title;
  bool pathMustExist = false;
  // What is picked: a file to read, a file to write (a save dialog), or a folder.
  enum class Pick { OpenFile, SaveFile, Folder } pick = Pick::OpenFile;
};
// Shows the file dialog the record asks for, starting from `path`; on confirmation writes the
// chosen path into `path`, the chosen filter into the record and returns true; false on
// cancel. Any bytes of a path survive: a name that is not UTF-8 is shown and comes back as it
// was.
bool getOpenFileName(Window* owner, BrowseRecord& record, std::string& path);

bool openUrl(const std::string& address);

// ---- redirection for tests -----------------------------------------------------------------

struct Redirects {
  void (*messageBox)(Window* owner, const std::string& text, const std::string& caption,
                     BoxIcon icon) = nullptr;
  bool (*getOpenFileName)(Window* owner, BrowseRecord& record, std::string& path) = nullptr;
  bool (*openUrl)(const std::string& address) = nullptr;
};
// nullptr entries fall back to the real services.
void setRedirects(const Redirects& redirects);

}  // namespace halvic::ui
