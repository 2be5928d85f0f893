// The dialog built in memory from the template, as DialogBoxIndirectParamW takes it (dialog
// units from the dialog font), and its controls put in the template's tab order.

#include <cstring>

#include "platform/win32/window_dialog.h"
#include <commctrl.h>

namespace halvic::ui {

namespace {

// A DLGTEMPLATE and its DLGITEMTEMPLATEs as the dialog manager reads them: WORDs, with each
// item aligned to a DWORD.
class TemplateWriter {
 public:
  void word(WORD w) { data_.push_back(w); }
  void dword(DWORD d) {
    word(LOWORD(d));
    word(HIWORD(d));
  }
  void text(const std::wstring& s) {
    for (wchar_t c : s) word(static_cast<WORD>(c));
    word(0);
  }
  void ordinal(WORD id) {
    word(0xFFFF);
    word(id);
  }
  void alignToDword() {
    if (data_.size() % 2) word(0);
  }
  const WORD* data() const { return data_.data(); }
  std::size_t size() const { return data_.size(); }

 private:
  std::vector<WORD> data_;
};

struct ItemClass {
  WORD atom;              // 0: by name
  const wchar_t* name;
  DWORD style;
};

ItemClass classOf(const ControlTemplate& control) {
  switch (control.kind) {
    case ControlKind::Static: {
      DWORD align = (control.style & SS_RIGHT) ? SS_RIGHT
                    : (control.style & SS_CENTER) ? SS_CENTER : SS_LEFT;
      // One a line high keeps its words on that line rather than wrapping them away.
      if (control.height < 16 && align == SS_LEFT) align = SS_LEFTNOWORDWRAP;
      // A path is shown as it is: an "&" in it underlines nothing. Only a label that names a
      // control marks its accelerator.
      const DWORD prefix = control.buddy >= 0 ? 0 : SS_NOPREFIX;
      return {0x0082, nullptr, align | prefix | (control.style & SS_CENTERIMAGE)};
    }
    case ControlKind::Icon:
      return {0x0082, nullptr, SS_ICON};
    case ControlKind::GroupBox:
      return {0x0080, nullptr, BS_GROUPBOX};
    case ControlKind::PushButton:
      return {0x0080, nullptr, BS_PUSHBUTTON};
    case ControlKind::DefPushButton:
      return {0x0080, nullptr, BS_DEFPUSHBUTTON};
    case ControlKind::RadioButton:
      return {0x0080, nullptr, BS_AUTORADIOBUTTON};
    case ControlKind::Edit:
      return {0x0081, nullptr, ES_LEFT | (control.style & ES_AUTOHSCROLL)};
    case ControlKind::ComboBox:
      return {0x0085, nullptr, CBS_DROPDOWNLIST};
    case ControlKind::ProgressBar:
      return {0, PROGRESS_CLASSW, 0};
  }
  return {0x0082, nullptr, 0};
}

// "MS Sans Serif" is a raster font of one code page: on a system whose code page is not 1250
// it shows no Czech letter, and no name in another script anywhere. The system's name for it in
// dialogs, "MS Shell Dlg", is its TrueType successor (Microsoft Sans Serif, Tahoma under Wine)
// with the same metrics and every script the system can show.
std::wstring dialogFace(const char* face) {
  if (face == nullptr || std::strcmp(face, "MS Sans Serif") == 0) return L"MS Shell Dlg";
  return wide(face);
}

}  // namespace

std::vector<WORD> buildTemplate(const DialogTemplate& dialog) {
  TemplateWriter t;
  // No caption in the template: the procedure sets it at once.
  t.dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_SETFONT);
  t.dword(0);
  t.word(static_cast<WORD>(dialog.controls.size()));
  t.word(static_cast<WORD>(dialog.x));
  t.word(static_cast<WORD>(dialog.y));
  t.word(static_cast<WORD>(dialog.width));
  t.word(static_cast<WORD>(dialog.height));
  t.word(0);  // no menu
  t.word(0);  // the dialog class
  t.word(0);  // no caption
  t.word(static_cast<WORD>(dialog.fontPoints > 0 ? dialog.fontPoints : 8));
  t.text(dialogFace(dialog.fontFace));

  bool previousWasRadio = false;
  for (const ControlTemplate& control : dialog.controls) {
    t.alignToDword();
    const ItemClass cls = classOf(control);
    const bool radio = control.kind == ControlKind::RadioButton;
    DWORD style = WS_CHILD | WS_VISIBLE | cls.style;
    if (control.tabStop) style |= WS_TABSTOP;
    if (control.style & WS_DISABLED) style |= WS_DISABLED;
    if (control.style & WS_BORDER) style |= WS_BORDER;
    if (control.style & WS_VSCROLL) style |= WS_VSCROLL;
    // The three mode buttons are one group: the arrow keys move among them, and every other
    // control starts a group of its own.
    if (!radio || !previousWasRadio) style |= WS_GROUP;
    previousWasRadio = radio;
    t.dword(style);
    t.dword(0);
    t.word(static_cast<WORD>(control.x));
    t.word(static_cast<WORD>(control.y));
    t.word(static_cast<WORD>(control.width));
    t.word(static_cast<WORD>(control.height));
    t.word(static_cast<WORD>(control.id >= 0 ? control.id : 0xFFFF));
    if (cls.atom != 0)
      t.ordinal(cls.atom);
    else
      t.text(cls.name);
    if (control.kind == ControlKind::Icon)
      t.ordinal(kIconResource);
    else
      t.text(control.text ? wide(control.text) : L"");
    t.word(0);  // no creation data
  }
  std::vector<WORD> out(t.data(), t.data() + t.size());
  return out;
}


// The dialog manager tabs in the order of the controls' windows, and a label's accelerator
// moves the focus to the control after it: the controls are put in the template's tab order,
// a radio button's group whole, each with the label that names it just before it. The others
// keep their places behind them.
void orderForTabbing(HWND dialog, const DialogTemplate& layout) {
  std::vector<HWND> made;  // in template order, as the dialog manager created them
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    made.push_back(child);
  if (made.size() != layout.controls.size()) return;
  HWND previous = HWND_TOP;
  auto place = [&previous](HWND item) {
    SetWindowPos(item, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    previous = item;
  };
  for (int id : layout.tabOrder) {
    for (std::size_t i = 0; i < layout.controls.size(); ++i) {
      if (layout.controls[i].id != id) continue;
      for (std::size_t j = i; j < layout.controls.size(); ++j) {
        const ControlTemplate& control = layout.controls[j];
        if (j > i && control.kind != ControlKind::RadioButton) break;
        for (std::size_t k = 0; k < layout.controls.size(); ++k)
          if (layout.controls[k].buddy == control.id) place(made[k]);
        place(made[j]);
        if (control.kind != ControlKind::RadioButton) break;
      }
    }
  }
}

}  // namespace halvic::ui
