/*
 * Keeps a push flag and a preview per item id, and changed() tells listeners which id to read
 * again. Reading an unknown id gives the defaults and adds no entry.
 */
#include "views/kit/ItemStates.h"

namespace pellix {

bool ItemStates::isPushing(const QString& id) const {
    const auto it = m_states.constFind(id);
    return it != m_states.cend() && it->pushing;
}

void ItemStates::setPushing(const QString& id, bool pushing) {
    // Clearing the flag of an unknown id ends here, so it neither creates an entry nor signals.
    if (isPushing(id) == pushing) {
        return;
    }
    m_states[id].pushing = pushing;
    emit changed(id);
}

QVariant ItemStates::preview(const QString& id) const {
    const auto it = m_states.constFind(id);
    return it != m_states.cend() ? it->preview : QVariant();
}

QVariant ItemStates::previewSource(const QString& id) const {
    const auto it = m_states.constFind(id);
    return it != m_states.cend() ? it->previewSource : QVariant();
}

void ItemStates::setPreview(const QString& id, const QVariant& preview, const QVariant& source) {
    State& state = m_states[id];
    state.preview = preview;
    state.previewSource = source;
    emit changed(id);
}

void ItemStates::forgetAllBut(const QSet<QString>& ids) {
    for (auto it = m_states.begin(); it != m_states.end();) {
        if (ids.contains(it.key())) {
            ++it;
        } else {
            // Copied because erase() destroys the key that the signal still needs.
            const QString id = it.key();
            it = m_states.erase(it);
            emit changed(id);
        }
    }
}

} // namespace pellix
