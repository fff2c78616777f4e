#pragma once

#include <QLabel>
#include <QWidget>
#include <memory>

#include "api/AuthService.h"
#include "records/Account.h"
#include "support/gui/AppStateFixture.h"
#include "theme/Palette.h"
#include "viewmodel/AppState.h"

namespace pellix::test {

// A shown window around one section built over the fixture's AppState, as the settings window would hold it.
template <typename Section>
struct ShownSection {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    Section* section;

    explicit ShownSection(AppState& state, const Catppuccin::Palette& theme = Catppuccin::frappe())
        : section(new Section(state, theme, window.get())) {
        // The settings window's background, so a picture of it shows the palette's colours on their own ground.
        QPalette ground = window->palette();
        ground.setColor(QPalette::Window, theme.bg);
        window->setPalette(ground);
        window->setAutoFillBackground(true);
        window->resize(440, 400);
        section->resize(440, 400);
        window->show();
    }
};

// The account of the fixture's key as the service knows it.
inline Account signedInAccount(AppState& state, std::optional<QString> username = std::nullopt) {
    Account account{state.auth().fingerprint(), username, std::nullopt};
    if (username) {
        account.profileURL = QStringLiteral("https://corvane.pellix/@") + *username;
    }
    return account;
}

// The fixture with the key's account signed in, and `Section` shown over it once show() is called (a test can
// set the service up first).
template <typename Section>
struct SignedInSection {
    AppStateFixture fixture;
    std::unique_ptr<ShownSection<Section>> host;

    explicit SignedInSection(std::optional<QString> username = std::nullopt) {
        fixture.state().setAccount(signedInAccount(fixture.state(), std::move(username)));
    }
    Section* show(const Catppuccin::Palette& theme = Catppuccin::frappe()) {
        host = std::make_unique<ShownSection<Section>>(fixture.state(), theme);
        return section();
    }
    Section* section() { return host->section; }
    AppState& state() { return fixture.state(); }
};

inline bool shown(const QWidget* widget) {
    return widget && widget->isVisibleTo(widget->window());
}

} // namespace pellix::test
