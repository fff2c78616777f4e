#pragma once

#include <QWidget>

#include "records/Account.h"
#include "theme/Palette.h"

class QLabel;

namespace pellix {

class ActionButton;

// "Profile" over the account's public profile address, which opens in the browser when tapped, or over a
// hint while the account has no username (and so no address).
class ProfileRow : public QWidget {
    Q_OBJECT

public:
    ProfileRow(const Account& account, const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    void setAccount(const Account& account);
    // Shown while the account has a profile address.
    ActionButton* link() const { return m_link; }
    // Shown while it has none.
    QLabel* hint() const { return m_hint; }

private:
    void open();

    Account m_account;
    ActionButton* m_link;
    QLabel* m_hint;
};

} // namespace pellix
