/*
 * Shows either a tappable profile address or a hint, depending on whether the account carries an
 * address. The constructor builds both widgets once, and setAccount() fills the link and switches
 * which of the two is visible, so a new account needs no rebuilding. A tap takes the address from
 * the stored copy of the account, not from the label.
 */
#include "views/settings/ProfileRow.h"

#include <QLabel>
#include <QVBoxLayout>

#include "views/kit/ActionButton.h"
#include "views/kit/MonoFont.h"
#include "views/kit/UrlOpener.h"
#include "views/settings/SettingsText.h"

namespace pellix {

ProfileRow::ProfileRow(const Account& account, const Catppuccin::Palette& theme, QWidget* parent)
    : QWidget(parent), m_link(new ActionButton({}, theme.blue, [this] { open(); })),
      m_hint(settingsLabel(QStringLiteral("Set a username to get a profile URL"), 11, theme.textDim)) {
    QFont underlined = monoFont(11);
    underlined.setUnderline(true);
    m_link->setFont(underlined);
    m_link->setCursor(Qt::PointingHandCursor);
    m_link->setElidable(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(settingsLabel(QStringLiteral("Profile"), 10, theme.textMuted));
    // With an alignment the layout gives the link its own width instead of the whole row's, so the
    // empty space beside it does not react to taps.
    column->addWidget(m_link, 0, Qt::AlignLeft);
    column->addWidget(m_hint);
    setAccount(account);
}

void ProfileRow::setAccount(const Account& account) {
    m_account = account;
    m_link->setLabel(account.profileURL.value_or(QString()));
    m_link->setVisible(account.profileURL.has_value());
    m_hint->setVisible(!account.profileURL.has_value());
}

void ProfileRow::open() {
    // An address the service sent that does not parse, or is not http(s), is ignored without a word.
    if (m_account.profileURL) {
        UrlOpener::open(*m_account.profileURL);
    }
}

} // namespace pellix
