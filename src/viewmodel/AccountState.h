#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

#include "records/Account.h"
#include "records/StorageUsage.h"

namespace pellix {

class AppState;

// What the views show of the account follows what the service last said: the signed-in account, its storage
// usage, and the banner that says the user is not logged in.
//
// - While no account is held, the first request the service accepts with the token (a pass's list fetch, a push)
//   fetches the account, then the storage usage: at most once per pass or manual push, never per item.
// - A login that a request made by itself brings the account, the storage usage and the lists.
// - After every change of what the service holds the storage usage is fetched again; a failed fetch keeps the
//   figures shown.
// - A login or an account clears a banner that says the user is not logged in; other banners stay.
//
// Lives on the main thread beside its AppState, which owns it and whose tasks run its fetches.
class AccountState : public QObject {
    Q_OBJECT

public:
    explicit AccountState(AppState& owner);
    ~AccountState() override;

    const std::optional<Account>& account() const { return m_account; }
    // Announces every assignment.
    void setAccount(std::optional<Account> account);
    const std::optional<StorageUsage>& storageUsage() const { return m_storageUsage; }
    // Announces every assignment.
    void setStorageUsage(std::optional<StorageUsage> usage);
    // A storage report fetched by the owner's own sequences: none (a failed fetch) keeps the figures shown.
    void takeStorageUsage(std::optional<StorageUsage> usage);

    // What the service holds has changed: fetches the storage usage again, once however often this is asked
    // while a fetch is under way, and once more after it.
    void refreshStorageUsage();

    // A sequence of the owner's own fetches the account, storage usage and lists itself: until it ends, a
    // login on demand or an accepted request needs no fetch of its own.
    void beginOwnFetch();
    void endOwnFetch();

    // The account was destroyed: it and its storage usage go, and no fetch begun before brings them back.
    void forget();

    // Whether a banner text says that the user is not logged in.
    static bool saysNotLoggedIn(const QString& text);

signals:
    void accountChanged();
    void storageUsageChanged();

private:
    // Main thread, after a login that a request made by itself.
    void followLoginOnDemand();
    // Main thread, after the first request the service accepted since the account was missed.
    void followAcceptedRequest();
    // Fetches the account; on success the storage usage follows, and the lists when `withLists`.
    void fetchAccount(bool withLists);
    void fetchStorageUsage();
    void clearNotLoggedInBanner();

    AppState& m_owner;
    std::optional<Account> m_account;
    std::optional<StorageUsage> m_storageUsage;
    // Fetches of the account under way, the owner's own sequences included.
    int m_accountFetches = 0;
    bool m_usageFetching = false;
    bool m_usageAgain = false;
    // Moves on at every destruction of the account, so a fetch begun before it cannot bring the account back.
    quint64 m_epoch = 0;
    // Set at every pass or manual push; the client's first accepted request after it takes it. Shared with the
    // client's observer, which runs on the client's workers.
    std::shared_ptr<std::atomic<bool>> m_listening = std::make_shared<std::atomic<bool>>(true);
};

} // namespace pellix
