#pragma once

#include <QWidget>
#include <optional>

#include "records/Account.h"
#include "theme/Palette.h"

namespace pellix {

class AppState;
class ElidedLabel;
class Spinner;
class StorageUsageBar;
class SymbolButton;

// The top of the main column: logo, brand, the start-up load's progress, who is signed in, the gear that
// opens the settings window, the storage bar and, after a push was refused for quota, the warning.
class HeaderView : public QWidget {
    Q_OBJECT

public:
    HeaderView(AppState& appState, const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    // "@name", the fingerprint's first 12 characters and "...", or "not logged in".
    static QString accountText(const std::optional<Account>& account);

    QString shownAccountText() const;
    // False while the start-up's login is under way.
    bool isAccountShown() const;
    // None while the row is left out.
    std::optional<QString> shownLoadingStatus() const;
    std::optional<QString> shownQuotaWarning() const;
    // The storage bar while it is shown, else null.
    StorageUsageBar* storageBar() const;
    SymbolButton* gearButton() const { return m_gear; }

private:
    void showLoading();
    void showAccount();
    void showStorage();
    void showQuota();

    AppState& m_appState;
    Catppuccin::Palette m_theme;
    QWidget* m_loadingRow = nullptr;
    ElidedLabel* m_loadingText = nullptr;
    ElidedLabel* m_account = nullptr;
    SymbolButton* m_gear = nullptr;
    StorageUsageBar* m_storage = nullptr;
    QWidget* m_quotaRow = nullptr;
    ElidedLabel* m_quotaText = nullptr;
};

} // namespace pellix
