/*
 * Keeps a map from nanoid to state and funnels every write through change(), which tidies the
 * edited copy, stores it and only then emits the signal, so a listener reading state() sees the
 * new value.
 */
#include "views/popover/ItemControlStates.h"

#include "viewmodel/AppState.h"
#include "views/kit/NamedChild.h"

namespace pellix {

namespace {
const QString statesName = QStringLiteral("itemControlStates");
} // namespace

ItemControlStates& ItemControlStates::of(AppState& appState) {
    return namedChild<ItemControlStates>(appState, statesName);
}

ItemControlStates::State ItemControlStates::state(const QString& nanoid) const {
    return m_states.value(nanoid);
}

void ItemControlStates::change(const QString& nanoid, const std::function<void(State&)>& edit) {
    const State before = state(nanoid);
    State after = before;
    edit(after);
    if (!after.isEditing) {
        // Every opening starts from the title, so a closed editor's text is of no further use.
        after.editText.clear();
        if (after.keyboard && after.keyboard->control == KeyboardSpot::Control::titleEditor) {
            after.keyboard.reset();
        }
    }
    // An edit without effect emits nothing, so a listener that writes the same value back from its
    // slot does not go round forever.
    if (after == before) {
        return;
    }
    // A default state is dropped, since state() returns the same for a missing entry.
    if (after == State()) {
        m_states.remove(nanoid);
    } else {
        m_states.insert(nanoid, after);
    }
    emit changed(nanoid);
}

void ItemControlStates::forgetOpenState(const QString& nanoid) {
    change(nanoid, [](State& state) {
        state.isEditing = false;
        state.deleteArmedUntil.reset();
        state.keyboard.reset();
    });
}

} // namespace pellix
