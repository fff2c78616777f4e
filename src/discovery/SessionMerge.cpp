/*
 * Pairs local sessions with the service's records by item key. Both the first join and the later
 * re-match build a fresh list, local items first, and finish with the same step, which appends the
 * records no item has taken yet. Items hold copies of the records, so they do not depend on the
 * map's lifetime.
 */
#include "discovery/SessionMerge.h"

#include <QSet>

namespace pellix {

namespace {

std::optional<RemoteSession> remoteFor(const RemoteSessionMap& remote, const QString& key) {
    const RemoteSession* found = remote.find(key);
    return found ? std::optional<RemoteSession>(*found) : std::nullopt;
}

// Expects the local items to be in the list already, since their ids decide what is left to add.
void appendServiceOnly(QList<SessionItem>& items, const RemoteSessionMap& remote) {
    QSet<QString> ids;
    ids.reserve(items.size());
    for (const SessionItem& item : items) {
        ids.insert(item.id);
    }
    for (const QString& key : remote.keys()) {
        if (!ids.contains(key)) {
            items.append(SessionItem{key, std::nullopt, *remote.find(key)});
        }
    }
}

} // namespace

QString sessionItemKey(const QString& provider, const QString& sessionID) {
    return (provider.isEmpty() ? kClaudeProvider : provider) + QLatin1Char(':') + sessionID;
}

QString sessionItemKey(const LocalSession& session) {
    return sessionItemKey(session.provider, session.id);
}

QString sessionItemKey(const RemoteSession& session) {
    return sessionItemKey(session.provider, session.sessionID);
}

RemoteSessionMap::RemoteSessionMap(const QList<RemoteSession>& records) {
    m_byKey.reserve(records.size());
    for (const RemoteSession& record : records) {
        const QString key = sessionItemKey(record);
        auto it = m_byKey.find(key);
        if (it == m_byKey.end()) {
            // The key is listed on first sight only. Records A, B, A give the keys A, B, with A
            // holding the third record.
            m_byKey.insert(key, record);
            m_keys.append(key);
        } else {
            *it = record;
        }
    }
}

const RemoteSession* RemoteSessionMap::find(const QString& key) const {
    auto it = m_byKey.constFind(key);
    // Points into the hash, so it is valid only while the map exists and is unchanged.
    return it == m_byKey.cend() ? nullptr : &*it;
}

QList<SessionItem> joinLocalAndRemote(const QList<LocalSession>& locals, const RemoteSessionMap& remote) {
    QList<SessionItem> items;
    items.reserve(locals.size() + remote.size());
    for (const LocalSession& local : locals) {
        const QString key = sessionItemKey(local);
        items.append(SessionItem{key, local, remoteFor(remote, key)});
    }
    appendServiceOnly(items, remote);
    return items;
}

QList<SessionItem> rematchWithRemote(const QList<SessionItem>& current, const RemoteSessionMap& remote) {
    QList<SessionItem> items;
    items.reserve(current.size() + remote.size());
    for (const SessionItem& item : current) {
        // A local item stays even when its record is gone; a service-only item has nothing else to
        // show and is left out.
        if (item.local) {
            const QString key = sessionItemKey(*item.local);
            items.append(SessionItem{key, item.local, remoteFor(remote, key)});
        } else if (const RemoteSession* record = remote.find(item.id)) {
            items.append(SessionItem{item.id, std::nullopt, *record});
        }
    }
    appendServiceOnly(items, remote);
    return items;
}

} // namespace pellix
