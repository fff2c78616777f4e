/*
 * Drives the username row of a signed-in account section against a scripted fake service. A test
 * sets the reply for POST or DELETE, acts through the field and buttons, waits with settle(), then
 * compares three things: the requests the service received, the account in the app state, and what
 * the row and the profile row show. The reply has to be scripted before the action that sends the
 * request. Checks on the saving state come before settle(), those on the outcome after it.
 */
#include <QTest>
#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "SettingsTestSupport.h"
#include "api/APIError.h"
#include "support/views/Rendering.h"
#include "views/kit/ActionButton.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/FieldLineEdit.h"
#include "views/kit/Spinner.h"
#include "views/kit/TwoStepConfirm.h"
#include "views/settings/AccountSettingsSection.h"
#include "views/settings/ProfileRow.h"
#include "views/settings/UsernameRow.h"

namespace pellix {
namespace {

using test::AppStateFixture;
using test::FakeReply;
using test::shown;
using test::spinUntil;
using test::tap;

// Setting and releasing a name share this path; only the method, POST or DELETE, tells them apart.
const std::string usernamePath = "/api/v1/account/username";

// A signed-in account section over the fixture's key, with or without a username already set.
struct SignedIn : test::SignedInSection<AccountSettingsSection> {
    // The base gets the username first and show() runs after it, so a test starts with the section
    // already on screen in the chosen theme.
    explicit SignedIn(std::optional<QString> username = std::nullopt,
                      const Catppuccin::Palette& theme = Catppuccin::frappe())
        : SignedInSection(std::move(username)) {
        show(theme);
    }
    UsernameRow* row() { return section()->usernameRow(); }
    ProfileRow* profile() { return section()->profileRow(); }
    // Runs the event loop until the save or release is over. With none running the condition holds
    // at once, so call it after the action. Tests assert the result, as checks on an unfinished
    // request would mean nothing.
    bool settle() {
        return spinUntil([&] { return !row()->isSaving(); });
    }
};

TEST(UsernameRow, WithoutUsernameTheEmptyFieldWaitsForAName) {
    SignedIn h;
    UsernameRow* row = h.row();
    EXPECT_TRUE(row->isEditFormShown());
    EXPECT_TRUE(row->field()->text().isEmpty());
    EXPECT_EQ(row->field()->placeholderText(), QStringLiteral("username"));
    EXPECT_FALSE(row->setButton()->isEnabled());
    EXPECT_FALSE(shown(row->cancelButton()));
    EXPECT_TRUE(shown(h.profile()->hint()));

    // Spaces count as input for the button, but nothing is sent for them.
    row->field()->setText(QStringLiteral("   "));
    EXPECT_TRUE(row->setButton()->isEnabled());
    tap(row->setButton());
    // The button looks at the raw text, saving at the trimmed one: three spaces enable the button,
    // but trim to nothing, so no request starts and no error appears.
    EXPECT_FALSE(row->isSaving());
    EXPECT_FALSE(row->error().has_value());
    EXPECT_EQ(h.fixture.service().count("POST", usernamePath), 0u);
}

TEST(UsernameRow, SaveSendsTheTrimmedNameAndShowsWhatTheServiceKept) {
    struct Case {
        FakeReply reply;
        std::optional<QString> warning;
    };
    const Case cases[] = {
        {FakeReply::slow(std::chrono::milliseconds(0)), std::nullopt}, // the route's own answer
        {FakeReply::json(200, {{"username", "vandrel"},
                               {"profile_url", "https://corvane.pellix/@vandrel"},
                               {"warning", "Old links to @old stop working"}}),
         QStringLiteral("Old links to @old stop working")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning.value_or(QStringLiteral("no warning")).toStdString());
        // A new section and service for each case, so that the count of one request below is not
        // raised by the case before.
        SignedIn h;
        h.fixture.service().script("POST", usernamePath, c.reply);
        UsernameRow* row = h.row();
        // Spaces and tabs at both ends; the service must receive just "vandrel".
        row->field()->setText(QStringLiteral(" \tvandrel\t "));
        QTest::keyClick(row->field(), Qt::Key_Return);
        // Looked at before settle() lets the reply in, while the spinner stands in the button's
        // place.
        EXPECT_TRUE(row->isSaving());
        EXPECT_TRUE(shown(row->spinner()));
        EXPECT_FALSE(shown(row->setButton()));
        ASSERT_TRUE(h.settle());

        const auto sent = h.fixture.service().requests("POST", usernamePath);
        // Must hold before sent[0] is read.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].json()["username"], "vandrel");
        ASSERT_TRUE(h.state().account().has_value());
        EXPECT_EQ(h.state().account()->username, QStringLiteral("vandrel"));
        // The scripted answer carries no fingerprint, so the one in the account has to be that of
        // the key in use.
        EXPECT_EQ(h.state().account()->fingerprint, h.state().auth().fingerprint());
        EXPECT_FALSE(row->isEditFormShown());
        EXPECT_EQ(row->nameLabel()->text(), QStringLiteral("@vandrel"));
        EXPECT_TRUE(row->field()->text().isEmpty());
        EXPECT_EQ(h.profile()->link()->label(), *h.state().account()->profileURL);
        EXPECT_TRUE(shown(h.profile()->link()));
        // Both sides are optionals: without a warning in the reply the row must hold none, not an
        // empty text.
        EXPECT_EQ(row->warning(), c.warning);
        EXPECT_EQ(shown(row->warningText()), c.warning.has_value());
        if (c.warning) {
            EXPECT_EQ(row->warningText()->text(), *c.warning);
            EXPECT_EQ(test::textColor(row->warningText()), Catppuccin::frappe().yellow);
        }
    }
}

// Each new name, one longer than the last and all short enough for the window: the name and the profile
// address the service answers with are drawn whole, at every length (glyphs are fractions of a pixel wide, so
// some lengths round down).
TEST(UsernameRow, EveryNewNameAndProfileAddressShowWhole) {
    const std::pair<const char*, const Catppuccin::Palette*> themes[] = {{"dark", &Catppuccin::frappe()},
                                                                         {"light", &Catppuccin::latte()}};
    for (const auto& [themeName, palette] : themes) {
        SignedIn h(std::nullopt, *palette);
        UsernameRow* row = h.row();
        QString name = QStringLiteral("qa_test");
        // The name grows after each pass, so the six passes use 7 to 12 characters, from "qa_test"
        // to the same with five x's.
        for (int set = 0; set < 6; ++set, name += QLatin1Char('x')) {
            SCOPED_TRACE(std::string(themeName) + " " + name.toStdString());
            // On the first pass there is no username and the form is already open. After a save
            // the row shows the name instead, and the form has to be reopened.
            if (!row->isEditFormShown()) {
                tap(row->changeButton());
            }
            row->field()->setText(name);
            QTest::keyClick(row->field(), Qt::Key_Return);
            ASSERT_TRUE(h.settle());
            ASSERT_FALSE(row->isEditFormShown());
            QWidget* window = h.host->window.get();
            const QImage image = test::renderShot(window, QStringLiteral("username-set%1-%2").arg(set).arg(themeName));

            ActionButton* link = h.profile()->link();
            ASSERT_TRUE(shown(link));
            EXPECT_EQ(link->label(), h.fixture.service().baseUrl() + QStringLiteral("/u/") + name);
            // label() is the full text and shownText() what fits on the button; they are equal
            // only when nothing was cut off.
            EXPECT_EQ(link->shownText(), link->label());
            const QRect linkPlace(link->mapTo(window, QPoint(0, 0)), link->size());
            EXPECT_TRUE(window->rect().contains(linkPlace));
            // The window's own fill, read at its right edge on the same line.
            const QColor background = image.pixelColor(image.width() - 1, linkPlace.center().y());
            EXPECT_GT(test::inkBands(image, linkPlace, background), 0);

            ElidedLabel* label = row->nameLabel();
            const QList<ElidedLabel::Line> lines = label->shownLines();
            // One line holding the full name means it was neither wrapped nor shortened.
            ASSERT_EQ(lines.size(), 1);
            EXPECT_EQ(lines[0].text, QStringLiteral("@") + name);
            const QRect namePlace(label->mapTo(window, QPoint(0, 0)), label->size());
            EXPECT_GT(test::inkBands(image, namePlace, image.pixelColor(image.width() - 1, namePlace.center().y())), 0);
        }
    }
}

TEST(UsernameRow, TakenNameKeepsTheFormAndTheTypedText) {
    SignedIn h;
    h.fixture.service().script("POST", usernamePath, FakeReply::error(409, "username taken"));
    UsernameRow* row = h.row();
    row->field()->setText(QStringLiteral("vandrel"));
    tap(row->setButton());
    ASSERT_TRUE(h.settle());
    // The expected text is made by APIError itself, so a change in its wording does not break this
    // test.
    EXPECT_EQ(row->error(), APIError::serverError(409, QStringLiteral("username taken")).description());
    EXPECT_TRUE(row->isEditFormShown());
    EXPECT_EQ(row->field()->text(), QStringLiteral("vandrel"));
    EXPECT_TRUE(shown(row->setButton()));
    // The account takes the new name only from a successful answer, so after a refusal it is still
    // without one.
    EXPECT_FALSE(h.state().account()->username.has_value());
}

TEST(UsernameRow, SecondSubmissionWhileSavingSendsNothing) {
    SignedIn h;
    // Long enough for the two further attempts below to arrive while the first save is still
    // running.
    h.fixture.service().script("POST", usernamePath, FakeReply::slow(std::chrono::milliseconds(300)));
    UsernameRow* row = h.row();
    row->field()->setText(QStringLiteral("vandrel"));
    tap(row->setButton());
    QTest::keyClick(row->field(), Qt::Key_Return);
    // A direct call goes past the widgets, so a hidden button or a disabled field would not be
    // enough: save() itself has to refuse while a save runs.
    row->save();
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.fixture.service().count("POST", usernamePath), 1u);
    EXPECT_EQ(h.state().account()->username, QStringLiteral("vandrel"));
}

TEST(UsernameRow, ChangeThenCancelClearsTheErrorButKeepsTheWarning) {
    SignedIn h(QStringLiteral("old"));
    UsernameRow* row = h.row();
    EXPECT_FALSE(row->isEditFormShown());
    EXPECT_EQ(row->nameLabel()->text(), QStringLiteral("@old"));

    h.fixture.service().script(
        "POST", usernamePath,
        FakeReply::json(200, {{"username", "mid"}, {"profile_url", "https://x/@mid"}, {"warning", "renamed"}}));
    tap(row->changeButton());
    EXPECT_TRUE(row->isEditFormShown());
    EXPECT_EQ(row->field()->text(), QStringLiteral("old"));
    // The cursor is in the field, after the name, ready for typing.
    EXPECT_EQ(row->window()->focusWidget(), row->field());
    // 3 is the length of "old", the position after its last letter.
    EXPECT_EQ(row->field()->cursorPosition(), 3);
    EXPECT_TRUE(shown(row->cancelButton()));
    row->field()->setText(QStringLiteral("mid"));
    tap(row->setButton());
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(row->warning(), QStringLiteral("renamed"));

    tap(row->changeButton());
    tap(row->cancelButton());
    EXPECT_FALSE(row->isEditFormShown());
    EXPECT_EQ(row->nameLabel()->text(), QStringLiteral("@mid"));
    // The warning belongs to the save that succeeded, so leaving a later edit does not remove it.
    EXPECT_EQ(row->warning(), QStringLiteral("renamed"));

    h.fixture.service().script("POST", usernamePath, FakeReply::error(409, "username taken"));
    tap(row->changeButton());
    row->field()->setText(QStringLiteral("new"));
    tap(row->setButton());
    ASSERT_TRUE(h.settle());
    // Without an error at this point, the last check of the test would prove nothing about
    // cancelling.
    ASSERT_TRUE(row->error().has_value());
    tap(row->cancelButton());
    EXPECT_FALSE(row->isEditFormShown());
    EXPECT_TRUE(row->field()->text().isEmpty());
    EXPECT_FALSE(row->error().has_value());
}

TEST(UsernameRow, ReleaseTakesTwoTapsAndSendsOneRequest) {
    SignedIn h(QStringLiteral("vandrel"));
    // The delay keeps the release running while the extra taps below arrive.
    h.fixture.service().script("DELETE", usernamePath, FakeReply::slow(std::chrono::milliseconds(300)));
    UsernameRow* row = h.row();
    EXPECT_EQ(row->releaseButton()->label(), QStringLiteral("Release"));
    EXPECT_EQ(row->releaseButton()->color(), Catppuccin::frappe().red);
    tap(row->releaseButton());
    EXPECT_EQ(row->releaseButton()->label(), QStringLiteral("Release?"));
    // The first tap only arms the button and changes its label; the request waits for the second.
    EXPECT_EQ(h.fixture.service().count("DELETE", usernamePath), 0u);
    tap(row->releaseButton());
    EXPECT_TRUE(row->isSaving());
    // Taps while the release runs do nothing.
    tap(row->releaseButton());
    tap(row->releaseButton());
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.fixture.service().count("DELETE", usernamePath), 1u);
    EXPECT_FALSE(h.state().account()->username.has_value());
    // The address is built on the name, so both leave the account together.
    EXPECT_FALSE(h.state().account()->profileURL.has_value());
    EXPECT_TRUE(row->isEditFormShown());
    EXPECT_TRUE(shown(h.profile()->hint()));
    // The taps made during the release must not have armed the button again either, or a single
    // tap could later release a new name.
    EXPECT_FALSE(row->releaseConfirm().isArmed());
}

TEST(UsernameRow, ReleaseDisarmsOnItsOwnOrFailsKeepingTheName) {
    SignedIn h(QStringLiteral("vandrel"));
    UsernameRow* row = h.row();
    // A short window lets the armed state run out quickly; the label going back to "Release" is
    // the sign that it has.
    row->releaseConfirm().setWindow(std::chrono::milliseconds(30));
    tap(row->releaseButton());
    ASSERT_TRUE(spinUntil([&] { return row->releaseButton()->label() == QStringLiteral("Release"); }));
    EXPECT_EQ(h.fixture.service().count("DELETE", usernamePath), 0u);

    h.fixture.service().script("DELETE", usernamePath, FakeReply::error(500, "try later"));
    // Back to the default, since 30 milliseconds could run out between the two taps, and the
    // second would then only arm the button again.
    row->releaseConfirm().setWindow(TwoStepConfirm::defaultWindow);
    tap(row->releaseButton());
    tap(row->releaseButton());
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(row->error(), APIError::serverError(500, QStringLiteral("try later")).description());
    // The name is dropped from the account only when the service confirms the release.
    EXPECT_EQ(h.state().account()->username, QStringLiteral("vandrel"));
    // After a failure the button is back at its first step, so another try takes two taps again.
    EXPECT_EQ(row->releaseButton()->label(), QStringLiteral("Release"));
}

} // namespace
} // namespace pellix
