/*
 * Checks how the head of a plan file becomes a short preview, and how the plan list presents,
 * expands, pages and pushes plans that are on disk, on a fake service, or both. Most list tests
 * write files and service records first, then call PlanFixture::load(), which refreshes the
 * service side, scans the disk and builds the view from the shared AppState. Clicks go to real
 * widgets, and results are read back from the rows, the state and the requests the service
 * recorded. Previews and pushes finish through the event loop, so tests spin until a flag changes
 * before they look at the outcome.
 */
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include "discovery/PlanDiscovery.h"
#include "discovery/SkillDiscovery.h"
#include "support/gui/AppStateFixture.h"
#include "theme/Palette.h"
#include "views/kit/ActionButton.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/HoverStrip.h"
#include "views/kit/ItemStates.h"
#include "views/kit/KeyedRowList.h"
#include "views/kit/UrlOpener.h"
#include "views/popover/ItemControlsView.h"
#include "views/popover/OptionChip.h"
#include "views/popover/PlanListView.h"
#include "views/popover/PlanPreviewPanel.h"
#include "views/popover/PlanPreviewReader.h"
#include "views/popover/PlanRow.h"
#include "views/popover/PushConfirmationView.h"
#include "views/popover/ShareAddressLabel.h"
#include "views/popover/SharedComponents.h"
#include "views/popover/SkillListView.h"

namespace pellix {
namespace {

using test::AppStateFixture;

void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Counts back from now in seconds since the epoch. Fractions work too: 0.5 gives a time 43200
// seconds ago.
double daysAgo(double days) {
    return double(QDateTime::currentSecsSinceEpoch()) - days * 86400;
}

TEST(PlanPreviewTest, CondensesTheHeadOfAPlan) {
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<QString> preview;
    };
    QByteArray twelve;
    for (int i = 1; i <= 12; ++i) {
        twelve += "line " + QByteArray::number(i) + "\n";
    }
    // In the carriage return case the split is on "\n" alone. The first line is then "+++\r",
    // which does not open front matter, and the third is "\r", which does not count as blank.
    // Three lines remain and are joined again as "+++\r", "x\r" and "\r". Input that leaves no
    // line to show gives no preview at all, not an empty string.
    const Case cases[] = {
        {"front matter skipped", "+++\ntitle = \"x\"\n+++\n\n# Heading\nText\n", QStringLiteral("# Heading\nText")},
        {"several front matters skipped", "+++\na\n+++\n+++\nb\n+++\nText", QStringLiteral("Text")},
        {"unclosed front matter leaves nothing", "+++\nkey = 1\n# Heading\n", std::nullopt},
        {"a later +++ is text", "# Heading\n+++\nmore", QStringLiteral("# Heading\n+++\nmore")},
        {"ten lines kept", twelve,
         QStringLiteral("line 1\nline 2\nline 3\nline 4\nline 5\nline 6\nline 7\nline 8\n"
                        "line 9\nline 10")},
        {"indentation and blank lines go", "  a\n\t\n   \n\tb  \n", QStringLiteral("a\nb")},
        {"carriage returns stay", "+++\r\nx\r\n\r\n", QStringLiteral("+++\r\nx\r\n\r")},
        {"not UTF-8", "caf\xe9\n", std::nullopt},
        {"empty", "", std::nullopt},
        {"blank lines only", "\n \n\t\n", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(planpreview::fromHead(c.bytes), c.preview) << c.name;
    }
}

TEST(PlanPreviewTest, ReadsOnlyTheHeadAndDropsACharacterTheLimitCuts) {
    test::TempHome home;
    // "é" takes bytes 2048 and 2049 of the file: the limit cuts it in half.
    QByteArray cut = "first\n" + QByteArray(2041, 'x') + "\xc3\xa9 tail\nnever read\n";
    // "first\n" is 6 bytes and the filler 2041, so the two-byte character starts at offset 2047,
    // the last byte inside the head. If headBytes changes, this stops the test before it checks a
    // cut that no longer falls inside a character.
    ASSERT_EQ(cut.indexOf("\xc3\xa9"), planpreview::headBytes - 1);
    const QString cutPath = home.write(QStringLiteral("plans/cut.md"), cut);
    // The half character at the end is dropped and the rest kept. A head that is rejected
    // outright, as the "not UTF-8" bytes are in the test above, would lose the whole preview of a
    // valid file.
    EXPECT_EQ(parsePlanPreview(cutPath), QStringLiteral("first\n") + QString(2041, QLatin1Char('x')));

    // A file that cannot be found gives no preview, the same result as an empty one.
    EXPECT_FALSE(parsePlanPreview(home.path() + QStringLiteral("/plans/missing.md")));

    // The sample: its first ten non-empty lines.
    const QString samplePlan =
        test::samplesDir() + QStringLiteral("/claude-code-plans/claudeless-v2.1.12-plan-mode-plan.md");
    QFile sample(samplePlan);
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    QStringList expected;
    // Works out the expected text separately from the parser: the same number of bytes, split at
    // line ends, trimmed, blank lines skipped, and stopped at keptLines.
    for (const QByteArray& line : sample.read(planpreview::headBytes).split('\n')) {
        const QString trimmed = QString::fromUtf8(line).trimmed();
        if (!trimmed.isEmpty() && expected.size() < planpreview::keptLines) {
            expected.append(trimmed);
        }
    }
    EXPECT_EQ(parsePlanPreview(samplePlan), expected.join(QLatin1Char('\n')));
    // Ties the sample to known content, so the comparison above cannot pass merely because both
    // sides went wrong in the same way.
    EXPECT_TRUE(expected.first().startsWith(QStringLiteral("# User Authentication")));
}

// Plans on disk, on the service, or both, read into the view model.
struct PlanFixture {
    // Declared before the view, so it is destroyed after it: the view works on the AppState that
    // the fixture owns.
    AppStateFixture fixture;
    std::unique_ptr<PlanListView> view;

    AppState& state() { return fixture.state(); }
    // Call it after the plans, settings and service records are set up. The view is built last,
    // over a state that already holds both sides. The ASSERT macros need a void function and leave
    // only this one, so after a failure here the view is still null.
    void load() {
        ASSERT_TRUE(fixture.finish(state().sync().refreshRemote()));
        ASSERT_TRUE(test::scanAndWait(state().planDiscovery()));
        view = std::make_unique<PlanListView>(state(), Catppuccin::frappe());
        view->resize(420, 400);
        view->show();
    }
    // Looks the row up by item id, which for plans is the file name. Tests that rescan ask for it
    // again instead of relying on an earlier pointer.
    PlanRow* row(const QString& id) { return view->row(id); }
};

TEST(PlanListViewTest, RowsShowAgeWarningsAndTheServiceSide) {
    PlanFixture f;
    const Catppuccin::Palette theme = Catppuccin::frappe();
    // The three ages fall into three different bands: 24 days gives no warning, 26 gives "push
    // soon" and 29 gives "expiring soon". The exact limits between them are not checked here.
    f.fixture.writePlan(QStringLiteral("young.md"), "# Young\n", daysAgo(24));
    f.fixture.writePlan(QStringLiteral("soon.md"), "# Soon\n", daysAgo(26));
    f.fixture.writePlan(QStringLiteral("urgent.md"), "# Urgent\n", daysAgo(29));
    f.fixture.service().setPlans(nlohmann::json::array({test::FakeService::planRecord("rmt1", "remote.md")}));
    f.load();

    struct Case {
        const char* id;
        QColor ageColor;
        std::optional<QString> warning;
        QColor titleColor;
    };
    const Case cases[] = {
        {"young.md", theme.textMuted, std::nullopt, theme.text},
        {"soon.md", theme.yellow, QStringLiteral("push soon"), theme.text},
        {"urgent.md", theme.red, QStringLiteral("expiring soon"), theme.text},
        {"remote.md", theme.textDim, std::nullopt, theme.textDim},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        PlanRow* row = f.row(QString::fromLatin1(c.id));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->ageLabel()->color(), c.ageColor);
        // isVisibleTo(row) asks whether the label would show if the row did, so the answer does
        // not depend on whether the row itself is on screen.
        EXPECT_EQ(row->warningLabel()->isVisibleTo(row), c.warning.has_value());
        if (c.warning) {
            EXPECT_EQ(row->warningLabel()->text(), *c.warning);
        }
        EXPECT_EQ(row->titleLabel()->color(), c.titleColor);
        // The remote tag and the address belong to the plan only the service has. The push button
        // is the opposite, since pushing needs a local file.
        const bool remoteOnly = QString::fromLatin1(c.id) == QStringLiteral("remote.md");
        EXPECT_EQ(row->remoteTag()->isVisibleTo(row), remoteOnly);
        EXPECT_EQ(row->addressLabel()->isVisibleTo(row), remoteOnly);
        EXPECT_EQ(row->pushButton()->isVisibleTo(row), !remoteOnly);
    }

    // The address opens the share page and leaves the row as it was.
    PlanRow* remote = f.row(QStringLiteral("remote.md"));
    EXPECT_EQ(remote->addressLabel()->text(), QStringLiteral("/p/rmt1"));
    // Has to exist before the click, because the opened address is read back from it.
    UrlOpener::Recorder browser;
    click(remote->addressLabel());
    ASSERT_EQ(browser.opened().size(), 1);
    EXPECT_EQ(browser.opened().first(), QUrl(QStringLiteral("https://corvane.pellix/p/rmt1")));
    // The label sits inside a row that expands on a click, so its own click must not reach the row
    // as well.
    EXPECT_FALSE(remote->isExpanded());
}

TEST(PlanListViewTest, ExpandingReadsThePreviewOnceAndOnlyOneRowIsOpen) {
    PlanFixture f;
    // The path is kept because the test deletes this file later. The front matter shows that the
    // row's preview goes through the same condensing as the parser tests.
    const QString path = f.fixture.writePlan(QStringLiteral("a.md"), "+++\nk = 1\n+++\n# A plan\nbody\n", daysAgo(1));
    f.fixture.writePlan(QStringLiteral("b.md"), "# B\n", daysAgo(2));
    f.fixture.service().setPlans(nlohmann::json::array({test::FakeService::planRecord("rmt1", "remote.md")}));
    f.load();
    AppState& state = f.state();
    PlanRow* a = f.row(QStringLiteral("a.md"));
    PlanRow* b = f.row(QStringLiteral("b.md"));

    click(a->line());
    EXPECT_EQ(state.expandedItemID(), QStringLiteral("a.md"));
    // The file is read in the background of the click, so the panel's text is only checked once
    // reading has ended.
    ASSERT_TRUE(test::spinUntil([&] { return !a->isReadingPreview(); }));
    ASSERT_NE(a->previewPanel(), nullptr);
    EXPECT_EQ(a->previewPanel()->textLabel()->text(), QStringLiteral("# A plan\nbody"));
    EXPECT_EQ(a->previewPanel()->controls(), nullptr) << "a local-only plan has no controls";

    // Another row takes over; the first keeps its preview, so the file is not read again.
    click(b->line());
    EXPECT_FALSE(a->isExpanded());
    EXPECT_TRUE(b->isExpanded());
    // With the file gone, a second read could not bring the text back. The unchanged preview after
    // the next click therefore has to be the one the row kept.
    QFile::remove(path);
    click(a->line());
    EXPECT_FALSE(a->isReadingPreview());
    EXPECT_EQ(a->previewPanel()->textLabel()->text(), QStringLiteral("# A plan\nbody"));
    // A click on the row that is already open closes it and leaves no item expanded.
    click(a->line());
    EXPECT_FALSE(state.expandedItemID());

    // Only the service holds this one: the note and the controls.
    PlanRow* remote = f.row(QStringLiteral("remote.md"));
    click(remote->line());
    // There is no local file to read, so the note is there right after the click, without a wait.
    EXPECT_EQ(remote->previewPanel()->textLabel()->text(),
              QStringLiteral("Local file removed — view on corvane.pellix"));
    EXPECT_NE(remote->previewPanel()->controls(), nullptr);
}

TEST(PlanListViewTest, APreviewIsReadAgainOnceItsPlanChanged) {
    PlanFixture f;
    f.fixture.writePlan(QStringLiteral("a.md"), "# First\n", daysAgo(2));
    f.load();
    PlanRow* a = f.row(QStringLiteral("a.md"));
    click(a->line());
    ASSERT_TRUE(test::spinUntil([&] { return !a->isReadingPreview(); }));
    EXPECT_EQ(a->previewPanel()->textLabel()->text(), QStringLiteral("# First"));

    // Rewritten while open: the rescan (as on the popover's opening) brings the new head.
    f.fixture.writePlan(QStringLiteral("a.md"), "# Rewritten\n", daysAgo(1));
    ASSERT_TRUE(f.fixture.scanAll());
    // The row is fetched anew on each pass and its panel may be null for a while. That way the
    // wait holds whether the rescan keeps the row widget or replaces it.
    ASSERT_TRUE(test::spinUntil([&] {
        PlanRow* row = f.row(QStringLiteral("a.md"));
        return row->previewPanel() && row->previewPanel()->textLabel()->text() == QStringLiteral("# Rewritten");
    }));

    // Rewritten while closed: read again on the next expansion.
    a = f.row(QStringLiteral("a.md"));
    // The row is still open from the first half, so this click closes it. The rewrite below then
    // happens while no preview is on show.
    click(a->line());
    f.fixture.writePlan(QStringLiteral("a.md"), "# Third\n", daysAgo(0.5));
    ASSERT_TRUE(f.fixture.scanAll());
    a = f.row(QStringLiteral("a.md"));
    click(a->line());
    ASSERT_TRUE(test::spinUntil([&] {
        PlanRow* row = f.row(QStringLiteral("a.md"));
        return row->previewPanel() && row->previewPanel()->textLabel()->text() == QStringLiteral("# Third");
    }));
}

TEST(PlanListViewTest, EmptyTextsAndPaging) {
    PlanFixture f;
    f.load();
    auto* empty = qobject_cast<EmptyStateView*>(f.view->list()->face());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->message(), QStringLiteral("No plans found"));
    // A single blank already counts as a search, so the message speaks of matches although there
    // are no plans at all.
    f.state().setSearchText(QStringLiteral(" "));
    empty = qobject_cast<EmptyStateView*>(f.view->list()->face());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->message(), QStringLiteral("No matching plans"));
    f.state().setSearchText(QString());

    // Numbers padded to three digits give the names p000.md to p119.md. Ages run from 1 to 2.19
    // days in steps of 0.01, so no two plans share a time.
    for (int i = 0; i < 120; ++i) {
        f.fixture.writePlan(QStringLiteral("p%1.md").arg(i, 3, 10, QLatin1Char('0')), "# P\n", daysAgo(1 + i * 0.01));
    }
    ASSERT_TRUE(test::scanAndWait(f.state().planDiscovery()));
    // The first page holds 50 of the 120 plans, which leaves the 70 that the footer announces.
    EXPECT_EQ(f.view->list()->rowIds().size(), 50);
    auto* more = qobject_cast<LoadMoreRow*>(f.view->list()->footer());
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->text(), QStringLiteral("70 more plans"));
    // A limit above the number of plans shows the 120 there are, and the footer goes because
    // nothing is left to load.
    f.state().setPlanDisplayLimit(150);
    EXPECT_EQ(f.view->list()->rowIds().size(), 120);
    EXPECT_EQ(f.view->list()->footer(), nullptr);
}

TEST(PlanListViewTest, PushDialogStartsFromTheRightDefaultsAndNeverMeansNoExpiry) {
    PlanFixture f;
    f.fixture.writeSettings("[plan]\nprivacy = \"secret\"\nexpires = \"7d\"\n");
    f.fixture.writePlan(QStringLiteral("new.md"), "# New\n", daysAgo(1));
    f.fixture.writePlan(QStringLiteral("stale.md"), "# Stale\n", daysAgo(1));
    // The service's copy dates from 2020 and the file from yesterday, which makes the plan stale.
    // Its record says public and 30d while the settings say secret and 7d, so the dialog shows
    // which source it took its defaults from.
    f.fixture.service().setPlans(nlohmann::json::array({test::FakeService::planRecord(
        "st1", "stale.md", {{"privacy", "public"}, {"expires_at", "30d"}, {"updated_at", "2020-01-01 00:00:00"}})}));
    f.load();

    PlanRow* stale = f.row(QStringLiteral("stale.md"));
    ASSERT_TRUE(stale->item().isStale());
    click(stale->pushButton());
    ASSERT_TRUE(test::spinUntil([&] { return stale->pushConfirmation() != nullptr; }));
    EXPECT_EQ(stale->pushConfirmation()->view()->selectedPrivacy(), QStringLiteral("public"));
    EXPECT_EQ(stale->pushConfirmation()->view()->selectedExpires(), QStringLiteral("30d"));
    click(stale->pushConfirmation()->view()->cancelButton());
    ASSERT_TRUE(test::spinUntil([&] { return stale->pushConfirmation() == nullptr; }));
    // Cancelling must not leave the item marked as being pushed.
    EXPECT_FALSE(f.view->states()->isPushing(QStringLiteral("stale.md")));

    PlanRow* fresh = f.row(QStringLiteral("new.md"));
    click(fresh->pushButton());
    ASSERT_TRUE(test::spinUntil([&] { return fresh->pushConfirmation() != nullptr; }));
    PushConfirmationView* dialog = fresh->pushConfirmation()->view();
    EXPECT_EQ(dialog->selectedPrivacy(), QStringLiteral("secret"));
    click(dialog->expiryChips().at(0)); // "never"
    click(dialog->pushButton());
    // Waits for the push to start, then for it to end. With the second wait alone, the test could
    // go on before the flag was ever set.
    ASSERT_TRUE(test::spinUntil([&] { return f.view->states()->isPushing(QStringLiteral("new.md")); }));
    ASSERT_TRUE(test::spinUntil([&] { return !f.view->states()->isPushing(QStringLiteral("new.md")); }));
    const auto pushes = f.fixture.service().requests("POST", "/api/v1/plans");
    // Guards the index below, and also shows that the cancelled dialog for the other plan sent
    // nothing.
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].json().value("privacy", ""), "secret");
    // "never" is the user's choice, not a gap for the settings' "7d" to fill.
    EXPECT_FALSE(pushes[0].json().contains("expires_at"));
}

TEST(PlanListViewTest, AListBuiltAnewTakesOverThePushesUnderWay) {
    // A theme change builds the lists anew while pushes of plans and skills may run: their flags stay with
    // the items, not with the list that was drawn.
    AppStateFixture fixture;
    fixture.writePlan(QStringLiteral("a.md"), "# A\n", daysAgo(1));
    fixture.home().write(QStringLiteral(".claude/skills/mine/SKILL.md"), "---\ndescription: mine\n---\nbody\n");
    ASSERT_TRUE(test::scanAndWait(fixture.state().planDiscovery()));
    ASSERT_TRUE(test::scanAndWait(fixture.state().skillDiscovery()));
    auto plans = std::make_unique<PlanListView>(fixture.state(), Catppuccin::frappe());
    // The flag is set by hand and no request runs, so nothing can clear it before the new list is
    // checked.
    plans->states()->setPushing(QStringLiteral("a.md"), true);
    auto skills = std::make_unique<SkillListView>(fixture.state(), Catppuccin::frappe());
    skills->states()->setPushing(QStringLiteral("mine"), true);
    // Both old lists are destroyed before the new ones are built, so the flags can only have
    // survived outside the views.
    plans.reset();
    skills.reset();
    EXPECT_TRUE(PlanListView(fixture.state(), Catppuccin::latte()).states()->isPushing(QStringLiteral("a.md")));
    EXPECT_TRUE(SkillListView(fixture.state(), Catppuccin::latte()).states()->isPushing(QStringLiteral("mine")));
}

} // namespace
} // namespace pellix
