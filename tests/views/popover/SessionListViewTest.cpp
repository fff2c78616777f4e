/*
 * Checks the rows of the session list and the list around them: how each sync state looks, how
 * expansion, previews and paging behave, and what a push sends. Rows are built either straight
 * from made-up items or by a list over transcripts written to disk and scanned. The expanded id,
 * search text, display limit and error live in AppState, while previews and running pushes live in
 * the ItemStates reached through it, so both outlast the widgets. File reads and service calls end
 * later, so tests spin the event loop until a condition holds before they check the result.
 */
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "discovery/SessionDiscovery.h"
#include "support/gui/AppStateFixture.h"
#include "support/views/Rendering.h"
#include "theme/Palette.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/FieldLineEdit.h"
#include "views/kit/HoverStrip.h"
#include "views/kit/ItemStates.h"
#include "views/kit/KeyedRowList.h"
#include "views/kit/RevealBox.h"
#include "views/kit/SymbolIcon.h"
#include "views/kit/UrlOpener.h"
#include "views/popover/EditableTitleRow.h"
#include "views/popover/ItemControlsView.h"
#include "views/popover/OptionChip.h"
#include "views/popover/PushConfirmationView.h"
#include "views/popover/SessionListView.h"
#include "views/popover/SessionPreviewPanel.h"
#include "views/popover/SessionRow.h"
#include "views/popover/ShareAddressLabel.h"
#include "views/popover/SharedComponents.h"
#include "views/popover/WidgetBackground.h"

namespace pellix {
namespace {

using test::AppStateFixture;
using test::FakeReply;
using test::spinUntil;

// A copy with an address of its own. The test that runs over both palettes compares addresses and
// so takes those of the palette functions' results instead.
const Catppuccin::Palette theme = Catppuccin::frappe();
// Seconds, to go with `secondsSinceEpoch`.
constexpr double day = 86400;

// A session `ageDays` old, counted back from now: 0.5 gives 43200 seconds, which a row shows as
// "12h ago". The path leads to no file, so tests that need a preview for such a session supply it
// themselves.
LocalSession local(const QString& id, double ageDays, const QString& project = QStringLiteral("proj")) {
    LocalSession session;
    session.id = id;
    session.provider = kClaudeProvider;
    session.path = QStringLiteral("/nonexistent/") + id + QStringLiteral(".jsonl");
    session.project = project;
    session.title = QStringLiteral("Local ") + id;
    session.modified = TimePoint(TimePoint::now().secondsSinceEpoch() - ageDays * day);
    return session;
}

// `updatedAt` is what makes a row synced or stale when there is a local side too. The "n-" prefix
// keeps the service's id apart from the session id, so mixing up the two would show.
RemoteSession remote(const QString& id, const QString& updatedAt) {
    RemoteSession session;
    session.nanoid = QStringLiteral("n-") + id;
    session.sessionID = id;
    session.provider = kClaudeProvider;
    session.title = QStringLiteral("Remote ") + id;
    session.privacy = QStringLiteral("secret");
    session.url = QStringLiteral("https://corvane.example/s/") + id;
    session.updatedAt = updatedAt;
    session.projectLabel = QStringLiteral("label");
    return session;
}

// Ids get the same prefix as those of scanned sessions, so `row` finds both kinds with the same
// key. Leaving out `l` or `r` makes an item that exists on one side.
SessionItem item(const QString& id, std::optional<LocalSession> l, std::optional<RemoteSession> r) {
    return SessionItem{QStringLiteral("claude:") + id, std::move(l), std::move(r)};
}

// Far enough to either side of the local ages used here: `past` makes an item with both sides
// stale, `future` makes it synced.
const QString past = QStringLiteral("2001-01-01 00:00:00");
const QString future = QStringLiteral("2999-01-01 00:00:00");

TEST(SessionRow, Faces) {
    struct Case {
        const char* name;
        SessionItem item;
        QColor title;
        // Empty leaves the text unchecked. The remote-only row needs this, since its age is
        // counted from a fixed date and changes as time passes.
        QString age;
        QColor ageColor;
        QString state;
        QColor stateColor;
        bool pushButton;
        bool update;
        bool link;
        SyncDot::Look dot;
    };
    const SyncDot::Look hollow{std::nullopt, theme.textMuted, 1, 1.0};
    const auto filled = [](QColor c) { return SyncDot::Look{c, c, 0, 1.0}; };
    // Age alone sets the three local-only cases apart: half a day brings no state text, 26 days
    // "push soon" and 29 days "expiring soon". The stale case differs from the synced one just in
    // the service's time, which turns the dot yellow and brings the button back as an update.
    const std::vector<Case> cases = {
        {"local only",
         item("a", local("a", 0.5), std::nullopt),
         theme.text,
         "12h ago",
         theme.textMuted,
         "",
         {},
         true,
         false,
         false,
         hollow},
        {"synced",
         item("b", local("b", 2), remote("b", future)),
         theme.textMuted,
         "2d ago",
         theme.textDim,
         "",
         {},
         false,
         false,
         true,
         filled(theme.green)},
        {"stale",
         item("c", local("c", 2), remote("c", past)),
         theme.text,
         "2d ago",
         theme.textMuted,
         "",
         {},
         true,
         true,
         true,
         filled(theme.yellow)},
        {"approaching", item("d", local("d", 26), std::nullopt), theme.text, "26d ago", theme.yellow, "push soon",
         theme.yellow, true, false, false, filled(theme.yellow)},
        {"urgent", item("e", local("e", 29), std::nullopt), theme.text, "29d ago", theme.red, "expiring soon",
         theme.red, true, false, false, filled(theme.red)},
        {"remote only", item("f", std::nullopt, remote("f", past)), theme.textDim, "", theme.textDim, "remote",
         withOpacity(theme.textDim, 0.7), false, false, true, filled(theme.green)},
    };
    AppStateFixture fixture;
    ItemStates& states = SessionListView::sessionStates(fixture.state());
    for (const Case& c : cases) {
        SessionRow row(c.item, fixture.state(), states, theme);
        // Needed for the visibility checks below: `isVisible` is false for the children of a
        // window that is not shown.
        row.show();
        SCOPED_TRACE(c.name);
        EXPECT_EQ(row.titleLabel()->text(), c.item.displayName());
        EXPECT_EQ(row.titleLabel()->color(), c.title);
        if (!c.age.isEmpty()) {
            EXPECT_EQ(row.ageLabel()->text(), c.age);
        }
        EXPECT_EQ(row.ageLabel()->color(), c.ageColor);
        EXPECT_EQ(row.stateLabel()->isVisible(), !c.state.isEmpty());
        if (!c.state.isEmpty()) {
            EXPECT_EQ(row.stateLabel()->text(), c.state);
            EXPECT_EQ(row.stateLabel()->color(), c.stateColor);
        }
        EXPECT_EQ(row.pushButton()->isVisible(), c.pushButton);
        EXPECT_EQ(row.pushButton()->isUpdate(), c.update);
        EXPECT_EQ(row.shareLink()->isVisible(), c.link);
        EXPECT_EQ(row.syncDot()->currentLook(), c.dot);
        // The local project wins, also over a service label; a service-only row shows the label.
        EXPECT_EQ(row.projectLabel()->text(), c.item.local ? QStringLiteral("proj") : QStringLiteral("label"));
    }
}

TEST(SessionRow, SearchHighlightAndShareLink) {
    AppStateFixture fixture;
    AppState& state = fixture.state();
    ItemStates& states = SessionListView::sessionStates(state);
    SessionItem session = item("x", std::nullopt, remote("x", past));
    session.remote->title = QStringLiteral("Fix the ABC parser");
    state.setSearchText(QStringLiteral("abc"));
    SessionRow row(session, state, states, theme);
    row.show();
    // Picks out the ranges with the highlight's background colour, so other formats on the label
    // do not count.
    const auto highlighted = [&] {
        QList<std::pair<int, int>> ranges;
        for (const QTextLayout::FormatRange& range : row.titleLabel()->formats()) {
            if (range.format.background().color() == withOpacity(theme.yellow, 0.15)) {
                ranges.append({range.start, range.length});
            }
        }
        return ranges;
    };
    // The match ignores case. In "Fix the ABC parser" the first eight characters, 0 to 7, are "Fix
    // the " with its space, so "ABC" starts at 8 and is 3 long.
    EXPECT_EQ(highlighted(), (QList<std::pair<int, int>>{{8, 3}}));
    state.setSearchText(QStringLiteral("   "));
    // Hands the row its item again after the search changed. A search of blanks highlights
    // nothing, although the title contains blanks.
    row.setItem(session);
    EXPECT_TRUE(highlighted().isEmpty());

    EXPECT_EQ(row.shareLink()->toolTip(), QStringLiteral("https://corvane.example/s/x"));
    // Set up before the click, so that the opened address lands here for the check.
    UrlOpener::Recorder browser;
    QTest::mouseClick(row.shareLink(), Qt::LeftButton);
    ASSERT_EQ(browser.opened().size(), 1);
    EXPECT_EQ(browser.opened().at(0), QUrl(QStringLiteral("https://corvane.example/s/x")));
    EXPECT_EQ(state.expandedItemID(), std::nullopt); // the link does not toggle the row
}

// The defaults have two sources: a session already on the service brings its own privacy and
// expiry, and a new one takes them from the settings. The two sources hold different values here,
// so a mix-up would show.
TEST(SessionRow, DialogDefaults) {
    AppStateFixture fixture;
    fixture.writeSettings("[session]\nprivacy = \"public\"\nexpires = \"7d\"\n");
    AppState& state = fixture.state();
    ItemStates& states = SessionListView::sessionStates(state);
    SessionItem stale = item("s", local("s", 1), remote("s", past));
    stale.remote->expiresAt = QStringLiteral("2030-01-01T00:00:00Z");
    SessionRow staleRow(stale, state, states, theme);
    EXPECT_EQ(staleRow.defaultPrivacy(), QStringLiteral("secret"));
    // The timestamp is passed on as the service gave it, although the dialog has no chip for it.
    EXPECT_EQ(staleRow.defaultExpires(), QStringLiteral("2030-01-01T00:00:00Z"));
    SessionRow newRow(item("n", local("n", 1), std::nullopt), state, states, theme);
    EXPECT_EQ(newRow.defaultPrivacy(), QStringLiteral("public"));
    EXPECT_EQ(newRow.defaultExpires(), QStringLiteral("7d"));
}

// A list over sessions on disk, with the fake service behind the sync engine.
struct ListOnDisk {
    AppStateFixture fixture;
    // Declared after the fixture and so destroyed before it, while the state that the list was
    // built on still exists. Tests also reset it early to play a closed tab.
    std::unique_ptr<SessionListView> list;

    explicit ListOnDisk(const QByteArray& settings = {}) {
        // Settings and transcripts are written before the scan, and the scan ends before the list
        // is built, so both rows are there from the start.
        fixture.writeSettings(settings);
        // The push tests redact "login" and "hunter2" from this prompt; changing it means changing
        // what they look for.
        fixture.writeSession(QStringLiteral("s1"), QStringLiteral("/work/app"), QStringLiteral("Fix the login hunter2"),
                             1700000000);
        fixture.writeSession(QStringLiteral("s2"), QStringLiteral("/work/app"), QStringLiteral("Second"), 1700000100);
        // An EXPECT, because googletest's ASSERT macros return from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(fixture.scanAll());
        list = std::make_unique<SessionListView>(fixture.state(), theme);
        list->resize(420, 300);
        list->show();
    }
    // Null when the list has made no row for the id.
    SessionRow* row(const QString& id) const { return list->row(QStringLiteral("claude:") + id); }
};

// Null when no chip carries the label.
OptionChip* chip(const QList<OptionChip*>& chips, const QString& label) {
    for (OptionChip* c : chips) {
        if (c->text() == label) {
            return c;
        }
    }
    return nullptr;
}

TEST(SessionListView, ExpansionMovesBetweenRowsAndReadsThePreviewOnce) {
    ListOnDisk on;
    AppState& state = on.fixture.state();
    SessionRow* first = on.row("s1");
    SessionRow* second = on.row("s2");
    ASSERT_TRUE(first && second);
    QTest::mouseClick(first->line(), Qt::LeftButton);
    EXPECT_EQ(state.expandedItemID(), QStringLiteral("claude:s1"));
    ASSERT_NE(first->previewPanel(), nullptr);
    // The panel is there at once, but the transcript is read in the background, so the preview has
    // to be waited for.
    ASSERT_TRUE(spinUntil([&] { return first->preview().has_value(); }));
    EXPECT_EQ(first->preview()->userPrompt, QStringLiteral("Fix the login hunter2"));
    EXPECT_EQ(first->preview()->assistantResponse, QStringLiteral("Done."));
    EXPECT_EQ(first->previewPanel()->note(), QString());
    EXPECT_EQ(first->previewPanel()->answerCaption()->text(), QStringLiteral("Claude:"));
    EXPECT_EQ(first->previewPanel()->controls(), nullptr); // local only: no controls
    EXPECT_EQ(first->chevron()->symbol(), Symbol::chevronDown);

    QTest::mouseClick(second->line(), Qt::LeftButton);
    EXPECT_EQ(state.expandedItemID(), QStringLiteral("claude:s2"));
    // Nobody clicked the first row again. The state holds a single expanded id, so opening the
    // second row closes the first.
    EXPECT_EQ(first->previewPanel(), nullptr);
    EXPECT_EQ(first->chevron()->symbol(), Symbol::chevronRight);
    ASSERT_NE(second->previewPanel(), nullptr);
    QTest::mouseClick(second->line(), Qt::LeftButton);
    // A click on the open row clears the id instead of setting it again.
    EXPECT_EQ(state.expandedItemID(), std::nullopt);
    EXPECT_EQ(second->previewPanel(), nullptr);

    // The preview outlives the collapse and a rebuilt list.
    on.list.reset();
    SessionListView again(state, theme);
    SessionRow* rebuilt = again.row(QStringLiteral("claude:s1"));
    // No spinning before this check: the new row has the preview as soon as it is built, so it
    // comes from the kept item states and not from another read.
    ASSERT_TRUE(rebuilt && rebuilt->preview().has_value());
    // Setting the id opens the row just as a click does, since rows follow the state.
    state.setExpandedItemID(QStringLiteral("claude:s1"));
    ASSERT_NE(rebuilt->previewPanel(), nullptr);
    EXPECT_EQ(rebuilt->previewPanel()->promptLabel()->text(), QStringLiteral("Fix the login hunter2"));
}

TEST(SessionListView, PreviewFaces) {
    AppStateFixture fixture;
    AppState& state = fixture.state();
    ItemStates& states = SessionListView::sessionStates(state);
    // The row is built first and expanded by the change of id. Each call also collapses the row
    // from the call before, so a row's panel has to be checked before the next call.
    const auto expanded = [&](const SessionItem& session) {
        auto row = std::make_unique<SessionRow>(session, state, states, theme);
        state.setExpandedItemID(session.id);
        return row;
    };
    auto removed = expanded(item("r", std::nullopt, remote("r", past)));
    EXPECT_EQ(removed->previewPanel()->note(), QStringLiteral("Local file removed — view on corvane.pellix"));
    EXPECT_NE(removed->previewPanel()->controls(), nullptr);

    auto loading = expanded(item("l", local("l", 1), std::nullopt));
    // The event loop has not run since the expansion, so the row is still waiting for its preview.
    EXPECT_EQ(loading->previewPanel()->note(), QStringLiteral("Loading..."));
    // Stored by id, as a finished read would be; the open panel follows at once. A preview with
    // neither prompt nor answer gets a note of its own.
    states.setPreview(loading->item().id, QVariant::fromValue(SessionPreview{}));
    EXPECT_EQ(loading->previewPanel()->note(), QStringLiteral("No preview available"));
    states.setPreview(loading->item().id, QVariant::fromValue(SessionPreview{QStringLiteral("q"), std::nullopt}));
    EXPECT_EQ(loading->previewPanel()->note(), QString());
    // The rows here are never shown, so `isVisible` would be false for both labels. `isVisibleTo`
    // asks whether a label would show along with its panel.
    EXPECT_TRUE(loading->previewPanel()->promptLabel()->isVisibleTo(loading->previewPanel()));
    EXPECT_FALSE(loading->previewPanel()->answerLabel()->isVisibleTo(loading->previewPanel()));
}

TEST(SessionListView, ScreenshotPreviewsNeedNoFile) {
    ScreenshotContent content;
    SessionItem session = item("m", local("m", 1), std::nullopt);
    content.sessions.append(session);
    // Keyed by the item's id, like the previews read from disk. The answer below can come from
    // nowhere else, as the session's path leads to no file, and it is there without waiting.
    content.sessionPreviews[session.id] = SessionPreview{QStringLiteral("mock prompt"), QStringLiteral("mock answer")};
    std::unique_ptr<AppState> state = AppState::forScreenshots(content);
    SessionListView list(*state, theme);
    SessionRow* row = list.row(session.id);
    ASSERT_NE(row, nullptr);
    state->setExpandedItemID(session.id);
    ASSERT_NE(row->previewPanel(), nullptr);
    EXPECT_EQ(row->previewPanel()->answerLabel()->text(), QStringLiteral("mock answer"));
}

TEST(SessionListView, EmptyFacesAndPaging) {
    AppStateFixture fixture;
    AppState& state = fixture.state();
    // Not shown in this test, so the load-more row does not add pages by itself and the limit
    // changes just through the calls below.
    SessionListView list(state, theme);
    const auto message = [&] {
        // A face of another type, or none, gives an empty message, so the comparisons fail instead
        // of reading through a null pointer.
        auto* empty = qobject_cast<EmptyStateView*>(list.list()->face());
        return empty ? empty->message() : QString();
    };
    EXPECT_EQ(message(), QStringLiteral("No sessions found"));
    // Blanks alone already count as a search for the message, unlike for the highlight in a title.
    state.setSearchText(QStringLiteral("  "));
    EXPECT_EQ(message(), QStringLiteral("No matching sessions"));
    state.setSearchText({});
    state.setSelectedProject(QStringLiteral("p"));
    EXPECT_EQ(message(), QStringLiteral("No matching sessions"));
    state.setSelectedProject(std::nullopt);

    QList<SessionItem> many;
    for (int i = 0; i < 101; ++i) {
        // Ages grow by a hundredth of a day with the index, so no two sessions share a time and
        // the order is fixed.
        many.append(item(QString::number(i), local(QString::number(i), i / 100.0), std::nullopt));
    }
    state.sessionDiscovery().setSessions(many);
    EXPECT_EQ(list.list()->face(), nullptr);
    // The first page holds 50 rows, which leaves 101 - 50 = 51 for the footer to announce.
    EXPECT_EQ(list.list()->rowIds().size(), 50);
    auto* more = qobject_cast<LoadMoreRow*>(list.list()->footer());
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->text(), QStringLiteral("51 more sessions"));
    state.setSessionDisplayLimit(100);
    EXPECT_EQ(list.list()->rowIds().size(), 100);
    state.setSessionDisplayLimit(150);
    // A limit above the number of sessions shows them all and takes the footer away.
    EXPECT_EQ(list.list()->rowIds().size(), 101);
    EXPECT_EQ(list.list()->footer(), nullptr);
    state.setSearchText(QStringLiteral("local"));
    // Each of the 101 titles starts with "Local" and matches, so the search itself drops none. The
    // 50 comes from the display limit, which goes back to the first page when the search changes.
    EXPECT_EQ(list.list()->rowIds().size(), 50);
}

TEST(SessionListView, LoadMoreKeepsLoadingWhileInView) {
    AppStateFixture fixture;
    AppState& state = fixture.state();
    QList<SessionItem> many;
    for (int i = 0; i < 120; ++i) {
        many.append(item(QString::number(i), local(QString::number(i), i / 100.0), std::nullopt));
    }
    state.sessionDiscovery().setSessions(many);
    SessionListView list(state, theme);
    // Taller than all rows: the load-more row stays in view, so pages keep coming.
    list.resize(420, 120 * 60);
    list.show();
    ASSERT_TRUE(spinUntil([&] { return list.list()->rowIds().size() == 120; }));
    // Pages come in steps of 50: the limit goes from 50 to 100 to 150 and stops there, as 150
    // covers the 120 sessions and no load-more row is left.
    EXPECT_EQ(state.sessionDisplayLimit(), 150);
}

TEST(SessionListView, PushChoicesReachTheService) {
    struct Case {
        const char* name;
        QString privacy;
        QString expiry; // chip label
        // Nullopt means that the upload must not carry the key at all, not that it carries an
        // empty value.
        std::optional<std::string> sentExpiry;
    };
    const std::vector<Case> cases = {
        // "never" is kept even though the settings give sessions a 7-day expiry.
        {"never", "public", "never", std::nullopt},
        {"chosen", "private", "24h", "24h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListOnDisk on("[session]\nexpires = \"7d\"\n");
        SessionRow* row = on.row("s1");
        ASSERT_NE(row, nullptr);
        row->openPushConfirmation();
        PushConfirmationView* dialog = row->pushConfirmation();
        ASSERT_NE(dialog, nullptr);
        // The settings' expiry is preselected, so choosing "never" has to override a real default.
        EXPECT_EQ(dialog->selectedExpires(), QStringLiteral("7d"));
        QTest::mouseClick(chip(dialog->privacyChips(), c.privacy), Qt::LeftButton);
        QTest::mouseClick(chip(dialog->expiryChips(), c.expiry), Qt::LeftButton);
        dialog->literalField()->setText(QStringLiteral("login"));
        QTest::keyClick(dialog->literalField(), Qt::Key_Return);
        dialog->literalField()->setText(QStringLiteral("hunter2")); // left in the field
        QTest::mouseClick(dialog->pushButton(), Qt::LeftButton);
        // The dialog closes before the push has ended; from then on the row itself shows that it
        // is pushing.
        ASSERT_TRUE(spinUntil([&] { return row->pushConfirmation() == nullptr; }));
        EXPECT_TRUE(row->isPushing());
        ASSERT_TRUE(
            spinUntil([&] { return !SessionListView::sessionStates(on.fixture.state()).isPushing("claude:s1"); },
                      std::chrono::milliseconds(10000)));
        const auto uploads = on.fixture.service().sessionUploads();
        ASSERT_EQ(uploads.size(), 1u);
        const nlohmann::json& metadata = uploads[0].metadata;
        EXPECT_EQ(metadata.value("privacy", ""), c.privacy.toStdString());
        if (c.sentExpiry) {
            // The chip's label is sent as it is, a duration and not a computed timestamp.
            EXPECT_EQ(metadata.value("expires_at", ""), *c.sentExpiry);
        } else {
            EXPECT_FALSE(metadata.contains("expires_at")) << metadata.dump();
        }
        // The lines are joined so that the search covers the whole upload, wherever in the
        // transcript the prompt ended up.
        std::string all;
        for (const std::string& line : uploads[0].lines) {
            all += line;
        }
        EXPECT_EQ(all.find("hunter2"), std::string::npos);
        EXPECT_EQ(all.find("login"), std::string::npos);
        // Shows that the prompt was sent with each literal replaced separately: "Fix the login
        // hunter2" becomes "Fix the [REDACTED] [REDACTED]". Without this check an upload that had
        // lost the prompt would pass the two above.
        EXPECT_NE(all.find("Fix the [REDACTED] [REDACTED]"), std::string::npos);
        EXPECT_EQ(on.fixture.state().error(), std::nullopt);
    }
}

// The push belongs to the state and not to the row that started it. With the widgets gone, its end
// still has to clear the pushing mark and, for a plain failure, set the banner's error.
TEST(SessionListView, PushEndingAfterItsRowWentAway) {
    struct Case {
        const char* name;
        FakeReply reply;
        std::optional<QString> errorPart; // in the banner
    };
    const std::vector<Case> cases = {
        {"refused", FakeReply::events({{{"step", "error"}, {"error", "disk full"}}}), QStringLiteral("disk full")},
        {"quota", FakeReply::quotaExceeded("over"), std::nullopt}, // shown in the header instead
        {"done", FakeReply::events({{{"step", "done"}}}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListOnDisk on;
        AppState& state = on.fixture.state();
        FakeReply slow = c.reply;
        // Keeps the answer back long enough for the row and the list to go away while the push is
        // still running.
        slow.delay = std::chrono::milliseconds(200);
        on.fixture.service().script("POST", "/api/v1/sessions", slow);
        SessionRow* row = on.row("s1");
        state.setExpandedItemID(QStringLiteral("claude:s1"));
        row->openPushConfirmation();
        QTest::mouseClick(row->pushConfirmation()->pushButton(), Qt::LeftButton);
        // Waits until the request has reached the service. Removing the list earlier would test a
        // push that had not been sent yet.
        ASSERT_TRUE(spinUntil([&] { return on.fixture.service().count("POST", "/api/v1/sessions") == 1; }));
        state.setExpandedItemID(std::nullopt);
        // `row` points to a deleted widget from here on; what follows asks the state instead.
        on.list.reset(); // the tab changed: row and list are gone mid-push
        ItemStates& states = SessionListView::sessionStates(state);
        EXPECT_TRUE(states.isPushing(QStringLiteral("claude:s1")));
        ASSERT_TRUE(spinUntil([&] { return !states.isPushing(QStringLiteral("claude:s1")); },
                              std::chrono::milliseconds(10000)));
        if (c.errorPart) {
            ASSERT_TRUE(state.error().has_value());
            EXPECT_TRUE(state.error()->startsWith(QStringLiteral("Push failed: ")));
            EXPECT_TRUE(state.error()->contains(*c.errorPart));
        } else {
            // Holds for the finished push and also for the exceeded quota, which is a failure but
            // stays out of the banner.
            EXPECT_EQ(state.error(), std::nullopt);
        }
    }
}

TEST(SessionListView, LoadingMoreLeavesTheRowsShownWhereTheyAre) {
    AppStateFixture fixture;
    AppState& state = fixture.state();
    QList<SessionItem> many;
    for (int i = 0; i < 200; ++i) {
        many.append(item(QString::number(i), local(QString::number(i), i / 100.0), std::nullopt));
    }
    state.sessionDiscovery().setSessions(many);
    // Half of the 200 sessions, so a further page is there to load.
    state.setSessionDisplayLimit(100);
    SessionListView list(state, theme);
    list.resize(420, 300);
    list.show();
    KeyedRowList* rows = list.list();
    // Down to the last rows, the load-more row still below the visible part.
    for (int pass = 0; pass < 3; ++pass) {
        // Puts the lower edge of the visible part 8 pixels above the load-more row: with the
        // footer at 5000 and a viewport 300 high the value is 4692, and the view ends at 4992. It
        // is worked out again on each pass, because the footer can move while rows are made on the
        // way down.
        rows->verticalScrollBar()->setValue(rows->footer()->y() - rows->viewport()->height() - 8);
        QCoreApplication::processEvents();
    }
    // Had the load-more row come into view, the limit would have grown already and the step below
    // would test nothing.
    ASSERT_EQ(state.sessionDisplayLimit(), 100);
    ASSERT_GT(rows->madeRowCount(), 90);

    // Every row already made: none is resized or moved by the page that comes below them, not even for a while.
    struct Placed : QObject {
        QSet<QObject*> rows;
        int moved = 0;
        // Counts moves and resizes as they happen, so a row that jumps and comes back is caught
        // too, which comparing the geometry before and after would miss. Returning false lets the
        // events go on to the rows.
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (rows.contains(watched) && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
                ++moved;
            }
            return false;
        }
    } placed;
    QHash<QString, QRect> before;
    for (int index = 0; index < rows->madeRowCount(); ++index) {
        QWidget* row = list.row(rows->rowIds().at(index));
        placed.rows.insert(row);
        row->installEventFilter(&placed);
        // Kept by id, so the comparison after the new page does not depend on a row's index.
        before.insert(rows->rowIds().at(index), row->geometry());
    }
    state.setSessionDisplayLimit(150);
    // Delivers the layout work queued by the new page; without it the checks could run before a
    // row had the chance to move.
    QCoreApplication::processEvents();
    EXPECT_EQ(placed.moved, 0);
    ASSERT_EQ(rows->rowIds().size(), 150);
    // Starts at -1 so that the first row has to begin at 0. QRect's `bottom` is the last pixel
    // inside, so a row of 40 covers 0 to 39 and the next one must start at 40: no gap and no
    // overlap.
    int bottom = -1;
    for (int index = 0; index < rows->madeRowCount(); ++index) {
        const QString& id = rows->rowIds().at(index);
        const QRect geometry = list.row(id)->geometry();
        // Rows made since then have no earlier place to compare and are just checked for their
        // stacking.
        if (before.contains(id)) {
            EXPECT_EQ(geometry, before.value(id)) << id.toStdString();
        }
        EXPECT_EQ(geometry.top(), bottom + 1) << id.toStdString();
        bottom = geometry.bottom();
    }
}

// Rows that a scan adds while the list shows make it scroll: the bar comes over the rows' right padding, and
// no row's controls move under the pointer.
TEST(SessionListView, RowsKeepTheirPlaceWhenTheListComesToNeedItsScrollBar) {
    for (const Catppuccin::Palette* palette : {&Catppuccin::frappe(), &Catppuccin::latte()}) {
        SCOPED_TRACE(palette == &Catppuccin::frappe() ? "dark" : "light");
        AppStateFixture fixture;
        AppState& state = fixture.state();
        QList<SessionItem> sessions;
        // Three rows fit into the 300 pixels, so the list starts without its bar.
        for (int i = 0; i < 3; ++i) {
            sessions.append(item(QString::number(i), local(QString::number(i), i / 100.0), std::nullopt));
        }
        state.sessionDiscovery().setSessions(sessions);
        SessionListView list(state, *palette);
        list.resize(420, 300);
        list.show();
        // Places are measured only after the layouts have settled, or the comparison below would
        // start from passing values.
        test::settleLayouts();
        QScrollBar* bar = list.list()->verticalScrollBar();
        ASSERT_FALSE(bar->isVisible());
        SessionRow* first = list.row(QStringLiteral("claude:0"));
        // Measured in the list's coordinates, so a shift of a widget between the list and the row
        // counts as a move too.
        const QRect row(first->mapTo(&list, QPoint(0, 0)), first->size());
        const QRect arrow(first->pushButton()->mapTo(&list, QPoint(0, 0)), first->pushButton()->size());

        // The added sessions are older than the first three, so session 0 keeps the top place and
        // its position can be compared.
        for (int i = 3; i < 30; ++i) {
            sessions.append(item(QString::number(i), local(QString::number(i), i / 100.0), std::nullopt));
        }
        state.sessionDiscovery().setSessions(sessions);
        const QImage shot = test::renderShot(&list, QStringLiteral("list-with-bar"));
        ASSERT_TRUE(bar->isVisible());
        EXPECT_EQ(QRect(first->mapTo(&list, QPoint(0, 0)), first->size()), row);
        EXPECT_EQ(QRect(first->pushButton()->mapTo(&list, QPoint(0, 0)), first->pushButton()->size()), arrow);
        const QRect barPlace(bar->mapTo(&list, QPoint(0, 0)), bar->size());
        // The bar ends where the row ends, so it lies over the row and does not narrow it. The
        // next check makes sure that it stays clear of the push button.
        EXPECT_EQ(barPlace.right(), row.right());
        EXPECT_FALSE(barPlace.intersects(arrow));
        // Its handle shows in the palette's colours over the first rows.
        bool handle = false;
        // The list is at its top, so the handle is looked for in the first 40 pixels of the bar,
        // one column left of its centre. A single pixel that differs from the background is
        // enough.
        for (int y = barPlace.top(); y < barPlace.top() + 40 && !handle; ++y) {
            handle = shot.pixelColor(barPlace.center().x() - 1, y) != palette->bg;
        }
        EXPECT_TRUE(handle);
    }
}

TEST(SessionListView, RowsAreMadeAsTheyScrollIntoViewAndKeepTheirStateById) {
    AppStateFixture fixture;
    AppState& state = fixture.state();
    QList<SessionItem> many;
    for (int i = 0; i < 300; ++i) {
        many.append(item(QString::number(i), local(QString::number(i), i / 100.0), std::nullopt));
    }
    state.sessionDiscovery().setSessions(many);
    // The limit covers all 300 sessions, so a missing row is due to the making of rows on demand
    // and not to paging.
    state.setSessionDisplayLimit(300);
    SessionListView list(state, theme);
    list.resize(420, 300);
    list.show();
    QCoreApplication::processEvents();
    KeyedRowList* rows = list.list();
    ASSERT_EQ(rows->rowIds().size(), 300);
    // The visible part and a screen below it.
    EXPECT_GT(rows->madeRowCount(), 5);
    EXPECT_LT(rows->madeRowCount(), 40);
    const QString far = rows->rowIds().at(290);
    // The id is listed although its row does not exist yet: `row` gives null for it.
    EXPECT_EQ(list.row(far), nullptr);
    SessionRow* top = list.row(rows->rowIds().at(0));
    ASSERT_NE(top, nullptr);
    // The scroll range already holds the rows not made yet.
    EXPECT_GT(rows->widget()->height(), 290 * top->height());

    // A push of an item far down runs before its row exists; the row made on scrolling there shows it.
    SessionListView::sessionStates(state).setPushing(far, true);
    ASSERT_TRUE(spinUntil([&] {
        // Set again on each try, as the maximum can change while rows are made and measured.
        rows->verticalScrollBar()->setValue(rows->verticalScrollBar()->maximum());
        return list.row(far) != nullptr;
    }));
    QCoreApplication::processEvents(); // laid out before it is scrolled to
    // Nine rows follow index 290, so being at the end of the list does not yet mean that this row
    // is in view.
    rows->ensureWidgetVisible(list.row(far));
    QCoreApplication::processEvents();
    EXPECT_TRUE(list.row(far)->isPushing());
    EXPECT_TRUE(list.row(far)->pushButton()->isPushing());
    // Drawn where the viewport shows it.
    const QRect onViewport(list.row(far)->mapTo(rows->viewport(), QPoint(0, 0)), list.row(far)->size());
    EXPECT_TRUE(rows->viewport()->rect().intersects(onViewport));

    // A refresh keeps made rows as they are, the top one too.
    state.sessionDiscovery().setSessions(many);
    // Compares pointers: the same widget has to survive, not an equal one made anew.
    EXPECT_EQ(list.row(rows->rowIds().at(0)), top);
    EXPECT_TRUE(list.row(far)->isPushing());
}

TEST(SessionListView, ExpandingAndCollapsingRunTheEaseInOut) {
    ListOnDisk on;
    AppState& state = on.fixture.state();
    SessionRow* row = on.row("s1");
    ASSERT_NE(row, nullptr);
    // The closed height, which the row must return to at the end.
    const int collapsed = row->height();
    QTest::mouseClick(row->line(), Qt::LeftButton);
    RevealBox* box = row->revealBox();
    ASSERT_EQ(box->animation().state(), QAbstractAnimation::Running);
    EXPECT_NE(row->previewPanel(), nullptr); // there from the start, opening
    EXPECT_EQ(box->openness(), 0.0);
    // Slow at the start, half way at half time.
    box->animation().setCurrentTime(RevealBox::durationMs / 4);
    // An even pace would give 0.25 at a quarter of the time; a bound of 0.2 therefore fails for a
    // linear curve.
    EXPECT_LT(box->openness(), 0.2);
    box->animation().setCurrentTime(RevealBox::durationMs / 2);
    EXPECT_NEAR(box->openness(), 0.5, 0.01);
    box->animation().setCurrentTime(RevealBox::durationMs);
    EXPECT_EQ(box->animation().state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(box->openness(), 1.0);
    // Two things are still under way after the animation: the preview is being read, and the
    // layouts have to follow its text. The loop waits until the note is gone and the box has the
    // full height its content asks for at this width.
    ASSERT_TRUE(spinUntil([&] {
        return row->previewPanel()->note().isEmpty() && row->height() > collapsed &&
               box->height() == box->heightForWidth(box->width()) && box->height() > 20;
    }));
    EXPECT_EQ(row->previewPanel()->geometry().height(), box->height());

    QTest::mouseClick(row->line(), Qt::LeftButton);
    EXPECT_EQ(state.expandedItemID(), std::nullopt);
    EXPECT_EQ(row->previewPanel(), nullptr); // no longer the row's
    ASSERT_NE(box->content(), nullptr);      // still shown while it closes
    // The end of the closing animation is what lets the content go; until then the box holds it
    // although the row has given it up.
    box->animation().setCurrentTime(RevealBox::durationMs);
    EXPECT_EQ(box->content(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return row->height() == collapsed; }));
}

TEST(SessionListView, APreviewIsReadAgainOnceItsTranscriptChanged) {
    ListOnDisk on;
    SessionRow* row = on.row("s1");
    QTest::mouseClick(row->line(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return row->preview().has_value(); }));
    EXPECT_EQ(row->preview()->userPrompt, QStringLiteral("Fix the login hunter2"));

    // Rewritten while open: the rescan (as on the popover's opening) brings the new head.
    on.fixture.writeSession(QStringLiteral("s1"), QStringLiteral("/work/app"), QStringLiteral("Rewritten"), 1700000500);
    ASSERT_TRUE(on.fixture.scanAll());
    // The condition reads the preview without checking that there is one: it relies on the old
    // preview staying until the new one replaces it.
    ASSERT_TRUE(spinUntil([&] { return row->preview()->userPrompt == QStringLiteral("Rewritten"); }));

    // Rewritten while closed: read again on the next expansion, not before.
    QTest::mouseClick(row->line(), Qt::LeftButton);
    on.fixture.writeSession(QStringLiteral("s1"), QStringLiteral("/work/app"), QStringLiteral("Third"), 1700000900);
    ASSERT_TRUE(on.fixture.scanAll());
    // Gives events queued by the scan the chance to reach the closed row, so the check below is
    // not passed merely because nothing has run yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(row->preview()->userPrompt, QStringLiteral("Rewritten"));
    QTest::mouseClick(row->line(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return row->preview()->userPrompt == QStringLiteral("Third"); }));
}

TEST(SessionListView, AnOpenTitleEditorOutlivesTheRefreshThatRebuildsItsControls) {
    ListOnDisk on;
    AppState& state = on.fixture.state();
    // The record carries the session id of the transcript on disk, so the refresh joins the two
    // into one item. Having a remote side is what gives the row its controls.
    on.fixture.service().setSessions(nlohmann::json::array(
        {test::FakeService::sessionRecord("n1", {{"session_id", "s1"}, {"title", "Old"}, {"privacy", "secret"}})}));
    ASSERT_TRUE(on.fixture.finish(state.sync().refreshRemote()));
    SessionRow* row = on.row("s1");
    QTest::mouseClick(row->line(), Qt::LeftButton);
    ItemControlsView* controls = row->previewPanel()->controls();
    ASSERT_NE(controls, nullptr);
    QTest::mouseClick(controls->titleRow()->pencilButton(), Qt::LeftButton);
    // The typed text goes after the title already in the field, which makes "Old typed".
    QTest::keyClicks(controls->titleRow()->field(), QStringLiteral(" typed"));
    ASSERT_TRUE(spinUntil([&] { return controls->titleRow()->field()->hasFocus(); }));

    // Someone changes the privacy on the service; the refresh hands the row a new record.
    on.fixture.service().setSessions(nlohmann::json::array(
        {test::FakeService::sessionRecord("n1", {{"session_id", "s1"}, {"title", "Old"}, {"privacy", "public"}})}));
    ASSERT_TRUE(on.fixture.finish(state.sync().refreshRemote()));
    // Fetched again, as the new record makes the panel build new controls; `controls` must not be
    // used after the refresh.
    ItemControlsView* rebuilt = row->previewPanel()->controls();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_TRUE(chip(rebuilt->privacyChips(), QStringLiteral("public"))->isSelected());
    EXPECT_TRUE(rebuilt->titleRow()->isEditing());
    // The typed text was carried over. Starting from the record would give just "Old".
    EXPECT_EQ(rebuilt->titleRow()->editText(), QStringLiteral("Old typed"));
    // Typing goes on, once the new editor shows.
    EXPECT_TRUE(spinUntil([&] { return rebuilt->titleRow()->field()->hasFocus(); }));

    // Collapsing closes the editor: the next expansion starts from the title.
    QTest::mouseClick(row->line(), Qt::LeftButton);
    QTest::mouseClick(row->line(), Qt::LeftButton);
    // The whole chain is read afresh, because collapsing dropped the panel that held the earlier
    // controls.
    EXPECT_FALSE(row->previewPanel()->controls()->titleRow()->isEditing());
}

} // namespace
} // namespace pellix
