#pragma once
// The file dialogs' chooser, for window_dialogs.cpp. Not for anything outside platform/.

#include <QWidget>
#include <string>

#include "platform/window_services.h"

namespace halvic::ui {

// The dialog getOpenFileName shows: a folder's entries listed from the bytes the system names
// them by, so that a name that is not UTF-8 is listed, shown readably and chosen exactly.
// Starts from `path` as getOpenFileName says; true with the chosen path in `path` and the filter
// in the record, false on cancel with both as they were.
bool chooseFile(QWidget* owner, BrowseRecord& record, std::string& path);

// Moves a shown top-level widget onto its screen where it reaches past an edge.
void keepOnScreen(QWidget* widget);

}  // namespace halvic::ui
