/*
 * Guards the deletion of the account behind a typed code. Opening the confirmation draws a new
 * code and shows a panel; a matching entry lets the request go out, and the outcome either closes
 * the panel or leaves it open with an error. Two flags, one for the panel being shown and one for
 * a deletion under way, carry the state, and one refresh method derives visibility, texts and
 * colours from them. Code that changes a flag therefore has to call that method afterwards.
 */
#include "views/settings/AccountDestructionSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include "api/APIClient.h"
#include "discovery/PlanDiscovery.h"
#include "discovery/SessionDiscovery.h"
#include "viewmodel/AppState.h"
#include "views/kit/ActionButton.h"
#include "views/kit/Dismissible.h"
#include "views/kit/FieldLineEdit.h"
#include "views/kit/MonoFont.h"
#include "views/kit/ScrollIntoView.h"
#include "views/kit/Spinner.h"
#include "views/settings/CountText.h"
#include "views/settings/SectionHeader.h"
#include "views/settings/SettingsRequest.h"
#include "views/settings/SettingsText.h"

namespace pellix {

namespace {

// Counts the items that have a remote side; purely local ones are left out, since the deletion on
// the service does not concern them.
template <typename Items>
qsizetype heldByService(const Items& items) {
    return std::count_if(items.begin(), items.end(), [](const auto& item) { return item.remote.has_value(); });
}

} // namespace

// generateCode() divides by this string's length, so it must not be empty, and beyond 256
// characters the limit there would be 0 and the loop would never end. The static keeps the
// returned reference valid.
const QString& AccountDestructionSection::charset() {
    static const QString characters = QStringLiteral("abcdefghjkmnpqrstuvwxyz23456789");
    return characters;
}

// Draws by rejection. The alphabet has 31 characters, so the limit is 256 / 31 * 31 = 248: bytes
// 248 to 255 are thrown away, and each character is left with exactly 8 of the accepted values.
// Byte 40, for example, gives 40 % 31 = 9, the letter "k".
QString AccountDestructionSection::generateCode() {
    const QString& characters = charset();
    const auto size = quint32(characters.size());
    // Bytes at or above the largest multiple of the alphabet's size are drawn again, so every character is
    // equally likely.
    const quint32 limit = 256 / size * size;
    QString code;
    while (code.size() < codeLength) {
        // Only the lowest eight bits of the 32-bit number are used, a value from 0 to 255.
        const quint32 byte = QRandomGenerator::system()->generate() & 0xFF;
        if (byte < limit) {
            code += characters[qsizetype(byte % size)];
        }
    }
    return code;
}

// The initialisers run in the order of the member declarations, so m_panel already exists when the
// Dismissible receives it. The widgets are created without a parent and get one when a layout of
// this section or of the panel takes them in.
AccountDestructionSection::AccountDestructionSection(AppState& appState, const Catppuccin::Palette& theme,
                                                     QWidget* parent)
    : QWidget(parent), m_appState(appState), m_theme(theme),
      m_destroyButton(new ActionButton(QStringLiteral("Destroy Account"), theme.red, [this] { openConfirmation(); })),
      m_panel(new QWidget), m_counts(settingsLabel({}, 10, theme.textMuted)), m_code(settingsLabel({}, 12, theme.blue)),
      m_codeField(new FieldLineEdit(theme, 12)), m_spinner(new Spinner(theme, 12, 0.4)),
      m_confirmButton(new ActionButton(QStringLiteral("Confirm Destroy"), theme.textDim, [this] { confirm(); })),
      m_cancelButton(new ActionButton(QStringLiteral("Cancel"), theme.textMuted, [this] { cancelConfirmation(); })),
      m_errorText(new SectionErrorText(theme)), m_dismissible(new Dismissible(m_panel, [this] {
          // A running deletion hides "Cancel": the service may already have taken it.
          if (!m_isDestroying) {
              cancelConfirmation();
          }
      })) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new SectionHeader(QStringLiteral("Danger Zone"), theme));
    column->addWidget(m_destroyButton);
    column->addWidget(m_panel);

    auto* panel = new QVBoxLayout(m_panel);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(8);
    QLabel* warning = settingsLabel(
        QStringLiteral("This will permanently destroy your account and all associated data."), 10, theme.red);
    warning->setWordWrap(true);
    panel->addWidget(warning);
    panel->addWidget(m_counts);

    m_code->setFont(monoFont(12, QFont::Bold));
    auto* prompt = new QHBoxLayout;
    prompt->setSpacing(6);
    prompt->addWidget(settingsLabel(QStringLiteral("Type"), 10, theme.textMuted), 0, Qt::AlignVCenter);
    prompt->addWidget(m_code, 0, Qt::AlignVCenter);
    prompt->addWidget(settingsLabel(QStringLiteral("to confirm:"), 10, theme.textMuted), 0, Qt::AlignVCenter);
    prompt->addStretch(1);
    panel->addLayout(prompt);

    m_codeField->setFixedWidth(120);
    auto* entry = new QHBoxLayout;
    entry->setSpacing(8);
    entry->addWidget(m_codeField, 0, Qt::AlignVCenter);
    entry->addWidget(m_spinner, 0, Qt::AlignVCenter);
    entry->addWidget(m_confirmButton, 0, Qt::AlignVCenter);
    entry->addWidget(m_cancelButton, 0, Qt::AlignVCenter);
    entry->addStretch(1);
    panel->addLayout(entry);
    panel->addWidget(m_errorText);

    // Typing recolours the confirm button, and a change in the discovered sessions or plans
    // updates the counts while the panel is open.
    connect(m_codeField, &QLineEdit::textChanged, this, &AccountDestructionSection::refresh);
    connect(&appState.sessionDiscovery(), &SessionDiscovery::sessionsChanged, this,
            &AccountDestructionSection::refresh);
    connect(&appState.planDiscovery(), &PlanDiscovery::plansChanged, this, &AccountDestructionSection::refresh);
    // Brings the widgets in line with the initial flags, which hides the panel.
    refresh();
}

std::optional<QString> AccountDestructionSection::error() const {
    return m_errorText->error();
}

// Each opening starts afresh: new code, empty field, no old error. The flag is set before
// refresh(), which shows the panel, and the scrolling comes last because the panel must be visible
// to have a place to scroll to.
void AccountDestructionSection::openConfirmation() {
    m_confirmationCode = generateCode();
    m_codeField->clear();
    m_errorText->setError(std::nullopt);
    m_showConfirmation = true;
    refresh();
    // The section is the last of the window: the panel opens below the fold.
    scrollIntoView(m_panel);
}

void AccountDestructionSection::cancelConfirmation() {
    m_showConfirmation = false;
    refresh();
}

// The button is only recoloured on a mismatch, not disabled, so the entry is compared again here.
// The comparison is exact, including case and spaces. The test of the flag matters too: before the
// first opening both the code and the field are empty and would match.
void AccountDestructionSection::confirm() {
    if (m_showConfirmation && m_codeField->text() == m_confirmationCode) {
        destroy();
    }
}

void AccountDestructionSection::destroy() {
    // This method is public, so it keeps its own guard against a second request instead of relying
    // on the hidden button.
    if (m_isDestroying) {
        return;
    }
    m_isDestroying = true;
    m_errorText->setError(std::nullopt);
    refresh();

    // Once the service has taken the request the account is gone, whether or not the window is still open:
    // the clean-up goes through AppState, and the section is reached only while it exists.
    AppState* appState = &m_appState;
    // The request's context is AppState, not this section, so the callback must test this pointer
    // before it touches a widget.
    QPointer<AccountDestructionSection> section(this);
    runRequest(
        *appState, appState, [](APIClient& api) { api.destroyAccount(); },
        [appState, section](RequestOutcome<std::monostate> outcome) {
            // AppState is told first and regardless of the section. Dropping the account can take
            // this section away, which is why the pointer is tested only after this call.
            if (!outcome.failed()) {
                appState->accountDestroyed();
            }
            if (!section) {
                return;
            }
            // A failure leaves the panel open with the same code and entry, so the user can try
            // again once the flag below is cleared.
            if (outcome.failed()) {
                section->m_errorText->setError(outcome.error);
            } else {
                section->m_showConfirmation = false;
            }
            section->m_isDestroying = false;
            section->refresh();
        });
}

// With one session and no plan on the service this reads "1 session, 0 plans will be deleted."
QString AccountDestructionSection::countsText() const {
    return countText(heldByService(m_appState.sessionDiscovery().sessions()), QStringLiteral("session")) +
           QStringLiteral(", ") + countText(heldByService(m_appState.planDiscovery().plans()), QStringLiteral("plan")) +
           QStringLiteral(" will be deleted.");
}

// Derives the whole display from the flags, the code and the field's text, so it may be called at
// any time and repeatedly.
void AccountDestructionSection::refresh() {
    m_destroyButton->setVisible(!m_showConfirmation);
    if (!m_showConfirmation) {
        // Runs after the button has become visible and before the panel is hidden: Qt gives no
        // focus to a hidden widget, and hiding the focused one moves the focus elsewhere.
        Dismissible::returnFocus(m_panel, m_destroyButton);
    }
    m_panel->setVisible(m_showConfirmation);
    m_dismissible->setOpen(m_showConfirmation);
    // A closed panel keeps its old texts; the refresh() in openConfirmation() renews them.
    if (!m_showConfirmation) {
        return;
    }
    m_counts->setText(countsText());
    m_code->setText(m_confirmationCode);
    const bool matches = m_codeField->text() == m_confirmationCode;
    m_confirmButton->setColor(matches ? m_theme.red : m_theme.textDim);
    m_spinner->setVisible(m_isDestroying);
    // Both buttons make way for the spinner while the deletion runs, so it can be neither repeated
    // nor cancelled from here.
    m_confirmButton->setVisible(!m_isDestroying);
    m_cancelButton->setVisible(!m_isDestroying);
}

} // namespace pellix
