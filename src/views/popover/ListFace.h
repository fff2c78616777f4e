#pragma once

#include <QString>

#include "theme/Palette.h"

namespace pellix {

class AppState;
class KeyedRowList;

// What a list shows in place of its rows: nothing while it has rows; while it has none, the loading view
// with the view model's status during loading, else the empty message. A face that already shows the right
// thing is kept (the loading view goes on breathing).
void showListFace(KeyedRowList& list, bool hasRows, const AppState& appState, const QString& emptyMessage,
                  const Catppuccin::Palette& theme);

} // namespace pellix
