#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "records/LocalSession.h"
#include "records/RemoteSession.h"
#include "records/SessionItem.h"

namespace pellix {

// The item key of a session: provider, ":", session id; an empty provider counts as "claude". Compared
// exactly, so "Claude" and "claude" are different providers.
QString sessionItemKey(const QString& provider, const QString& sessionID);
QString sessionItemKey(const LocalSession& session);
QString sessionItemKey(const RemoteSession& session);

// The service's session records by item key. Keys keep the order of the service's list, so service-only
// items are appended in a stable order; when two records share a key the later one wins.
class RemoteSessionMap {
public:
    RemoteSessionMap() = default;
    explicit RemoteSessionMap(const QList<RemoteSession>& records);

    const RemoteSession* find(const QString& key) const;
    const QStringList& keys() const { return m_keys; }
    qsizetype size() const { return m_keys.size(); }
    bool isEmpty() const { return m_keys.isEmpty(); }

private:
    QHash<QString, RemoteSession> m_byKey;
    QStringList m_keys;
};

// One item per local record, in order, each paired with the service's record under its key; then one
// service-only item per key no local record has.
QList<SessionItem> joinLocalAndRemote(const QList<LocalSession>& locals, const RemoteSessionMap& remote);

// Re-matches the published items with a new service map without touching the disk: local items keep their
// place with the service's current record or none, service-only items take the new record or are dropped,
// and keys new on the service are appended.
QList<SessionItem> rematchWithRemote(const QList<SessionItem>& current, const RemoteSessionMap& remote);

} // namespace pellix
