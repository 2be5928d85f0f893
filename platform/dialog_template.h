#pragma once
// The dialog template and the icon as plain data: what resources/ describes the window with and
// the window services build it from. No Qt and no code here, so that whatever holds the
// resources (halvic-cli, for the numbered texts) needs nothing of the window services.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halvic::ui {

enum class ControlKind {
  Static,        // text label; style says left, right or centred, vertically centred or not
  Icon,          // the program's icon
  GroupBox,
  PushButton,
  DefPushButton,
  RadioButton,   // automatic radio button
  Edit,          // single line, automatic horizontal scroll
  ComboBox,      // drop-down list, unsorted, vertical scroll bar
  ProgressBar,
};

// Style bits the platform honours (Windows values, so the template reads like the original).
inline constexpr std::uint32_t SS_LEFT = 0x0000;
inline constexpr std::uint32_t SS_CENTER = 0x0001;
inline constexpr std::uint32_t SS_RIGHT = 0x0002;
inline constexpr std::uint32_t SS_CENTERIMAGE = 0x0200;  // vertically centred
inline constexpr std::uint32_t WS_DISABLED = 0x08000000;
inline constexpr std::uint32_t WS_BORDER = 0x00800000;
inline constexpr std::uint32_t ES_AUTOHSCROLL = 0x0080;
inline constexpr std::uint32_t WS_VSCROLL = 0x00200000;

// Texts of buttons, and of labels that name a control, may mark their accelerator with "&"
// before its letter ("&Konec": Alt+K); "&&" stands for one "&". Labels that name nothing, and
// edits, show an "&" as it is.
struct ControlTemplate {
  int id;  // -1 for the controls that have none
  ControlKind kind;
  std::uint32_t style;
  const char* text;  // nullptr: none
  int x, y, width, height;  // dialog units
  // Radio buttons: the group is one tab stop, the checked button the one Tab reaches.
  bool tabStop;
  int buddy = -1;  // a label: the control its accelerator moves the focus to
};

// A text as it reads without its accelerator mark.
inline std::string withoutAccelerator(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    plain += text[i];
  }
  return plain;
}

// One picture of an icon, as the bytes of a PNG file.
struct IconImage {
  int size;  // pixels a side
  const unsigned char* png;
  std::size_t bytes;
};

struct DialogTemplate {
  const char* name;  // "HLAVNIDIALOG"
  int x, y, width, height;  // dialog units
  const char* fontFace;     // "MS Sans Serif"; the system's sans-serif face where it is missing
  int fontPoints;           // 8
  std::vector<ControlTemplate> controls;  // in template order
  std::vector<int> tabOrder;              // ids, in the order Tab visits them; a radio button
                                          // stands for its group
  std::vector<IconImage> icon;            // the window's icon, also shown by Icon controls
};

}  // namespace halvic::ui
