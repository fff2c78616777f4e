/*
 * Drives the project list by clicks and keys and checks both what the rows show and what reaches
 * the fake service. ProjectFixture puts the records on the service, refreshes the state from it
 * and builds the view; expand() then opens a row and hands out its detail panel. Changes to
 * privacy and description and deletions run as requests, so tests wait until the panel is no
 * longer busy before they read the recorded request and the refreshed panel.
 */
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include "support/gui/AppStateFixture.h"
#include "theme/Palette.h"
#include "views/kit/ActionButton.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/FieldLineEdit.h"
#include "views/kit/HoverStrip.h"
#include "views/kit/KeyedRowList.h"
#include "views/kit/TwoStepConfirm.h"
#include "views/kit/UrlOpener.h"
#include "views/popover/OptionChip.h"
#include "views/popover/ProjectDetailPanel.h"
#include "views/popover/ProjectListView.h"
#include "views/popover/ProjectRow.h"
#include "views/popover/ShareAddressLabel.h"
#include "views/popover/SharedComponents.h"
#include "views/popover/SymbolButton.h"

namespace pellix {
namespace {

using namespace std::chrono_literals;
using test::AppStateFixture;
using test::FakeService;

// Refuses hidden widgets, because a simulated click is sent straight to the widget and could set
// off a control the user cannot reach.
void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(widget->isVisibleTo(widget->window())) << "a hidden control takes no taps";
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Projects on the fake service, listed in the view model, with the first one's row expanded.
struct ProjectFixture {
    // Has to outlive the view, which works on its state, so it is declared first and destroyed
    // last.
    AppStateFixture fixture;
    std::unique_ptr<ProjectListView> view;

    // Uses EXPECT because the ASSERT macros return from the function, which a constructor does not
    // allow. No row is open when it ends; expand() does that.
    explicit ProjectFixture(nlohmann::json projects) {
        fixture.service().setProjects(std::move(projects));
        EXPECT_TRUE(fixture.finish(state().sync().refreshRemote()));
        view = std::make_unique<ProjectListView>(state(), Catppuccin::frappe());
        view->resize(420, 400);
        view->show();
    }
    AppState& state() { return fixture.state(); }
    ProjectRow* row(const char* nanoid) { return view->row(QString::fromLatin1(nanoid)); }
    // Clicks only when the row is closed, since a click on an open one would close it. It can
    // therefore be called again to get the panel of a row that is already open.
    ProjectDetailPanel* expand(const char* nanoid) {
        ProjectRow* project = row(nanoid);
        EXPECT_NE(project, nullptr);
        if (!project->isExpanded()) {
            QTest::mouseClick(project->line(), Qt::LeftButton, {}, QPoint(2, 2));
        }
        return project->detailPanel();
    }
    // Waits for the service request and the refresh after it.
    bool settled(const std::function<bool()>& busy) {
        return test::spinUntil([&] { return !busy(); });
    }
};

TEST(ProjectListViewTest, RowsShowCountsPrivacyAndTheSharePath) {
    // The first record has no sessions, yet its count is still written out as "0s". The second has
    // a URL that is no address, so its row hides the address label.
    ProjectFixture f(nlohmann::json::array(
        {FakeService::projectRecord("p1", "alpha", {{"sessions", 0}, {"plans", 1}, {"privacy", "secret"}}),
         FakeService::projectRecord("p2", "beta", {{"url", "not an address at all"}, {"sessions", 12}})}));
    ProjectRow* alpha = f.row("p1");
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->countsLabel()->text(), QStringLiteral("0s 1p"));
    EXPECT_EQ(alpha->privacyLabel()->text(), QStringLiteral("secret"));
    EXPECT_EQ(alpha->addressLabel()->text(), QStringLiteral("/projects/p1"));
    EXPECT_EQ(alpha->addressLabel()->toolTip(), QStringLiteral("https://corvane.pellix/projects/p1"));
    EXPECT_FALSE(f.row("p2")->addressLabel()->isVisibleTo(f.row("p2")));

    UrlOpener::Recorder browser;
    click(alpha->addressLabel());
    EXPECT_EQ(browser.opened(), QList<QUrl>{QUrl(QStringLiteral("https://corvane.pellix/projects/p1"))});
    EXPECT_FALSE(alpha->isExpanded());

    // Searching keeps matches (label or description) and marks the label's.
    f.state().setSearchText(QStringLiteral("ALP"));
    EXPECT_EQ(f.view->list()->rowIds(), QStringList{QStringLiteral("p1")});
    // The pointer from before the search is still used here: filtering keeps the row of a project
    // that still matches. "ALP" finds "alpha", so case does not matter.
    EXPECT_FALSE(alpha->labelText()->formats().isEmpty());
    f.state().setSearchText(QStringLiteral("zzz"));
    auto* empty = qobject_cast<EmptyStateView*>(f.view->list()->face());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->message(), QStringLiteral("No matching projects"));
}

TEST(ProjectListViewTest, PrivacyReachesTheServiceWithAndWithoutApplyToAll) {
    struct Case {
        const char* name;
        // Taps in order: a level, or "all" for the box.
        std::vector<std::string> taps;
        bool applyShown;
        std::string sent;
        bool recursive;
    };
    // The project starts as private. Ticking the box makes its current level pending, which is why
    // "all" alone can be applied. Unticking takes back only the recursion: private stays pending
    // and is sent with recursive false. Choosing public and then private leaves nothing pending,
    // so there is no button and no request.
    const Case cases[] = {
        {"another level", {"public"}, true, "public", false},
        {"own level again clears", {"public", "private"}, false, "", false},
        {"apply to all alone sends the current level", {"all"}, true, "private", true},
        {"apply to all then own level", {"all", "private"}, true, "private", true},
        {"apply to all with another level", {"secret", "all"}, true, "secret", true},
        {"unticking keeps what ticking made pending", {"all", "all"}, true, "private", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so the request count below starts at zero and no choice
        // carries over.
        ProjectFixture f(nlohmann::json::array({FakeService::projectRecord("p1", "alpha")}));
        ProjectDetailPanel* panel = f.expand("p1");
        ASSERT_NE(panel, nullptr);
        for (const std::string& tap : c.taps) {
            if (tap == "all") {
                click(panel->applyToAllBox());
                continue;
            }
            // Chips stand in the order of privacyOptions(), so the index of the level is also the
            // index of its chip.
            const qsizetype index = ProjectDetailPanel::privacyOptions().indexOf(QString::fromStdString(tap));
            click(panel->privacyChips().at(index));
        }
        EXPECT_EQ(panel->applyButton()->isVisibleTo(panel), c.applyShown);
        if (!c.applyShown) {
            EXPECT_EQ(f.fixture.service().count("POST", "/api/v1/projects/p1/privacy"), 0u);
            continue;
        }
        click(panel->applyButton());
        // Checked before the event loop runs again: the panel has to lock the picker within the
        // click itself, or a second choice could slip in during the request.
        EXPECT_TRUE(panel->isUpdatingPrivacy());
        EXPECT_FALSE(panel->privacyPicker()->isEnabled());
        ASSERT_TRUE(f.settled([&] { return panel->isUpdatingPrivacy(); }));
        const auto sent = f.fixture.service().requests("POST", "/api/v1/projects/p1/privacy");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].json().value("privacy", ""), c.sent);
        // The fallback is the opposite of the expected value, so a request without the field fails
        // the check in both directions.
        EXPECT_EQ(sent[0].json().value("recursive", !c.recursive), c.recursive);
        // Nothing pending afterwards; the refreshed record shows the new level.
        EXPECT_FALSE(panel->pendingPrivacy());
        EXPECT_FALSE(panel->applyToAll());
        EXPECT_EQ(panel->shownPrivacy(), QString::fromStdString(c.sent));
    }
}

TEST(ProjectListViewTest, ChipColoursFollowThePendingChoice) {
    const Catppuccin::Palette theme = Catppuccin::frappe();
    ProjectFixture f(nlohmann::json::array({FakeService::projectRecord("p1", "alpha")}));
    ProjectDetailPanel* panel = f.expand("p1");
    const auto colours = [&] {
        QList<QColor> shown;
        for (OptionChip* chip : panel->privacyChips()) {
            shown.append(chip->labelColor());
        }
        return shown;
    };
    // The first chip is the project's own level, private, in blue. The others are muted while
    // nothing is pending.
    EXPECT_EQ(colours(), (QList<QColor>{theme.blue, theme.textMuted, theme.textMuted}));
    click(panel->privacyChips().at(2));
    EXPECT_EQ(colours(), (QList<QColor>{theme.textMuted, theme.textMuted, theme.yellow}));
    click(panel->privacyChips().at(0));
    // The click before this returned to the own level, which clears the choice. Ticking the box
    // makes that same level pending, so its chip turns yellow and not blue.
    click(panel->applyToAllBox());
    EXPECT_EQ(colours().at(0), theme.yellow);
}

TEST(ProjectListViewTest, ChoosingAChipWithTheKeyboardKeepsTheKeyboardOnIt) {
    for (const bool tickApplyToAll : {false, true}) {
        SCOPED_TRACE(tickApplyToAll ? "apply to all ticked" : "apply to all not ticked");
        ProjectFixture f(nlohmann::json::array({FakeService::projectRecord("p1", "alpha")}));
        ProjectDetailPanel* panel = f.expand("p1");
        ASSERT_NE(panel, nullptr);
        if (tickApplyToAll) {
            click(panel->applyToAllBox());
        }
        // Another level, then the project's own again: each turns the own chip's colour.
        for (const qsizetype index : {2, 0}) {
            // A QPointer becomes null when its widget is deleted, so the check after the key press
            // can tell a recoloured chip from a replaced one.
            QPointer<OptionChip> chip = panel->privacyChips().at(index);
            chip->setFocus(Qt::TabFocusReason);
            QTest::keyClick(chip, Qt::Key_Space);
            EXPECT_EQ(panel->shownPrivacy(), ProjectDetailPanel::privacyOptions().at(index));
            ASSERT_FALSE(chip.isNull()) << "the chip was made anew";
            // focusWidget() gives the child of the view that last took the focus, and does not
            // need the window to be active.
            EXPECT_EQ(f.view->focusWidget(), chip.data());
        }
    }
}

TEST(ProjectListViewTest, DeleteTakesTwoTapsAndCollapsesTheRow) {
    ProjectFixture f(
        nlohmann::json::array({FakeService::projectRecord("p1", "alpha"), FakeService::projectRecord("p2", "beta")}));
    ProjectDetailPanel* panel = f.expand("p1");
    // Shortens the time the armed state lasts, so the test sees it run out without a long wait.
    panel->deleteConfirm()->setWindow(50ms);
    click(panel->trashButton());
    EXPECT_TRUE(panel->isConfirmingDelete());
    EXPECT_TRUE(panel->confirmDeleteButton()->isVisibleTo(panel));
    // Left alone, it disarms.
    ASSERT_TRUE(test::spinUntil([&] { return !panel->isConfirmingDelete(); }));
    EXPECT_TRUE(panel->trashButton()->isVisibleTo(panel));
    EXPECT_EQ(f.fixture.service().count("DELETE", "/api/v1/projects/p1"), 0u);

    // Collapsing drops an armed delete.
    panel->deleteConfirm()->setWindow(5s);
    click(panel->trashButton());
    f.state().setExpandedItemID(std::nullopt);
    panel = f.expand("p1");
    EXPECT_FALSE(panel->isConfirmingDelete());

    // A refusal leaves the row open and tells the banner.
    f.fixture.service().script("DELETE", "/api/v1/projects/p1", test::FakeReply::error(500, "boom"));
    click(panel->trashButton());
    click(panel->confirmDeleteButton());
    EXPECT_TRUE(panel->isDeleting());
    ASSERT_TRUE(f.settled([&] { return panel->isDeleting(); }));
    EXPECT_TRUE(f.state().error().has_value());
    EXPECT_EQ(f.state().expandedItemID(), QStringLiteral("p1"));
    EXPECT_TRUE(panel->trashButton()->isVisibleTo(panel));

    click(panel->trashButton());
    click(panel->confirmDeleteButton());
    // Waits on the state and not on the panel, because the panel belongs to the row that the
    // delete removes.
    ASSERT_TRUE(test::spinUntil([&] { return !f.state().expandedItemID(); }));
    // One refused request and one that worked. The taps that were never confirmed added none.
    EXPECT_EQ(f.fixture.service().count("DELETE", "/api/v1/projects/p1"), 2u);
    EXPECT_EQ(f.view->list()->rowIds(), QStringList{QStringLiteral("p2")});
}

TEST(ProjectListViewTest, DescriptionIsSavedTrimmedAndEmptyIsAllowed) {
    ProjectFixture f(nlohmann::json::array(
        {FakeService::projectRecord("p1", "alpha", {{"description", "  "}}), FakeService::projectRecord("p2", "b")}));
    ProjectDetailPanel* panel = f.expand("p1");
    EXPECT_EQ(panel->descriptionLabel()->text(), QStringLiteral("  ")) << "blanks are a description";

    struct Case {
        QString typed;
        bool viaReturn;
        std::string sent;
    };
    // The order matters: the second case starts from the "word" that the first one saved and
    // clears it, which gives the "No description" checked after the loop. Between them they cover
    // the save button and the Return key.
    const Case cases[] = {{QStringLiteral("  word\t"), false, "word"}, {QString(), true, ""}};
    for (const Case& c : cases) {
        click(panel->pencilButton());
        ASSERT_TRUE(panel->isEditingDescription());
        panel->descriptionField()->setText(c.typed);
        if (c.viaReturn) {
            QTest::keyClick(panel->descriptionField(), Qt::Key_Return);
        } else {
            click(panel->saveButton());
        }
        ASSERT_TRUE(f.settled([&] { return panel->isSavingDescription(); }));
        EXPECT_FALSE(panel->isEditingDescription());
        // The last request is the one just sent. The "?" fallback keeps an empty description that
        // was sent apart from a field that was left out.
        EXPECT_EQ(f.fixture.service().requests("PATCH", "/api/v1/projects/p1").back().json().value("description", "?"),
                  c.sent);
    }
    EXPECT_EQ(panel->descriptionLabel()->text(), QStringLiteral("No description"));

    // Cancel sends nothing; a project without a description opens an empty editor.
    const size_t patches = f.fixture.service().count("PATCH", "/api/v1/projects/p1");
    click(panel->pencilButton());
    EXPECT_EQ(panel->descriptionField()->text(), QString());
    click(panel->cancelButton());
    EXPECT_FALSE(panel->isEditingDescription());
    EXPECT_EQ(f.fixture.service().count("PATCH", "/api/v1/projects/p1"), patches);
}

} // namespace
} // namespace pellix
