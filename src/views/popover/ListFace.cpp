/*
 * Chooses what an empty list shows, reusing the face already in place when its type, and for the
 * empty view its message, still fits.
 */
#include "views/popover/ListFace.h"

#include "viewmodel/AppState.h"
#include "views/kit/KeyedRowList.h"
#include "views/popover/SharedComponents.h"

namespace pellix {

void showListFace(KeyedRowList& list, bool hasRows, const AppState& appState, const QString& emptyMessage,
                  const Catppuccin::Palette& theme) {
    if (hasRows) {
        list.setFace(nullptr);
        return;
    }
    if (appState.isLoading()) {
        // The cast also gives null when no face is set, so a list that just lost its rows gets a
        // new view.
        if (auto* loading = qobject_cast<LoadingStatusView*>(list.face())) {
            loading->setStatus(appState.loadingStatus());
        } else {
            list.setFace(new LoadingStatusView(appState.loadingStatus(), theme));
        }
        return;
    }
    auto* empty = qobject_cast<EmptyStateView*>(list.face());
    if (!empty || empty->message() != emptyMessage) {
        list.setFace(new EmptyStateView(emptyMessage, theme));
    }
}

} // namespace pellix
