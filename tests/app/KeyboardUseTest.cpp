/*
 * Drives the popover and the settings window with synthetic keys and clicks, then compares the
 * focused widget, the focus ring, the settings file and the fake service's requests with what
 * should result. Helpers first prepare a fixture (files on disk, records on the service), then
 * build and activate a window, and last look up its controls; that order matters, because the
 * windows are made from the state the fixture already holds. Walks along the tab order go through
 * pressTab, which sends the key to whatever has the focus and returns what has it afterwards.
 * Helpers report failure as a null pointer or an empty group, which the tests assert on before
 * going further. Two table-driven tests share one body across several groups of chips: OpenGroup
 * describes a group whose widgets stay put, LiveGroup one whose widgets can be replaced while the
 * test runs.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "api/AuthService.h"
#include "app/PopoverWindow.h"
#include "app/SettingsWindow.h"
#include "records/Account.h"
#include "settings/ConfigService.h"
#include "support/gui/AppStateFixture.h"
#include "support/views/Rendering.h"
#include "theme/Palette.h"
#include "views/kit/ActionButton.h"
#include "views/kit/FieldLineEdit.h"
#include "views/kit/KeyboardFocus.h"
#include "views/kit/ToggleSwitch.h"
#include "views/popover/FilterBar.h"
#include "views/popover/FilterMenuLabel.h"
#include "views/popover/FilterPill.h"
#include "views/popover/FooterButton.h"
#include "views/popover/FooterView.h"
#include "views/popover/HeaderView.h"
#include "views/popover/ItemControlsView.h"
#include "views/popover/MenuBarPopover.h"
#include "views/popover/OnboardingView.h"
#include "views/popover/OptionChip.h"
#include "views/popover/PopoverMainColumn.h"
#include "views/popover/ProjectDetailPanel.h"
#include "views/popover/ProjectRow.h"
#include "views/popover/PushConfirmationPopup.h"
#include "views/popover/PushConfirmationView.h"
#include "views/popover/SessionPreviewPanel.h"
#include "views/popover/SessionRow.h"
#include "views/popover/SharedComponents.h"
#include "views/popover/SymbolButton.h"
#include "views/popover/SyncStatusView.h"
#include "views/popover/TabBar.h"
#include "views/popover/TabButton.h"
#include "views/popover/WebLoginButton.h"
#include "views/settings/AccountDestructionSection.h"
#include "views/settings/AccountSettingsSection.h"
#include "views/settings/AccountTaskButton.h"
#include "views/settings/DefaultsSettingsSection.h"
#include "views/settings/NotificationsSettingsSection.h"
#include "views/settings/OptionPicker.h"
#include "views/settings/ProvidersSettingsSection.h"
#include "views/settings/RedactionSettingsSection.h"
#include "views/settings/ResetButton.h"
#include "views/settings/RuleEditor.h"
#include "views/settings/RuleRow.h"
#include "views/settings/SettingsToggleRow.h"
#include "views/settings/SettingsWindowView.h"
#include "views/settings/SymbolTapButton.h"
#include "views/settings/UsernameRow.h"

namespace pellix {
namespace {

// Shows `window` with the keyboard, as the desktop gives it when it opens.
void showActive(QWidget& window) {
    // Qt reports a focus widget just for the active window, so the key presses that follow depend
    // on the activation having arrived. Layouts are settled last, because the tests read positions
    // and ring rectangles right after this.
    window.show();
    window.activateWindow();
    // A failed ASSERT leaves this helper alone, not its caller: the failure is recorded, the
    // settling below is skipped, and the caller carries on with the window it has.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    test::settleLayouts();
}

// One Tab (or Shift+Tab, as the desktop sends it) where the keyboard is; the control that has it afterwards.
QWidget* pressTab(QWidget& window, bool forward) {
    // With nothing focused the window itself gets the key, so the first Tab after opening has a
    // receiver and lands on the first stop.
    QWidget* at = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    // Shift+Tab reaches Qt as its own key, Key_Backtab, with the Shift modifier still set; a plain
    // Key_Tab with Shift would be a different event.
    QTest::keyClick(at, forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier);
    return QApplication::focusWidget();
}

// From no focus, Tab reaches `chain` in order and comes round to its start; Shift+Tab goes back the same way.
void expectTabWalk(QWidget& window, const QList<QWidget*>& chain) {
    // A null entry has to stop the walk here: focusWidget() is also null when nothing has the
    // keyboard, so a failed lookup in the chain could otherwise compare equal to a lost focus.
    ASSERT_FALSE(chain.contains(nullptr));
    // The loop runs one step past the end to prove the wrap. With 16 stops it presses Tab 17
    // times, and for i = 16 the expected stop is 16 % 16 = 0, the first again.
    for (qsizetype i = 0; i <= chain.size(); ++i) {
        EXPECT_EQ(pressTab(window, true), chain.at(i % chain.size())) << "Tab " << i + 1;
    }
    // The forward walk ended on stop 0, so the first Shift+Tab must wrap to the last stop. The
    // walk then goes down to index 0 and leaves the focus on the first stop.
    for (qsizetype i = chain.size() - 1; i >= 0; --i) {
        EXPECT_EQ(pressTab(window, false), chain.at(i)) << "Shift+Tab to " << i;
    }
}

// A popover shown and active over one scanned session; none when the scan failed.
std::unique_ptr<PopoverWindow> popoverWithOneSession(test::AppStateFixture& fixture) {
    // The session file has to exist before the scan, and the scan has to be done before the
    // popover is built over the state, for the list to have its row.
    fixture.writeSession(QStringLiteral("s1"), QStringLiteral("/work/app"), QStringLiteral("Fix the login"),
                         1700000000);
    // A null result is how the helpers built on this one, and the tests, learn that there is
    // nothing to drive; each of them checks for it before using the popover.
    if (!fixture.scanAll()) {
        return nullptr;
    }
    auto popover = std::make_unique<PopoverWindow>(fixture.state(), Catppuccin::frappe());
    popover->placeIn(QRect(0, 0, 1280, 800), QRect(1250, 0, 24, 24), QPoint(1260, 12));
    showActive(*popover);
    return popover;
}

// Looks up every control that should be a stop, lists them as they show from top to bottom, and
// lets expectTabWalk go round in both directions. Afterwards it uses a click to look at the ring
// of the search field.
TEST(KeyboardUse, TabWalksThePopoverTopToBottom) {
    test::AppStateFixture fixture;
    std::unique_ptr<PopoverWindow> shown = popoverWithOneSession(fixture);
    ASSERT_NE(shown, nullptr);
    PopoverWindow& popover = *shown;
    PopoverMainColumn* column = popover.content().mainColumn();
    auto* sync = column->findChild<SyncStatusView*>();
    auto* filters = column->findChild<FilterBar*>();
    auto* row = column->findChild<SessionRow*>();
    // All three are dereferenced while the chain is built, so a failed lookup must end the test
    // here instead of crashing it.
    ASSERT_TRUE(sync && filters && row);
    TabBar* tabs = column->tabBar();
    FooterView* footer = column->footer();
    // The comparison is strict in both directions: a control that takes focus without being listed
    // shifts every later stop, and a listed one that Tab skips does the same. A new focusable
    // control in the popover therefore needs its place in this list.
    const QList<QWidget*> chain{
        column->header()->gearButton(),
        sync->line(),
        sync->syncNowButton(),
        sync->autoSyncSwitch(),
        tabs->button(AppState::Tab::sessions),
        tabs->button(AppState::Tab::plans),
        tabs->button(AppState::Tab::skills),
        tabs->button(AppState::Tab::projects),
        filters->searchField(),
        filters->projectMenu(),
        filters->sortMenu(),
        filters->pills().at(0), // "All", the one chosen: the sync filter is one stop
        row->pushButton(),
        footer->settingsButton(),
        footer->dashboardButton(),
        footer->quitButton(),
    };
    expectTabWalk(popover, chain);

    // The search field's ring goes around its whole box, the magnifying glass included.
    QWidget* box = filters->searchField()->parentWidget();
    // The focus comes from the pointer here, yet a ring is still expected: a text field shows it
    // after a click too, unlike a chip that is tapped.
    QTest::mouseClick(filters->searchField(), Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), filters->searchField());
    const std::optional<QRect> ring = popover.keyboardFocus().ringRect();
    ASSERT_TRUE(ring);
    // The ring is given in the popover's coordinates, so the box's corner is mapped there first.
    // The check is containment, not equality, because the ring is drawn with a gap outside what it
    // surrounds.
    EXPECT_TRUE(ring->contains(QRect(box->mapTo(&popover, QPoint(0, 0)), box->size())));
}

// Opens the dialog from the row's push button with Return, types without clicking anywhere, then
// presses Escape twice. The first press must end the dialog alone and the second must hide the
// popover.
TEST(KeyboardUse, ThePushDialogOpensWithTheKeyboardInItsFieldAndEscapeClosesItFirst) {
    test::AppStateFixture fixture;
    std::unique_ptr<PopoverWindow> shown = popoverWithOneSession(fixture);
    ASSERT_NE(shown, nullptr);
    PopoverWindow& popover = *shown;
    auto* row = popover.content().mainColumn()->findChild<SessionRow*>();
    ASSERT_NE(row, nullptr);
    // The Tab reason makes this count as focus brought by the keyboard, without walking all the
    // stops before the button.
    row->pushButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(row->pushButton(), Qt::Key_Return);
    // The guarded pointer turns null once the popup is destroyed, which is how the test later sees
    // that Escape closed it.
    QPointer<PushConfirmationPopup> popup;
    // The popup need not be up when keyClick returns, so the event loop is run until it is. Qt
    // keeps the active popup for the whole application, hence the cast to make sure it is this
    // dialog.
    ASSERT_TRUE(test::spinUntil([&] {
        popup = qobject_cast<PushConfirmationPopup*>(QApplication::activePopupWidget());
        return !popup.isNull();
    }));
    FieldLineEdit* field = popup->view()->literalField();
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_TRUE(popup->keyboardFocus().ringRect());
    // The keys go to whatever has the focus, not to the field directly, so the text arriving in
    // the field proves that typing lands there without a click.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("hunter2"));
    EXPECT_EQ(field->text(), QStringLiteral("hunter2"));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(test::spinUntil([&] { return popup.isNull(); }));
    EXPECT_TRUE(popover.isVisible()) << "the dialog goes first";
    // Once the dialog is gone the focus may be on a control of the popover or nowhere. The
    // fallback to the popover makes the second Escape arrive in either case.
    QWidget* at = QApplication::focusWidget() ? QApplication::focusWidget() : &popover;
    QTest::keyClick(at, Qt::Key_Escape);
    EXPECT_FALSE(popover.isVisible());
}

// Opens a rule editor before walking, so the chain includes controls made later than their
// neighbours. The expected order is the order on screen, not the order of creation.
TEST(KeyboardUse, TabWalksSettingsTopToBottomIntoAnEditorThatOpened) {
    test::AppStateFixture fixture;
    // Written before the window is made, with values picked to tell the rows apart: the global
    // pair is "secret" and "7d", sessions override privacy alone, and plans override nothing. The
    // one rule gives the redaction section one row below the new editor.
    fixture.writeSettings("privacy = \"secret\"\nexpires = \"7d\"\n\n[session]\nprivacy = \"public\"\n\n"
                          "[[redact]]\nname = \"token\"\npattern = \"tok_[a-z]+\"\n");
    SettingsWindow window(fixture.state(), Catppuccin::latte());
    window.placeIn(QRect(0, 0, 1280, 800));
    showActive(window);
    SettingsWindowView& view = window.content();
    auto* account = view.section<AccountSettingsSection>();
    auto* defaults = view.section<DefaultsSettingsSection>();
    auto* providers = view.section<ProvidersSettingsSection>();
    auto* notifications = view.section<NotificationsSettingsSection>();
    auto* redaction = view.section<RedactionSettingsSection>();
    ASSERT_TRUE(account && defaults && providers && notifications && redaction);
    // Opened after everything else was made: Tab still meets it where it shows.
    QTest::mouseClick(redaction->addButton(), Qt::LeftButton);
    RuleEditor* editor = redaction->newRuleEditor();
    ASSERT_NE(editor, nullptr);
    // The file holds a single rule and the open editor has not been saved, so it must not show up
    // as a second row.
    ASSERT_EQ(redaction->rows().size(), 1);
    RuleRow* rule = redaction->rows().first();

    ASSERT_NE(account->loginButton(), nullptr);
    // The login button is a wrapper; the stop in the tab order is the button inside it.
    QList<QWidget*> chain{account->loginButton()->button()};
    // Each row of chips is one stop, on its chosen chip; "global" (the empty value) where a row defers.
    using Row = DefaultsSettingsSection::Row;
    // Listed in the order the rows are walked. The sessions' privacy stands on "public" although
    // the global one is "secret", which shows that each row follows its own value.
    const QList<std::pair<Row, QString>> chosen{
        {Row::globalPrivacy, QStringLiteral("secret")},
        {Row::globalExpires, QStringLiteral("7d")},
        {Row::sessionPrivacy, QStringLiteral("public")},
        {Row::sessionExpires, QString()},
        {Row::planPrivacy, QString()},
        {Row::planExpires, QString()},
    };
    QList<QWidget*> defaultsStops;
    for (const auto& [row, value] : chosen) {
        defaultsStops << defaults->picker(row)->chip(value);
    }
    // Picks out of the window's real tab chain just the stops inside the defaults section.
    // Comparing this separately gives a clear message when a row offers more than one stop, before
    // the long walk below fails for the same reason.
    QList<QWidget*> stopsInDefaults;
    for (QWidget* stop : window.keyboardFocus().tabChain()) {
        if (defaults->isAncestorOf(stop)) {
            stopsInDefaults << stop;
        }
    }
    EXPECT_EQ(stopsInDefaults, defaultsStops) << "the defaults are six stops, not one per chip";
    chain << defaultsStops;
    // The new editor's fields come between the add button and the existing rule, since that is
    // where it opens. Moving the editor in the layout would mean moving these entries.
    chain << providers->claudeRow()->toggle() << providers->copilotRow()->toggle()
          << notifications->successRow()->toggle() << notifications->errorRow()->toggle() << redaction->addButton()
          << editor->nameField() << editor->patternField() << editor->cancelButton() // Save waits for a pattern
          << rule->editButton() << rule->deleteButton() << redaction->resetButton();
    ASSERT_EQ(QApplication::focusWidget(), editor->nameField()) << "the editor opened with the keyboard in its name";
    // Opening the editor put the keyboard in its name field, but expectTabWalk counts from the
    // first stop. Without dropping the focus, the first Tab would go on to the pattern field
    // instead of the login button.
    editor->nameField()->clearFocus();
    expectTabWalk(window, chain);
}

// A group of choices as a window shows it, and where a choice made in it lands.
struct OpenGroup {
    // Keeps the window and what it opened alive.
    std::unique_ptr<QWidget> owner;
    // Stays null when opening failed, which is what the test asserts on. For the push dialog this
    // is the popup, while the owner is the popover it was opened from.
    QWidget* window = nullptr;
    KeyboardFocus* keys = nullptr;
    // Plain pointers taken once, so this struct suits groups whose chips live as long as the test
    // uses them. Groups that are rebuilt use LiveGroup.
    QList<QWidget*> chips;
    // What the group has chosen, as the settings file, the service, the view model or the dialog keeps it.
    std::function<QString()> choice;
};

// A QList of a derived pointer type does not convert to a QList of QWidget*, so the elements are
// copied over one by one. The order is kept, and the tests address chips by index.
template <typename Chip>
QList<QWidget*> widgets(const QList<Chip*>& chips) {
    return {chips.begin(), chips.end()};
}

// The group of `chips` in `window`, which it keeps alive.
template <typename Window, typename Chip>
OpenGroup groupIn(std::unique_ptr<Window> window, const QList<Chip*>& chips, std::function<QString()> choice) {
    // The raw pointers are taken while `window` still owns the widget. Ownership moves last: after
    // the move the parameter is null and could no longer be asked for its keyboard focus. The
    // widget itself does not move, so the pointers stay good.
    OpenGroup group;
    group.window = window.get();
    group.keys = &window->keyboardFocus();
    group.chips = widgets(chips);
    group.choice = std::move(choice);
    group.owner = std::move(window);
    return group;
}

// What a keyboard that only moves must leave alone: the settings file and the service.
struct Written {
    QByteArray settings;
    // Counts the requests whose method is not GET, so reading from the service does not disturb
    // the comparison.
    size_t changes;

    // EXPECT_EQ needs an equality operator; the defaulted one compares both the file's bytes and
    // the count.
    bool operator==(const Written&) const = default;
};

// Takes a snapshot to be compared with a later one. A file that cannot be opened reads as empty,
// so its appearance with content between two snapshots counts as a change.
Written writtenBy(test::AppStateFixture& fixture) {
    QFile file(fixture.home().file(QStringLiteral(".qx/config.toml")));
    const QByteArray settings = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    size_t changes = 0;
    for (const test::RecordedRequest& request : fixture.service().requests()) {
        // The comparison adds 1 when true and 0 when false: a GET, a PATCH and a POST together
        // give 2.
        changes += request.method != "GET";
    }
    return {settings, changes};
}

// The settings window over a file whose sessions' privacy is "secret".
OpenGroup sessionsPrivacyInSettings(test::AppStateFixture& fixture) {
    // The settings must be on disk before the window is built, so that the picker starts on the
    // "secret" chip.
    fixture.writeSettings("[session]\nprivacy = \"secret\"\n");
    auto window = std::make_unique<SettingsWindow>(fixture.state(), Catppuccin::frappe());
    window->placeIn(QRect(0, 0, 1280, 800));
    showActive(*window);
    auto* defaults = window->content().section<DefaultsSettingsSection>();
    const auto& chips = defaults->picker(DefaultsSettingsSection::Row::sessionPrivacy)->chips();
    // The reader makes a new ConfigService at every call, so it does not lean on what the window
    // believes it has saved.
    return groupIn(std::move(window), chips, [] { return ConfigService().sessionPrivacy(); });
}

// The push dialog of a session, opened with the keyboard, over defaults of "secret" for 7 days.
OpenGroup expiryInThePushDialog(test::AppStateFixture& fixture) {
    fixture.writeSettings("privacy = \"secret\"\nexpires = \"7d\"\n");
    OpenGroup group;
    group.owner = popoverWithOneSession(fixture);
    // Returning the group as it is leaves `window` null, and the caller's assertion then stops the
    // case.
    if (!group.owner) {
        return group;
    }
    auto* row = group.owner->findChild<SessionRow*>();
    row->pushButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(row->pushButton(), Qt::Key_Return);
    QPointer<PushConfirmationPopup> popup;
    if (!test::spinUntil([&] {
            popup = qobject_cast<PushConfirmationPopup*>(QApplication::activePopupWidget());
            return !popup.isNull();
        })) {
        // The popover is still owned by the group at this point, but `window` is null, so the case
        // fails in the caller in the same way as when no popover could be built.
        return group;
    }
    test::settleLayouts();
    group.window = popup;
    group.keys = &popup->keyboardFocus();
    group.chips = widgets(popup->view()->expiryChips());
    // Choosing with Return could also end the dialog. The guarded pointer keeps the reader usable
    // then, and the placeholder it returns equals none of the expected choices, so a closed dialog
    // cannot pass for a choice made.
    group.choice = [view = QPointer<PushConfirmationView>(popup->view())] {
        return view ? view->selectedExpires() : QStringLiteral("(closed)");
    };
    return group;
}

// The popover on its Projects tab, the row of a project the service holds as "secret" expanded; none when that
// failed.
std::unique_ptr<PopoverWindow> popoverWithAProjectExpanded(test::AppStateFixture& fixture) {
    // The service must hold the project before the refresh below asks for it.
    fixture.service().setProjects(
        nlohmann::json::array({test::FakeService::projectRecord("p1", "alpha", {{"privacy", "secret"}})}));
    std::unique_ptr<PopoverWindow> popover = popoverWithOneSession(fixture);
    // The checks run from left to right, so the refresh is not started without a popover. It must
    // finish before the tab is changed, since the project's row comes from what it fetched.
    if (!popover || !fixture.finish(fixture.state().sync().refreshRemote())) {
        return nullptr;
    }
    fixture.state().setSelectedTab(AppState::Tab::projects);
    test::settleLayouts();
    auto* row = popover->findChild<ProjectRow*>();
    if (!row) {
        return nullptr;
    }
    // The click is given a point near the top left corner; without one, QTest would click the
    // middle of the line.
    QTest::mouseClick(row->line(), Qt::LeftButton, {}, QPoint(2, 2));
    // The panel is expected as soon as the click has been handled, with no wait. The layout is
    // settled once it is there, because it changes where things lie below it.
    if (!row->detailPanel()) {
        return nullptr;
    }
    test::settleLayouts();
    return popover;
}

// Searches afresh at every call, so callers that ask again get the current panel and never a
// pointer to one that was replaced. It takes the first project row, and the fixture provides one
// project.
ProjectDetailPanel* projectPanel(const PopoverWindow& popover) {
    const auto* row = popover.findChild<ProjectRow*>();
    return row ? row->detailPanel() : nullptr;
}

// The popover over one session the service holds as "secret" with no expiry, its row expanded to show the
// item's controls; none when that failed.
std::unique_ptr<PopoverWindow> popoverWithAnItemExpanded(test::AppStateFixture& fixture) {
    // The record ties the service's item "n1" to the local session "s1" through its session_id.
    // That makes the row one that exists on both sides, and "n1" is the id in the PATCH path that
    // the tests script and count.
    fixture.service().setSessions(nlohmann::json::array({test::FakeService::sessionRecord(
        "n1", {{"session_id", "s1"}, {"title", "Fix the login"}, {"privacy", "secret"}})}));
    std::unique_ptr<PopoverWindow> popover = popoverWithOneSession(fixture);
    // The refresh is what brings the service's record into the state; the scan done while building
    // the popover covers local sessions.
    if (!popover || !fixture.finish(fixture.state().sync().refreshRemote())) {
        return nullptr;
    }
    auto* row = popover->findChild<SessionRow*>();
    // The list takes the refreshed records on its own turn of the event loop.
    if (!row || !test::spinUntil([row] { return row->item().remote.has_value(); })) {
        return nullptr;
    }
    QTest::mouseClick(row->line(), Qt::LeftButton);
    // The panel is checked before its controls are asked for. Callers use itemControls() right
    // afterwards without a check, relying on this one.
    if (!row->previewPanel() || !row->previewPanel()->controls()) {
        return nullptr;
    }
    test::settleLayouts();
    return popover;
}

// The item's controls as the popover shows them now: a refresh of the lists builds them anew.
ItemControlsView* itemControls(const PopoverWindow& popover) {
    const auto* row = popover.findChild<SessionRow*>();
    return row && row->previewPanel() ? row->previewPanel()->controls() : nullptr;
}

// The expanded row of a project the service holds as "secret", in the popover's Projects tab.
OpenGroup privacyInTheProjectPanel(test::AppStateFixture& fixture) {
    std::unique_ptr<PopoverWindow> popover = popoverWithAProjectExpanded(fixture);
    if (!popover) {
        return {};
    }
    ProjectDetailPanel* panel = projectPanel(*popover);
    // The panel is looked up before this call on purpose. The arguments are evaluated in no fixed
    // order, so an argument that read `popover` could find it already moved from.
    return groupIn(std::move(popover), panel->privacyChips(), [panel = QPointer<ProjectDetailPanel>(panel)] {
        // Choosing a chip here sends nothing: it sets a pending value. Before a choice, the reader
        // returns a text that matches no expected result.
        return panel ? panel->pendingPrivacy().value_or(QStringLiteral("(none pending)")) : QStringLiteral("(gone)");
    });
}

// The controls of a session the service holds as "secret", its row expanded in the popover.
OpenGroup privacyInAnItemsControls(test::AppStateFixture& fixture) {
    std::unique_ptr<PopoverWindow> popover = popoverWithAnItemExpanded(fixture);
    if (!popover) {
        return {};
    }
    // Taken before `popover` is handed over, for the same reason as in the project's group: the
    // pointer may be empty while the other arguments are evaluated.
    const auto& chips = itemControls(*popover)->privacyChips();
    // Holds a reference to the fixture, so the group must not outlive it. The test declares the
    // fixture first, and so it is destroyed after the group.
    return groupIn(std::move(popover), chips, [&fixture] {
        const auto sent = fixture.service().requests("PATCH", "/api/v1/sessions/n1");
        // The most recent PATCH decides. A request that carries no privacy gives "?", which shows
        // up in the failure message as different from nothing having been sent.
        return sent.empty() ? QStringLiteral("(none sent)")
                            : QString::fromStdString(sent.back().json().value("privacy", std::string("?")));
    });
}

// The filter bar's sync filter, set to "Unpushed".
OpenGroup syncFilterInTheFilterBar(test::AppStateFixture& fixture) {
    std::unique_ptr<PopoverWindow> popover = popoverWithOneSession(fixture);
    if (!popover) {
        return {};
    }
    AppState& state = fixture.state();
    // Set before the tab chain is read, so the group's stop is the chip of this filter and there
    // is room to move back from it to the first chip.
    state.setSyncFilter(AppState::SyncFilter::unpushed);
    test::settleLayouts();
    const auto& chips = popover->findChild<FilterBar*>()->pills();
    return groupIn(std::move(popover), chips, [&state] { return AppState::label(state.syncFilter()); });
}

// Where the ring goes around `control` in `window`.
QRect ringAround(QWidget* control, QWidget* window) {
    const int outset = KeyboardFocus::ringGap + KeyboardFocus::ringWidth;
    // The control's rectangle is grown by the gap and the ring's width, then cut to the window.
    // With an outset of, say, 4, a control of 20 by 10 at (2, 30) grows to 28 by 18 at (-2, 26),
    // and the cut leaves 26 by 18 at (0, 26). Without the cut, controls near an edge would not
    // match.
    return QRect(control->mapTo(window, QPoint(0, 0)), control->size()).adjusted(-outset, -outset, outset, outset) &
           window->rect();
}

// Each case goes through two phases. First the keyboard enters the group, runs to both ends and
// leaves again, and nothing may have been written or chosen. Then it enters once more, walks to
// the target chip and chooses it, and the choice must arrive where the group keeps it.
TEST(KeyboardUse, AGroupOfChipsIsOneStopWhoseArrowsMoveAndWhoseSpaceChooses) {
    struct Case {
        const char* name;
        OpenGroup (*open)(test::AppStateFixture&);
        // The chip Tab enters on, the chip Space then chooses, and the choice that makes.
        int entered;
        int target;
        QString chosen;
        // The keys differ between cases so that both arrow pairs, and Space, Return and Enter, are
        // each used somewhere in the table.
        Qt::Key back;
        Qt::Key on;
        Qt::Key choose;
    };
    // The indexes count chips from the left. For the push dialog, the default of "7d" makes chip 2
    // the one Tab enters on; one Up leads to chip 1, and Return there chooses "24h".
    const Case cases[] = {
        {"sessions' privacy in Settings", sessionsPrivacyInSettings, 2, 0, QString(), Qt::Key_Left, Qt::Key_Right,
         Qt::Key_Space},
        {"expiry in the push dialog", expiryInThePushDialog, 2, 1, QStringLiteral("24h"), Qt::Key_Up, Qt::Key_Down,
         Qt::Key_Return},
        {"privacy in a project's panel", privacyInTheProjectPanel, 1, 2, QStringLiteral("public"), Qt::Key_Left,
         Qt::Key_Down, Qt::Key_Space},
        {"privacy in an item's controls", privacyInAnItemsControls, 1, 2, QStringLiteral("public"), Qt::Key_Up,
         Qt::Key_Right, Qt::Key_Enter},
        {"the sync filter", syncFilterInTheFilterBar, 2, 0, QStringLiteral("All"), Qt::Key_Left, Qt::Key_Right,
         Qt::Key_Space},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps the requests and the settings of one from showing in
        // the next. It must be declared before the group, whose readers refer to it.
        test::AppStateFixture fixture;
        OpenGroup group = c.open(fixture);
        ASSERT_NE(group.window, nullptr);
        QWidget& window = *group.window;
        const QList<QWidget*>& chips = group.chips;
        QWidget* entered = chips.at(c.entered);

        const QList<QWidget*> chain = group.keys->tabChain();
        QList<QWidget*> stops;
        // Collects the chips that are in the real tab chain. Comparing with a list of one catches
        // both a second chip that is a stop and a group standing on the wrong chip.
        for (QWidget* stop : chain) {
            if (chips.contains(stop)) {
                stops << stop;
            }
        }
        ASSERT_EQ(stops, QList<QWidget*>{entered}) << "one stop, on the chosen chip";
        const qsizetype at = chain.indexOf(entered);
        // Adding the size before the modulo keeps the index from going negative: in a chain of 5,
        // the neighbour before stop 0 is (0 + 5 - 1) % 5 = 4.
        QWidget* before = chain.at((at + chain.size() - 1) % chain.size());
        QWidget* after = chain.at((at + 1) % chain.size());
        // Taken after opening, because opening may itself have written settings or sent requests;
        // just what the moves below do should count.
        const Written untouched = writtenBy(fixture);
        const QString choiceBefore = group.choice();

        before->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(pressTab(window, true), entered);
        EXPECT_EQ(group.keys->ringRect(), ringAround(entered, &window));
        // On against the last chip, then back against the first; the ring goes along.
        const auto press = [&](Qt::Key key, int expected) {
            QTest::keyClick(QApplication::focusWidget(), key);
            EXPECT_EQ(QApplication::focusWidget(), chips.at(expected)) << "key " << key;
            EXPECT_EQ(group.keys->ringRect(), ringAround(chips.at(expected), &window)) << "key " << key;
        };
        const int last = int(chips.size()) - 1;
        // For a group of three entered on chip 1, the presses go to 2, stay on 2, go back to 1 and
        // 0, and stay on 0. The extra press at each end shows that the arrows stop there instead
        // of wrapping round.
        for (int i = c.entered + 1; i <= last; ++i) {
            press(c.on, i);
        }
        press(c.on, last);
        for (int i = last - 1; i >= 0; --i) {
            press(c.back, i);
        }
        press(c.back, 0);
        // The keyboard is on chip 0 now, not on the chosen one, so this shows that Tab leaves the
        // whole group and does not step to the next chip.
        EXPECT_EQ(pressTab(window, true), after) << "from any chip, Tab leaves the group";
        EXPECT_EQ(pressTab(window, false), entered) << "and Shift+Tab comes back on the chosen chip";
        EXPECT_EQ(pressTab(window, false), before);
        // Runs what is waiting in the event loop first, so a write that a move had merely queued
        // would still be seen by the comparison.
        QCoreApplication::processEvents();
        EXPECT_EQ(writtenBy(fixture), untouched) << "moving the keyboard writes nothing";
        EXPECT_EQ(group.choice(), choiceBefore);

        EXPECT_EQ(pressTab(window, true), entered);
        // The index is advanced before the press, since `press` takes the chip expected
        // afterwards. From chip 2 to target 0 this makes two presses, expecting 1 and then 0; it
        // makes none when both are equal.
        for (int i = c.entered; i != c.target;) {
            i += c.target < i ? -1 : 1;
            press(c.target < c.entered ? c.back : c.on, i);
        }
        QTest::keyClick(chips.at(c.target), c.choose);
        // A choice can reach its destination later than the key, as a request to the service does,
        // so the reader is asked repeatedly until it gives the expected value or the wait runs
        // out.
        EXPECT_TRUE(test::spinUntil([&] { return group.choice() == c.chosen; }))
            << "chose " << group.choice().toStdString();
    }
}

// A group of chips in the popover whose choice may go to the service, seen as it shows now: the refresh after
// a change builds an item's controls anew.
struct LiveGroup {
    std::unique_ptr<PopoverWindow> popover;
    // A function and not a list: the chips must be asked for again after anything that may have
    // rebuilt them, because earlier pointers may be dangling by then.
    std::function<QList<QWidget*>()> chips;
    // While the choice made in it is under way.
    std::function<bool()> busy;
    // The control Tab goes to from the group.
    std::function<QWidget*()> after;
};

// A group of an expanded item's controls: `chips` with `busy` while its change runs.
LiveGroup itemGroup(test::AppStateFixture& fixture, const QList<OptionChip*>& (ItemControlsView::*chips)() const,
                    bool (ItemControlsView::*busy)() const, QWidget* (*after)(const ItemControlsView&)) {
    // The three readers share one pattern: find the controls that exist now, then apply the given
    // member or function to them. The pointers to members let privacy and expiry use the same
    // code.
    LiveGroup group;
    group.popover = popoverWithAnItemExpanded(fixture);
    if (!group.popover) {
        return group;
    }
    // The readers keep this raw pointer. It stays good when the group is returned or moved,
    // because the popover stays where it is on the heap and the group owns it.
    const PopoverWindow* popover = group.popover.get();
    group.chips = [popover, chips] {
        const ItemControlsView* controls = itemControls(*popover);
        return controls ? widgets((controls->*chips)()) : QList<QWidget*>();
    };
    // Controls that do not exist count as not busy, so a wait for the end of a change can finish
    // at a moment without any. The tests settle the layouts after that wait before they look at
    // the chips.
    group.busy = [popover, busy] {
        const ItemControlsView* controls = itemControls(*popover);
        return controls && (controls->*busy)();
    };
    group.after = [popover, after] {
        const ItemControlsView* controls = itemControls(*popover);
        return controls ? after(*controls) : nullptr;
    };
    return group;
}

// "secret", chosen, between "private" and "public"; the expiry's "never" (the item does not expire) follows.
LiveGroup anItemsPrivacy(test::AppStateFixture& fixture) {
    // The next stop is the chosen chip of the expiry group, not simply its first one. The two are
    // the same here because the item has no expiry and "never" comes first; a record with an
    // expiry would need another chip.
    return itemGroup(fixture, &ItemControlsView::privacyChips, &ItemControlsView::isUpdatingPrivacy,
                     [](const ItemControlsView& controls) -> QWidget* { return controls.expiryChips().first(); });
}

// "never", chosen, then "24h", "7d" and "30d"; the trash follows.
LiveGroup anItemsExpiry(test::AppStateFixture& fixture) {
    return itemGroup(fixture, &ItemControlsView::expiryChips, &ItemControlsView::isUpdatingExpiry,
                     [](const ItemControlsView& controls) -> QWidget* { return controls.trashButton(); });
}

// "secret", chosen, between "private" and "public"; a choice is only pending until it is applied, and "apply to
// all" follows.
LiveGroup aProjectsPrivacy(test::AppStateFixture& fixture) {
    // Built by hand because the readers go through the project's panel, but they follow the same
    // rule as an item's: look the panel up at each call and answer with an empty list, false or
    // null without one.
    LiveGroup group;
    group.popover = popoverWithAProjectExpanded(fixture);
    if (!group.popover) {
        return group;
    }
    const PopoverWindow* popover = group.popover.get();
    group.chips = [popover] {
        const ProjectDetailPanel* panel = projectPanel(*popover);
        return panel ? widgets(panel->privacyChips()) : QList<QWidget*>();
    };
    group.busy = [popover] {
        const ProjectDetailPanel* panel = projectPanel(*popover);
        return panel && panel->isUpdatingPrivacy();
    };
    group.after = [popover] {
        const ProjectDetailPanel* panel = projectPanel(*popover);
        return panel ? panel->applyToAllBox() : nullptr;
    };
    return group;
}

// Tab into `group` from the control before it, where the ring shows on its chosen chip `entered`.
void tabInto(LiveGroup& group, int entered) {
    PopoverWindow& popover = *group.popover;
    const QList<QWidget*> chips = group.chips();
    // The assertions end just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
    // their own test as well.
    ASSERT_LT(entered, chips.size());
    const QList<QWidget*> chain = popover.keyboardFocus().tabChain();
    const qsizetype at = chain.indexOf(chips.at(entered));
    // indexOf gives -1 when the chip is not a stop, and 0 would leave no control before it. Both
    // are refused here, since the next line uses `at - 1` without wrapping.
    ASSERT_GT(at, 0);
    // Starting one stop earlier and pressing a real Tab makes the entry go through the window's
    // own handling, which is what puts the ring on the chip.
    chain.at(at - 1)->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(pressTab(popover, true), chips.at(entered));
    ASSERT_EQ(popover.keyboardFocus().ringRect(), ringAround(chips.at(entered), &popover));
}

// The service answers the item's change a little late, so it is still under way when a test looks right after
// the tap or key: an answer that came before the view had begun to wait for it would end the change within it.
void answerTheChangeLate(test::AppStateFixture& fixture, bool refused) {
    test::FakeReply answer = test::FakeReply::slow(std::chrono::milliseconds(300));
    if (refused) {
        // This replaces the whole reply, the delay included, so the delay has to be set again on
        // the refusal.
        answer = test::FakeReply::error(403, "not yours");
        answer.delay = std::chrono::milliseconds(300);
    }
    fixture.service().script("PATCH", "/api/v1/sessions/n1", answer);
}

// The hard part for the code under test is that the chip with the keyboard is disabled during the
// change and its controls may be replaced after it. The test follows the focus through that: on
// the target, then on no control while busy, then on the chip of the choice that holds in the end.
TEST(KeyboardUse, AChipChosenWithTheKeyboardKeepsItOnTheChipOfWhatIsChosenOnceTheChangeHasEnded) {
    struct Case {
        const char* name;
        LiveGroup (*open)(test::AppStateFixture&);
        // The chip Tab enters on, the one the arrows reach and the key that chooses it.
        int entered;
        int target;
        Qt::Key move;
        Qt::Key choose;
        // The choice goes to the service at once (an item's) rather than waiting to be applied (a project's).
        bool sent;
        // The service refuses the change.
        bool refused;
        // The chip that has the keyboard once the change has ended: the new choice, or the old one after a refusal.
        int landed;
    };
    // Take the refused expiry: Tab enters on chip 0, three Downs reach chip 3, and Return sends
    // it. The service answers 403, so the old choice holds and the keyboard must come back to chip
    // 0, not stay on 3.
    const Case cases[] = {
        {"an item's privacy", anItemsPrivacy, 1, 2, Qt::Key_Right, Qt::Key_Space, true, false, 2},
        {"an item's privacy, refused", anItemsPrivacy, 1, 0, Qt::Key_Left, Qt::Key_Space, true, true, 1},
        {"an item's expiry", anItemsExpiry, 0, 2, Qt::Key_Right, Qt::Key_Space, true, false, 2},
        {"an item's expiry, refused", anItemsExpiry, 0, 3, Qt::Key_Down, Qt::Key_Return, true, true, 0},
        {"a project's privacy", aProjectsPrivacy, 1, 2, Qt::Key_Right, Qt::Key_Space, false, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::AppStateFixture fixture;
        LiveGroup group = c.open(fixture);
        ASSERT_NE(group.popover, nullptr);
        PopoverWindow& popover = *group.popover;
        const KeyboardFocus& keys = popover.keyboardFocus();
        // Scripted before the key that chooses, since the request leaves during that key press.
        // For a project it goes unused, because its choice sends nothing.
        answerTheChangeLate(fixture, c.refused);

        ASSERT_NO_FATAL_FAILURE(tabInto(group, c.entered));
        // The index counts steps and nothing more; each round sends one key to the chip that has
        // the focus. From 1 to 0 that is one press, from 0 to 3 it is three.
        for (int i = c.entered; i != c.target; i += c.target < c.entered ? -1 : 1) {
            QTest::keyClick(QApplication::focusWidget(), c.move);
        }
        ASSERT_EQ(QApplication::focusWidget(), group.chips().at(c.target));
        QTest::keyClick(QApplication::focusWidget(), c.choose);
        // Asked right after the key, with no wait: an item's change must already be running, and a
        // project's must not have started one.
        EXPECT_EQ(group.busy(), c.sent);
        if (c.sent) {
            // The chips are disabled: the keyboard waits, on no control of its own choosing.
            const QWidget* focus = QApplication::focusWidget();
            // The class name is read when the expectation fails, and it can fail just with a focus
            // that is not null, so the dereference in the message does not meet a null pointer.
            EXPECT_TRUE(!focus || focus == &popover) << "the keyboard went to " << focus->metaObject()->className();
            EXPECT_EQ(keys.ringRect(), std::nullopt);
        }
        ASSERT_TRUE(test::spinUntil([&] { return !group.busy(); }));
        test::settleLayouts();
        // A refusal must be reported in the state's error, and a change that succeeded must leave
        // none.
        EXPECT_EQ(fixture.state().error().has_value(), c.refused);

        // Asked for again, because the refresh after a change builds an item's controls anew and
        // the earlier chips may be gone.
        const QList<QWidget*> chips = group.chips();
        ASSERT_GT(chips.size(), c.landed);
        QWidget* landed = chips.at(c.landed);
        EXPECT_EQ(QApplication::focusWidget(), landed);
        EXPECT_EQ(keys.ringRect(), ringAround(landed, &popover));
        EXPECT_EQ(pressTab(popover, true), group.after()) << "Tab goes on from the group";
        // Accepts any chip of the group. Which one it is depends on what counts as chosen, and a
        // project's new privacy is still pending at this point.
        EXPECT_TRUE(group.chips().contains(pressTab(popover, false))) << "and Shift+Tab comes back into it";
        // One choice makes one request. Zero for the project shows that the choice was not sent
        // behind the pending state.
        EXPECT_EQ(fixture.service().count("PATCH", "/api/v1/sessions/n1"), c.sent ? 1u : 0u);
    }
}

// Here the keyboard is on a chip when the pointer chooses another one. The change disables and
// rebuilds the chips as before, but since the last act was a tap, no ring may show once it has
// ended.
TEST(KeyboardUse, ATapOnAnItemsChipLeavesNoRingBehindWhereTheKeyboardWas) {
    struct Case {
        const char* name;
        LiveGroup (*open)(test::AppStateFixture&);
        int chosen;
    };
    const Case cases[] = {
        {"privacy", anItemsPrivacy, 1},
        {"expiry", anItemsExpiry, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::AppStateFixture fixture;
        LiveGroup group = c.open(fixture);
        ASSERT_NE(group.popover, nullptr);
        // The keyboard rests on the chosen chip; the pointer taps the last one.
        ASSERT_NO_FATAL_FAILURE(tabInto(group, c.chosen));
        answerTheChangeLate(fixture, false);
        // The last chip differs from the chosen one in both cases, so the tap is a real change:
        // "public" instead of "secret", and "30d" instead of "never".
        QTest::mouseClick(group.chips().last(), Qt::LeftButton);
        ASSERT_TRUE(group.busy());
        ASSERT_TRUE(test::spinUntil([&] { return !group.busy(); }));
        test::settleLayouts();
        EXPECT_EQ(fixture.state().error(), std::nullopt);
        EXPECT_EQ(fixture.service().count("PATCH", "/api/v1/sessions/n1"), 1u);
        EXPECT_EQ(group.popover->keyboardFocus().ringRect(), std::nullopt);
    }
}

// Moves the keyboard away from the chosen chip without choosing, then replaces the controls
// through a refresh. The focus must return to the same position, which differs from where Tab
// would enter the group.
TEST(KeyboardUse, TheKeyboardOnAnItemsChipStaysThereWhenARefreshBuildsTheControlsAnew) {
    test::AppStateFixture fixture;
    LiveGroup group = anItemsPrivacy(fixture);
    ASSERT_NE(group.popover, nullptr);
    ASSERT_NO_FATAL_FAILURE(tabInto(group, 1));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    // Guards the old chip, so that its destruction can be waited for below.
    QPointer<QWidget> before = group.chips().at(2);
    ASSERT_EQ(QApplication::focusWidget(), before.data());

    // Someone renames the item on the service; the refresh hands the row a new record.
    fixture.service().setSessions(nlohmann::json::array(
        {test::FakeService::sessionRecord("n1", {{"session_id", "s1"}, {"title", "Renamed"}, {"privacy", "secret"}})}));
    ASSERT_TRUE(fixture.finish(fixture.state().sync().refreshRemote()));
    // Without this wait the checks that follow could pass on the old chip, which still had the
    // focus, and prove nothing about the new controls.
    ASSERT_TRUE(test::spinUntil([&] { return before.isNull(); })) << "the controls were built anew";
    test::settleLayouts();
    QWidget* chip = group.chips().at(2);
    EXPECT_EQ(QApplication::focusWidget(), chip);
    EXPECT_EQ(group.popover->keyboardFocus().ringRect(), ringAround(chip, group.popover.get()));
    EXPECT_EQ(fixture.service().count("PATCH", "/api/v1/sessions/n1"), 0u) << "moving the keyboard chose nothing";
}

// The counterpart of the test that brings the keyboard back: if the user has moved on while the
// change was running, its end must not pull the focus into the group again.
TEST(KeyboardUse, AKeyboardTakenElsewhereWhileAnItemsChangeRunsStaysThere) {
    test::AppStateFixture fixture;
    LiveGroup group = anItemsPrivacy(fixture);
    ASSERT_NE(group.popover, nullptr);
    PopoverWindow& popover = *group.popover;
    ASSERT_NO_FATAL_FAILURE(tabInto(group, 1));
    answerTheChangeLate(fixture, false);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(group.busy());
    // The busy chips are disabled and no control has the focus, so Tab starts from the top of the
    // popover and reaches the gear button.
    QWidget* first = pressTab(popover, true);
    ASSERT_EQ(first, popover.content().mainColumn()->header()->gearButton());

    ASSERT_TRUE(test::spinUntil([&] { return !group.busy(); }));
    test::settleLayouts();
    EXPECT_EQ(QApplication::focusWidget(), first);
    EXPECT_EQ(popover.keyboardFocus().ringRect(), ringAround(first, &popover));
}

// Each key gets its own fixture and popover, because pressing the button ends the onboarding and
// there is nothing left to press a second time.
TEST(KeyboardUse, EnterAndSpacePressAFocusedGetStarted) {
    const Qt::Key keys[] = {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space};
    for (Qt::Key key : keys) {
        SCOPED_TRACE(key);
        test::AppStateFixture fixture(test::AppStateFixture::Setup{true, false, false, false});
        PopoverWindow popover(fixture.state(), Catppuccin::frappe());
        showActive(popover);
        OnboardingView* onboarding = popover.content().onboarding();
        ASSERT_NE(onboarding, nullptr);
        QAbstractButton* start = onboarding->getStartedButton();
        // Connected before the key is sent. The count must be exactly 1, so a key handled twice,
        // once by the button and once by the window, would fail.
        test::SignalCounter pressed(start, &QAbstractButton::clicked);
        ASSERT_EQ(pressTab(popover, true), start);
        EXPECT_TRUE(popover.keyboardFocus().ringRect()) << "it shows that it has the keyboard";
        QTest::keyClick(start, key);
        EXPECT_EQ(pressed.count(), 1);
        // Onboarding runs to the main column; the screen goes with it.
        EXPECT_TRUE(test::spinUntil([&] { return popover.content().mainColumn() != nullptr; }));
        // Waits for the work that the views started, before this round's popover and fixture are
        // destroyed.
        ASSERT_TRUE(test::AppStateFixture::finishViewWork());
    }
}

// Sends each close key once to the window itself and once to a focused control, since a control
// could take the key before the window sees it.
TEST(KeyboardUse, EscapeAndCtrlWCloseSettingsAndTheProgramGoesOn) {
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool fromAControl;
    };
    const Case cases[] = {
        {"Escape", Qt::Key_Escape, Qt::NoModifier, false},
        {"Ctrl+W", Qt::Key_W, Qt::ControlModifier, false},
        {"Escape on a control", Qt::Key_Escape, Qt::NoModifier, true},
        {"Ctrl+W on a control", Qt::Key_W, Qt::ControlModifier, true},
    };
    // One fixture serves all the cases, so the two quit counters add up over four closings, and
    // the checks after the loop cover them all.
    test::AppStateFixture fixture;
    test::SignalCounter quits(&fixture.state(), &AppState::quitRequested);
    test::SignalCounter appQuits(QCoreApplication::instance(), &QCoreApplication::aboutToQuit);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made without a parent or an owner here: the window is expected to delete itself after
        // closing, and the guarded pointer shows when it has.
        QPointer<SettingsWindow> window = new SettingsWindow(fixture.state(), Catppuccin::frappe());
        window->placeIn(QRect(0, 0, 1280, 800));
        showActive(*window);
        test::SignalCounter closing(window.data(), &SettingsWindow::closing);
        QWidget* at = c.fromAControl ? pressTab(*window, true) : window.data();
        ASSERT_NE(at, nullptr);
        QTest::keyClick(at, c.key, c.modifiers);
        EXPECT_EQ(closing.count(), 1);
        ASSERT_TRUE(test::spinUntil([&] { return window.isNull(); })) << "closed windows are dropped";
    }
    // Settings was the one window open each time, and Qt can end a program when its last window
    // closes. These checks show that closing it neither asked the state to quit nor ended the
    // application.
    EXPECT_EQ(quits.count(), 0);
    EXPECT_EQ(appQuits.count(), 0);
    EXPECT_FALSE(QCoreApplication::closingDown());
}

// The settings file as it is on disk.
QByteArray settingsFile(test::AppStateFixture& fixture) {
    QFile file(fixture.home().file(QStringLiteral(".qx/config.toml")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Settings over one redaction rule and an account named "vandrel", so that every editor and panel it can open
// is there to open.
void prepareEverythingToOpen(test::AppStateFixture& fixture) {
    fixture.writeSettings("[[redact]]\nname = \"token\"\npattern = \"tok_[a-z]+\"\n");
    // The account carries the fingerprint of the state's own auth service. Its username is the
    // text that the username field starts with when it is opened for a change.
    fixture.state().setAccount(Account{fixture.state().auth().fingerprint(), QStringLiteral("vandrel"),
                                       QStringLiteral("https://corvane.pellix/@vandrel")});
}

// One thing that opens inside Settings: the control whose click opens it (asked anew each time: a row's pencil
// is made again when its editor closes), the field that takes typing while it is open, and what that field
// holds when it opens.
struct Openable {
    const char* name;
    // Plain function pointers are enough, because the lambdas in the table capture nothing and get
    // the view as an argument.
    QWidget* (*opener)(SettingsWindowView& view);
    // Also serves as the test for being open: it returns null when the editor or panel is closed,
    // and the checks after a cancel rely on that.
    FieldLineEdit* (*field)(SettingsWindowView& view);
    const char* initially;
};

RedactionSettingsSection* redactionOf(SettingsWindowView& view) {
    return view.section<RedactionSettingsSection>();
}

UsernameRow* usernameOf(SettingsWindowView& view) {
    return view.section<AccountSettingsSection>()->usernameRow();
}

// The entries share no state, so they can be tried in any order. Each field function first checks
// that its editor exists or is in use, since a field may be there even while it does not take
// typing.
const Openable openables[] = {
    {"the new-rule editor", [](SettingsWindowView& view) -> QWidget* { return redactionOf(view)->addButton(); },
     [](SettingsWindowView& view) -> FieldLineEdit* {
         RuleEditor* editor = redactionOf(view)->newRuleEditor();
         return editor ? editor->nameField() : nullptr;
     },
     ""},
    {"a rule's editor",
     [](SettingsWindowView& view) -> QWidget* {
         const QList<RuleRow*> rows = redactionOf(view)->rows();
         return rows.isEmpty() ? nullptr : rows.first()->editButton();
     },
     [](SettingsWindowView& view) -> FieldLineEdit* {
         RedactionSettingsSection* redaction = redactionOf(view);
         // Asks the section which rule is being edited instead of assuming the first row, so the
         // result is null as soon as no editor is open.
         const std::optional<QString> id = redaction->editingRuleID();
         return id ? redaction->editor(*id)->nameField() : nullptr;
     },
     "token"},
    {"the username being changed",
     [](SettingsWindowView& view) -> QWidget* { return usernameOf(view)->changeButton(); },
     [](SettingsWindowView& view) -> FieldLineEdit* {
         return usernameOf(view)->isEditing() ? usernameOf(view)->field() : nullptr;
     },
     "vandrel"},
    {"the account destruction's confirmation",
     [](SettingsWindowView& view) -> QWidget* { return view.section<AccountDestructionSection>()->destroyButton(); },
     [](SettingsWindowView& view) -> FieldLineEdit* {
         auto* destruction = view.section<AccountDestructionSection>();
         return destruction->isConfirmationShown() ? destruction->codeField() : nullptr;
     },
     ""},
};

// Tries every openable thing with both keys, each in a window of its own. The key is pressed three
// times: to cancel what was typed into, to cancel it again after reopening, and to close the
// window once nothing is open.
TEST(KeyboardUse, EscapeAndCtrlWCancelWhatIsOpenInSettingsBeforeTheyCloseIt) {
    struct Key {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Key keys[] = {{"Escape", Qt::Key_Escape, Qt::NoModifier}, {"Ctrl+W", Qt::Key_W, Qt::ControlModifier}};
    test::AppStateFixture fixture;
    prepareEverythingToOpen(fixture);
    const QByteArray fileBefore = settingsFile(fixture);
    for (const Openable& open : openables) {
        for (const Key& key : keys) {
            SCOPED_TRACE(std::string(open.name) + ", " + key.name);
            QPointer<SettingsWindow> window = new SettingsWindow(fixture.state(), Catppuccin::frappe());
            window->placeIn(QRect(0, 0, 1280, 800));
            showActive(*window);
            test::SignalCounter closing(window.data(), &SettingsWindow::closing);
            SettingsWindowView& view = window->content();
            // Sends the key where the focus is and falls back to the window, so it also arrives
            // after a cancelled editor has taken its field away.
            const auto press = [&] {
                QWidget* at = QApplication::focusWidget();
                QTest::keyClick(at ? at : window.data(), key.key, key.modifiers);
            };

            QTest::mouseClick(open.opener(view), Qt::LeftButton);
            FieldLineEdit* field = open.field(view);
            ASSERT_NE(field, nullptr);
            QTest::mouseClick(field, Qt::LeftButton);
            // The click may put the caret anywhere in the text or leave it selected. End moves it
            // behind the last character, so "token" becomes "tokentyped" and not a mixture.
            QTest::keyClick(field, Qt::Key_End);
            QTest::keyClicks(field, QStringLiteral("typed"));
            ASSERT_EQ(field->text(), QString::fromUtf8(open.initially) + QStringLiteral("typed"));

            press();
            ASSERT_EQ(closing.count(), 0) << "Settings stays open";
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(open.field(view), nullptr) << "it was cancelled";
            // The opener is asked for again, because cancelling a rule's editor makes its pencil
            // button anew; a pointer kept from before the click would be stale.
            EXPECT_EQ(QApplication::focusWidget(), open.opener(view)) << "the keyboard is back where it opened";
            EXPECT_EQ(settingsFile(fixture), fileBefore);

            // Opened again, it starts afresh; the next key cancels it again, and the one after closes Settings.
            QTest::mouseClick(open.opener(view), Qt::LeftButton);
            ASSERT_NE(open.field(view), nullptr);
            // Compares with the initial text, not with an empty one: for a rule that is the saved
            // name, so this shows that the edit was dropped and the stored value read again.
            EXPECT_EQ(open.field(view)->text(), QString::fromUtf8(open.initially)) << "what was typed is gone";
            press();
            ASSERT_EQ(closing.count(), 0);
            EXPECT_EQ(open.field(view), nullptr);
            press();
            EXPECT_EQ(closing.count(), 1);
            ASSERT_TRUE(test::spinUntil([&] { return window.isNull(); }));
        }
    }
    EXPECT_EQ(settingsFile(fixture), fileBefore);
    // The username was typed into and cancelled twice, and none of that may have reached the
    // service.
    EXPECT_EQ(fixture.service().count("POST", "/api/v1/account/username"), 0u);
}

// Has two things open at once and checks which one Escape takes. What holds the keyboard comes
// first, even if it was opened earlier; with the keyboard elsewhere, the most recently opened goes
// first.
TEST(KeyboardUse, ACloseKeyCancelsWhatHoldsTheKeyboardElseWhatOpenedLast) {
    test::AppStateFixture fixture;
    prepareEverythingToOpen(fixture);
    QPointer<SettingsWindow> window = new SettingsWindow(fixture.state(), Catppuccin::frappe());
    window->placeIn(QRect(0, 0, 1280, 800));
    showActive(*window);
    test::SignalCounter closing(window.data(), &SettingsWindow::closing);
    SettingsWindowView& view = window->content();
    RedactionSettingsSection* redaction = redactionOf(view);
    UsernameRow* username = usernameOf(view);
    const auto escape = [&] {
        QWidget* at = QApplication::focusWidget();
        QTest::keyClick(at ? at : window.data(), Qt::Key_Escape);
    };

    // The username opened first, the rule's editor last; the keyboard back in the username's field.
    QTest::mouseClick(username->changeButton(), Qt::LeftButton);
    // Opened second, so the order of opening alone would pick the rule's editor. The click into
    // the username's field afterwards is what must change the outcome.
    QTest::mouseClick(redaction->rows().first()->editButton(), Qt::LeftButton);
    ASSERT_TRUE(username->isEditing() && redaction->editingRuleID());
    QTest::mouseClick(username->field(), Qt::LeftButton);
    escape();
    ASSERT_EQ(closing.count(), 0);
    EXPECT_FALSE(username->isEditing());
    EXPECT_TRUE(redaction->editingRuleID()) << "the one without the keyboard stays open";
    EXPECT_EQ(QApplication::focusWidget(), username->changeButton());

    // With the keyboard outside both, the one opened last goes first.
    QTest::mouseClick(username->changeButton(), Qt::LeftButton);
    ASSERT_TRUE(username->isEditing());
    // Reopening made the username the last thing opened. Shift+Tab then walks backwards until the
    // focus has left the row, however many stops the row has.
    QWidget* outside = pressTab(*window, false);
    while (outside && username->isAncestorOf(outside)) {
        outside = pressTab(*window, false);
    }
    ASSERT_NE(outside, nullptr);
    // Had the walk ended inside the rule's editor, Escape would cancel that one for holding the
    // keyboard, and the order of opening would go untested.
    ASSERT_FALSE(redaction->editor(*redaction->editingRuleID())->isAncestorOf(outside));
    escape();
    ASSERT_EQ(closing.count(), 0);
    EXPECT_FALSE(username->isEditing());
    EXPECT_TRUE(redaction->editingRuleID());
    EXPECT_EQ(QApplication::focusWidget(), outside) << "the keyboard was not in it and stays where it was";
    escape();
    ASSERT_EQ(closing.count(), 0);
    EXPECT_FALSE(redaction->editingRuleID());
    escape();
    EXPECT_EQ(closing.count(), 1);
    EXPECT_TRUE(test::spinUntil([&] { return window.isNull(); }));
}

// Does everything from the keyboard: walks to the add button, opens the editor, fills both fields
// and saves. The focus must then return to the add button, although the editor that held it is
// gone.
TEST(KeyboardUse, ARuleSavedFromTheKeyboardHandsItBackToWhatOpenedTheEditor) {
    test::AppStateFixture fixture;
    QPointer<SettingsWindow> window = new SettingsWindow(fixture.state(), Catppuccin::frappe());
    window->placeIn(QRect(0, 0, 1280, 800));
    showActive(*window);
    auto* redaction = redactionOf(window->content());
    QWidget* at = pressTab(*window, false);
    // Walks backwards until the button has the focus. A lost focus ends the loop as well, and the
    // assertion below tells the two apart.
    while (at && at != redaction->addButton()) {
        at = pressTab(*window, false);
    }
    ASSERT_NE(at, nullptr);
    QTest::keyClick(at, Qt::Key_Return);
    RuleEditor* editor = redaction->newRuleEditor();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("AWS"));
    // The Tab happens first, as the argument is evaluated, and the typing goes into the field it
    // returns: the pattern.
    QTest::keyClicks(pressTab(*window, true), QStringLiteral("AKIA[0-9A-Z]{16}"));
    // Save is a stop now that the name and the pattern are filled in, so it follows the pattern
    // directly; with an empty pattern Tab would go on to Cancel.
    ASSERT_EQ(pressTab(*window, true), editor->saveButton());
    // Connected before Return is pressed, because saving checks the rule first and the signal
    // could otherwise come before anyone listens.
    test::SignalCounter checked(editor, &RuleEditor::checkFinished);
    QTest::keyClick(editor->saveButton(), Qt::Key_Return);
    ASSERT_TRUE(test::spinUntil([&] { return checked.count() > 0; }));

    EXPECT_EQ(redaction->newRuleEditor(), nullptr);
    EXPECT_EQ(fixture.state().config().redactRules().last().name, QStringLiteral("AWS"));
    EXPECT_EQ(QApplication::focusWidget(), redaction->addButton());
    // A last Escape closes the window, which shows that saving left no editor behind for the key
    // to cancel.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(test::spinUntil([&] { return window.isNull(); })) << "with nothing open, Escape closes Settings";
}

TEST(KeyboardUse, ANewRuleEditorOpensInViewWithTheKeyboardInItsName) {
    test::AppStateFixture fixture;
    SettingsWindow window(fixture.state(), Catppuccin::frappe());
    // A low screen: the rules lie well below what shows when the window opens.
    window.placeIn(QRect(0, 0, 1024, 400));
    showActive(window);
    auto* redaction = window.content().section<RedactionSettingsSection>();
    QScrollArea* area = window.content().scrollArea();
    QWidget* viewport = area->viewport();
    // Gives a widget's rectangle in the viewport's coordinates. It is computed at every call, so
    // it follows the scrolling and can be used before and after.
    const auto onScreen = [&](QWidget* widget) { return QRect(widget->mapTo(viewport, QPoint(0, 0)), widget->size()); };
    // A precondition: if the button were already visible, the editor could open in view without
    // any scrolling, and the test would prove nothing. The click below still works, because QTest
    // delivers it to the widget directly.
    ASSERT_FALSE(viewport->rect().intersects(onScreen(redaction->addButton())));

    QTest::mouseClick(redaction->addButton(), Qt::LeftButton);
    RuleEditor* editor = redaction->newRuleEditor();
    ASSERT_NE(editor, nullptr);
    // Waits for the whole editor to lie within the viewport, not just its edge, since scrolling
    // can take several turns of the event loop.
    ASSERT_TRUE(test::spinUntil([&] { return viewport->rect().contains(onScreen(editor)); }))
        << "the editor comes into view";
    EXPECT_EQ(QApplication::focusWidget(), editor->nameField());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("AWS"));
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("AWS"));
}

} // namespace
} // namespace pellix
