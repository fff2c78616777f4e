/*
 * Builds the header's rows once in the constructor and then only changes their texts and
 * visibility. Signals of AppState and its sync service lead to show methods that read the current
 * values afresh, so the order in which the signals arrive does not matter. The getters for what is
 * shown answer from the widgets themselves, not from AppState, and so report what the header has
 * on display.
 */
#include "views/popover/HeaderView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "viewmodel/AppState.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/MonoFont.h"
#include "views/kit/Spinner.h"
#include "views/kit/SymbolIcon.h"
#include "views/popover/StorageUsageBar.h"
#include "views/popover/SymbolButton.h"
#include "views/popover/VudororuView.h"
#include "views/popover/WidgetBackground.h"

namespace pellix {

namespace {

constexpr int fingerprintShown = 12;

// The fixed vertical policy keeps a label at the height of its hint, however much room the column
// has.
ElidedLabel* textLabel(int pixelSize, const QColor& color, QWidget* parent) {
    auto* label = new ElidedLabel(color, monoFont(pixelSize), parent);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return label;
}

} // namespace

HeaderView::HeaderView(AppState& appState, const Catppuccin::Palette& theme, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_theme(theme) {
    setWidgetBackground(this, m_theme.bg);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(4);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(8);
    top->addWidget(new VudororuView(16, m_theme, this), 0, Qt::AlignVCenter);
    auto* brand = textLabel(13, m_theme.text, this);
    brand->setText(QStringLiteral("corvane.pellix"));
    top->addWidget(brand, 0, Qt::AlignVCenter);

    m_loadingRow = new QWidget(this);
    auto* loading = new QHBoxLayout(m_loadingRow);
    loading->setContentsMargins(0, 0, 0, 0);
    loading->setSpacing(4);
    loading->addWidget(new Spinner(m_theme, 10, 0.4, m_loadingRow), 0, Qt::AlignVCenter);
    m_loadingText = textLabel(10, m_theme.textMuted, m_loadingRow);
    loading->addWidget(m_loadingText, 0, Qt::AlignVCenter);
    top->addWidget(m_loadingRow, 0, Qt::AlignVCenter);

    top->addStretch(1);
    m_account = textLabel(11, m_theme.textMuted, this);
    top->addWidget(m_account, 0, Qt::AlignVCenter);
    m_gear = new SymbolButton(Symbol::gearshape, 11, m_theme.textMuted, m_theme.text, this);
    connect(m_gear, &SymbolButton::clicked, &m_appState, &AppState::requestOpenSettings);
    top->addWidget(m_gear, 0, Qt::AlignVCenter);
    column->addLayout(top);

    m_storage = new StorageUsageBar({}, m_theme, this);
    column->addWidget(m_storage);

    m_quotaRow = new QWidget(this);
    auto* quota = new QHBoxLayout(m_quotaRow);
    quota->setContentsMargins(0, 0, 0, 0);
    quota->setSpacing(4);
    quota->addWidget(new SymbolIcon(Symbol::exclamationmarkTriangleFill, m_theme.yellow, 9, m_quotaRow), 0,
                     Qt::AlignVCenter);
    m_quotaText = textLabel(9, m_theme.yellow, m_quotaRow);
    m_quotaText->setMaxLines(0);
    quota->addWidget(m_quotaText, 1, Qt::AlignVCenter);
    column->addWidget(m_quotaRow);

    connect(&m_appState, &AppState::isLoadingChanged, this, &HeaderView::showLoading);
    connect(&m_appState, &AppState::loadingStatusChanged, this, &HeaderView::showLoading);
    // The account's visibility hangs on isAuthenticating(), which is read again whenever the
    // loading flag or its status changes; hence both signals go to both methods.
    connect(&m_appState, &AppState::isLoadingChanged, this, &HeaderView::showAccount);
    connect(&m_appState, &AppState::loadingStatusChanged, this, &HeaderView::showAccount);
    connect(&m_appState, &AppState::accountChanged, this, &HeaderView::showAccount);
    connect(&m_appState, &AppState::storageUsageChanged, this, &HeaderView::showStorage);
    connect(&m_appState.sync(), &SyncService::quotaExceededMessageChanged, this, &HeaderView::showQuota);
    // Signals tell only of later changes, so each part is filled once from the present state;
    // without this the rows would start out visible and empty.
    showLoading();
    showAccount();
    showStorage();
    showQuota();
}

// A username wins over the fingerprint. The fingerprint "0123456789abcdef" gives
// "0123456789ab..."; one shorter than 12 characters is kept whole and still gets the dots.
QString HeaderView::accountText(const std::optional<Account>& account) {
    if (!account) {
        return QStringLiteral("not logged in");
    }
    if (account->username) {
        return QLatin1Char('@') + *account->username;
    }
    return account->fingerprint.left(fingerprintShown) + QStringLiteral("...");
}

// Both conditions must hold: a load without a status text shows no row, nor does a status left
// over after loading has ended.
void HeaderView::showLoading() {
    const std::optional<QString>& status = m_appState.loadingStatus();
    const bool shown = m_appState.isLoading() && status.has_value();
    m_loadingText->setText(shown ? *status : QString());
    m_loadingRow->setVisible(shown);
}

void HeaderView::showAccount() {
    m_account->setText(accountText(m_appState.account()));
    // Until the login has answered, "not logged in" would be a guess.
    m_account->setVisible(!m_appState.isAuthenticating());
}

// A limit of zero or less hides the bar, as there is no share of it to show. A hidden bar keeps
// its last usage, which is replaced before it shows again.
void HeaderView::showStorage() {
    const std::optional<StorageUsage>& usage = m_appState.storageUsage();
    const bool shown = usage.has_value() && usage->limitBytes > 0;
    if (shown) {
        m_storage->setUsage(*usage);
    }
    m_storage->setVisible(shown);
}

// The row follows the presence of the message, not its length: an empty text that is set still
// shows the warning row.
void HeaderView::showQuota() {
    const std::optional<QString> message = m_appState.sync().quotaExceededMessage();
    m_quotaText->setText(message.value_or(QString()));
    m_quotaRow->setVisible(message.has_value());
}

QString HeaderView::shownAccountText() const {
    return m_account->text();
}

// isHidden() tells only whether the label itself was hidden, so the answer holds even while the
// header's window is not on screen, where isVisible() would be false.
bool HeaderView::isAccountShown() const {
    return !m_account->isHidden();
}

std::optional<QString> HeaderView::shownLoadingStatus() const {
    return m_loadingRow->isHidden() ? std::nullopt : std::optional<QString>(m_loadingText->text());
}

std::optional<QString> HeaderView::shownQuotaWarning() const {
    return m_quotaRow->isHidden() ? std::nullopt : std::optional<QString>(m_quotaText->text());
}

StorageUsageBar* HeaderView::storageBar() const {
    return m_storage->isHidden() ? nullptr : m_storage;
}

} // namespace pellix
