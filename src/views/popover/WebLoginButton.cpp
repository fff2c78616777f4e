/*
 * Turns a click into a web log-in: the row asks AppState to run the request and swaps its arrow
 * for a spinner until the outcome arrives. That outcome is either an address, which is opened in
 * the browser, or a failure text, which is set as AppState's error. The callbacks hold AppState
 * and a guarded pointer to the row, so the request can outlast the row.
 */
#include "views/popover/WebLoginButton.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QUrl>
#include <variant>

#include "api/APIClient.h"
#include "viewmodel/AppState.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/MonoFont.h"
#include "views/kit/Spinner.h"
#include "views/kit/SymbolIcon.h"
#include "views/kit/UrlOpener.h"
#include "views/popover/FailureText.h"

namespace pellix {

WebLoginButton::WebLoginButton(AppState& appState, const Catppuccin::Palette& theme, QWidget* parent)
    : HoverStrip(theme, parent), m_appState(appState) {
    // The Tab key brings the focus here; a mouse click does not.
    setFocusPolicy(Qt::TabFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    auto* caption = new ElidedLabel(theme.text, monoFont(12), this);
    caption->setText(QStringLiteral("Open Dashboard"));
    row->addWidget(caption, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_spinner = new Spinner(theme, 14, 0.4, this);
    m_spinner->hide();
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    m_arrow = new SymbolIcon(Symbol::arrowUpForward, theme.textMuted, 10, this);
    row->addWidget(m_arrow, 0, Qt::AlignVCenter);
    connect(this, &HoverStrip::clicked, this, &WebLoginButton::openDashboard);
}

void WebLoginButton::setLoading(bool loading) {
    m_isLoading = loading;
    m_spinner->setVisible(loading);
    m_arrow->setVisible(!loading);
}

void WebLoginButton::openDashboard() {
    if (m_isLoading) {
        return;
    }
    setLoading(true);
    AppState* appState = &m_appState;
    // A QPointer turns null when the row is destroyed, so the callback can test it; a captured
    // `this` would dangle.
    QPointer<WebLoginButton> row(this);
    appState->runWithClient(
        appState,
        [](APIClient& api) -> std::variant<QUrl, QString> {
            // A thrown failure becomes the QString alternative here, so the second callback
            // receives success and failure alike as a value.
            try {
                return api.webLogin();
            } catch (...) {
                return failureText(std::current_exception());
            }
        },
        [appState, row](std::variant<QUrl, QString> outcome) {
            if (const QUrl* address = std::get_if<QUrl>(&outcome)) {
                UrlOpener::open(*address);
            } else {
                appState->setError(std::get<QString>(outcome));
            }
            if (row) {
                row->setLoading(false);
            }
        });
}

} // namespace pellix
