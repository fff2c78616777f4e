#include "viewmodel/AccountState.h"

#include <QPointer>
#include <type_traits>

#include "api/APIClient.h"
#include "common/MainThread.h"
#include "sync/SyncService.h"
#include "viewmodel/AppState.h"

namespace pellix {

namespace {

// The request `call` makes, with its failure as none: what follows the service fails in silence, and the views
// keep what they showed.
template <typename Call>
auto quietly(Call call) {
    return [call](APIClient& api) -> std::optional<std::invoke_result_t<Call&, APIClient&>> {
        try {
            return call(api);
        } catch (...) {
            return std::nullopt;
        }
    };
}

} // namespace

AccountState::AccountState(AppState& owner) : m_owner(owner) {
    // The guards are made here, on the main thread; the client calls the observers on its workers.
    QPointer<QObject> guard(this);
    m_owner.api().setOnLoginOnDemand(
        [guard] { invokeOn(guard, [guard] { static_cast<AccountState*>(guard.data())->followLoginOnDemand(); }); });
    m_owner.api().setOnTokenAccepted([guard, listening = m_listening] {
        // Only the first accepted request after each arming reaches the main thread.
        if (listening->exchange(false)) {
            invokeOn(guard, [guard] { static_cast<AccountState*>(guard.data())->followAcceptedRequest(); });
        }
    });
    connect(&m_owner.sync(), &SyncService::vudororuSpinStart, this, [this] { m_listening->store(true); });
    connect(&m_owner.sync(), &SyncService::serviceContentChanged, this, &AccountState::refreshStorageUsage);
}

AccountState::~AccountState() {
    m_owner.api().setOnLoginOnDemand({});
    m_owner.api().setOnTokenAccepted({});
}

void AccountState::setAccount(std::optional<Account> account) {
    m_account = std::move(account);
    if (m_account) {
        clearNotLoggedInBanner();
    }
    emit accountChanged();
}

void AccountState::setStorageUsage(std::optional<StorageUsage> usage) {
    m_storageUsage = std::move(usage);
    emit storageUsageChanged();
}

void AccountState::takeStorageUsage(std::optional<StorageUsage> usage) {
    if (usage) {
        setStorageUsage(std::move(usage));
    }
}

bool AccountState::saysNotLoggedIn(const QString& text) {
    return text.contains(QStringLiteral("not logged in"), Qt::CaseInsensitive);
}

void AccountState::clearNotLoggedInBanner() {
    const std::optional<QString>& banner = m_owner.error();
    if (banner && saysNotLoggedIn(*banner)) {
        m_owner.setError(std::nullopt);
    }
}

void AccountState::beginOwnFetch() {
    ++m_accountFetches;
}

void AccountState::endOwnFetch() {
    --m_accountFetches;
}

void AccountState::forget() {
    ++m_epoch;
    setAccount(std::nullopt);
    setStorageUsage(std::nullopt);
}

void AccountState::followLoginOnDemand() {
    clearNotLoggedInBanner();
    if (m_accountFetches > 0) {
        return; // a fetch under way (its requests may have made this login) brings the account
    }
    fetchAccount(true);
}

void AccountState::followAcceptedRequest() {
    if (m_account || m_accountFetches > 0) {
        return;
    }
    fetchAccount(false);
}

void AccountState::fetchAccount(bool withLists) {
    ++m_accountFetches;
    m_owner.runWithClient(this, quietly([](APIClient& api) { return api.me(); }),
                          [this, withLists, epoch = m_epoch](std::optional<Account> account) {
                              --m_accountFetches;
                              // Failures stay silent, as a refresh's do: the views keep what they showed.
                              if (epoch != m_epoch || !account) {
                                  return;
                              }
                              setAccount(std::move(account));
                              refreshStorageUsage();
                              if (withLists) {
                                  m_owner.sync().refreshRemote();
                              }
                          });
}

void AccountState::refreshStorageUsage() {
    if (m_usageFetching) {
        m_usageAgain = true; // the fetch under way may have left before the change
        return;
    }
    fetchStorageUsage();
}

void AccountState::fetchStorageUsage() {
    m_usageFetching = true;
    m_usageAgain = false;
    m_owner.runWithClient(this, quietly([](APIClient& api) { return api.usage(); }),
                          [this, epoch = m_epoch](std::optional<StorageUsage> usage) {
                              m_usageFetching = false;
                              if (epoch == m_epoch) {
                                  takeStorageUsage(std::move(usage));
                              }
                              if (m_usageAgain) {
                                  fetchStorageUsage();
                              }
                          });
}

} // namespace pellix
