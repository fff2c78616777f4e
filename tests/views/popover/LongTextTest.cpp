/*
 * Renders popover views holding text too long for them and compares what each label says it shows
 * with what the picture shows. `drawn` joins the two, so a label that counts eight lines but was
 * squeezed or clipped still fails. Beyond the wrapped texts, the tests cover the push popup's
 * frame and resizing, the right edge of the popover under overlong names, and the tooltips of cut
 * names. Order matters throughout: data is written to the fixture, scanned or fetched, shown in a
 * view, and left to settle through the event loop before anything is measured.
 */
#include <QAbstractButton>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

#include "discovery/PlanDiscovery.h"
#include "discovery/SessionDiscovery.h"
#include "records/Account.h"
#include "support/EventLoop.h"
#include "support/gui/AppStateFixture.h"
#include "support/views/Palettes.h"
#include "support/views/Rendering.h"
#include "theme/Palette.h"
#include "views/kit/ActionButton.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/FieldLineEdit.h"
#include "views/kit/HoverStrip.h"
#include "views/kit/RevealBox.h"
#include "views/popover/MenuBarPopover.h"
#include "views/popover/OnboardingView.h"
#include "views/popover/PlanListView.h"
#include "views/popover/PlanPreviewPanel.h"
#include "views/popover/PlanRow.h"
#include "views/popover/ProjectDetailPanel.h"
#include "views/popover/ProjectListView.h"
#include "views/popover/ProjectRow.h"
#include "views/popover/PushConfirmationPopup.h"
#include "views/popover/PushConfirmationView.h"
#include "views/popover/SessionListView.h"
#include "views/popover/SessionPreviewPanel.h"
#include "views/popover/SessionRow.h"

namespace pellix {
namespace {

using test::AppStateFixture;
using test::inkBands;
using test::renderShot;
using test::tipOnHover;

// The single character U+2026, so the `endsWith(ellipsis)` checks would not accept three separate
// dots.
constexpr QChar ellipsis(0x2026);

struct Theme {
    const char* name;
    const Catppuccin::Palette* palette;
};
// The table keeps addresses, so it relies on both palette functions returning references to
// objects that outlive the tests.
const Theme themes[] = {{"dark", &Catppuccin::frappe()}, {"light", &Catppuccin::latte()}};

// Gives seconds since the epoch, so a larger argument means an older item: `hoursAgo(1)` lies 3600
// seconds back and `hoursAgo(2)` 7200. The tests use the gap to fix which row comes first.
double hoursAgo(double hours) {
    return double(QDateTime::currentSecsSinceEpoch()) - hours * 3600;
}

// The label's lines as drawn: the ones it shows, the bands of ink in its place on the picture, and whether
// its whole height lies inside the picture of `root` (a clipped label draws part of a line).
struct Drawn {
    QList<ElidedLabel::Line> lines;
    int bands = 0;
    bool inside = false;
};

// Takes the picture first, then reads the label's place in coordinates of `root`. That rectangle
// is used directly on the image, so the picture has to have one pixel per widget unit.
// `background` must be the fill behind the label, because ink is told apart from it by colour.
Drawn drawn(QWidget* root, ElidedLabel* label, const QColor& background, const QString& shot) {
    const QImage image = renderShot(root, shot);
    const QRect place(label->mapTo(root, QPoint(0, 0)), label->size());
    Drawn result;
    result.lines = label->shownLines();
    result.bands = inkBands(image, place, background);
    result.inside = image.rect().contains(place);
    return result;
}

// Clicks a row open and moves its opening to the end, as if its 0.2 s had passed.
void openRow(ExpandableRow* row) {
    // The point near the top left corner replaces the default, which is the centre of the widget.
    QTest::mouseClick(row->line(), Qt::LeftButton, {}, QPoint(2, 2));
    // Setting the animation's time to its full duration puts the box at its final height at once.
    // Without this the panel below the line would be measured while still partly closed.
    row->revealBox()->animation().setCurrentTime(RevealBox::durationMs);
}

// Each paragraph ends with a blank line, so the text has real line breaks as well as long runs
// that must wrap. Three or four paragraphs overflow the limits checked below.
QString paragraphs(int count) {
    QString text;
    for (int i = 0; i < count; ++i) {
        text += QStringLiteral("This paragraph explains at some length what the change does and why the feature "
                               "needs it, so that it runs over several lines of the panel.\n\n");
    }
    return text;
}

// Every block has its own fixture, declared before the view, so the view is destroyed first and
// never outlives the state it refers to. The suffix keeps the pictures of the two palettes under
// different names.
TEST(LongText, MultiLineTextTakesTheLinesItNeeds) {
    for (const Theme& theme : themes) {
        const Catppuccin::Palette& palette = *theme.palette;
        const QString suffix = QLatin1Char('-') + QLatin1String(theme.name);
        {
            // A plan of long paragraphs: eight lines, the eighth cut with "…".
            AppStateFixture fixture;
            // The long plan is an hour newer than `next.md`, and the check at the end of this
            // block expects the older one directly below it.
            fixture.writePlan(QStringLiteral("long.md"), paragraphs(4).toUtf8(), hoursAgo(1));
            fixture.writePlan(QStringLiteral("next.md"), "# Next\n", hoursAgo(2));
            // The scan has to finish before the rows are looked up, since the plans exist only as
            // files until then.
            ASSERT_TRUE(test::scanAndWait(fixture.state().planDiscovery()));
            PlanListView view(fixture.state(), palette);
            view.resize(420, 400);
            view.show();
            PlanRow* row = view.row(QStringLiteral("long.md"));
            openRow(row);
            // The preview is read after the click returns. The panel may exist while the reading
            // still runs, so the wait asks for both; a label measured earlier could still be
            // without its text.
            ASSERT_TRUE(test::spinUntil([&] { return row->previewPanel() && !row->isReadingPreview(); }));
            // Lets the layout take in the text that has just arrived, so that the label has its
            // final height in the picture.
            QCoreApplication::processEvents();
            const Drawn plan = drawn(&view, row->previewPanel()->textLabel(), palette.bgSurface,
                                     QStringLiteral("plan-preview") + suffix);
            // Fatal on a mismatch, which also protects `lines.last()` below from an empty list.
            ASSERT_EQ(plan.lines.size(), 8) << theme.name;
            EXPECT_EQ(plan.bands, 8) << theme.name;
            EXPECT_TRUE(plan.inside) << theme.name;
            EXPECT_TRUE(plan.lines.last().text.endsWith(ellipsis)) << theme.name;
            // The next row follows the preview directly: no band of blank rows between them.
            const QRect panel(row->previewPanel()->mapTo(&view, QPoint(0, 0)), row->previewPanel()->size());
            // `QRect::bottom()` is the last row inside the rectangle, so touching neighbours
            // differ by 1. A panel at y 60 with height 100 has its bottom at 159, and a row right
            // below it starts at 160.
            EXPECT_LE(view.row(QStringLiteral("next.md"))->mapTo(&view, QPoint(0, 0)).y() - panel.bottom(), 1);
        }
        {
            // A session whose first prompt and answer run long: three lines of the prompt and four of the
            // answer, each block cut with "…" on its last line, and the next row right below.
            AppStateFixture fixture;
            // The same id has to appear in the file name, in both records and, after the prefix
            // `claude:`, in the key of the row.
            const QString id = QStringLiteral("11111111-2222-3333-4444-555555555555");
            const QJsonObject user{
                {QStringLiteral("type"), QStringLiteral("user")},
                {QStringLiteral("sessionId"), id},
                {QStringLiteral("cwd"), QStringLiteral("/work/long")},
                {QStringLiteral("message"), QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                        {QStringLiteral("content"), paragraphs(3)}}}};
            const QJsonObject answer{
                {QStringLiteral("type"), QStringLiteral("assistant")},
                {QStringLiteral("sessionId"), id},
                {QStringLiteral("message"), QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                                        {QStringLiteral("content"), paragraphs(3)}}}};
            // The session file holds one JSON record per line. The compact form matters: an
            // indented record would spread over several lines and could not be read line by line.
            fixture.home().write(QStringLiteral(".claude/projects/-work-long/%1.jsonl").arg(id),
                                 QJsonDocument(user).toJson(QJsonDocument::Compact) + "\n" +
                                     QJsonDocument(answer).toJson(QJsonDocument::Compact) + "\n");
            // A thousand hours is more than 41 days, while the file above has only just been
            // written. This session therefore sorts after the long one and marks where the open
            // row ends.
            fixture.writeSession(QStringLiteral("22222222-2222-3333-4444-555555555555"), QStringLiteral("/work/next"),
                                 QStringLiteral("Next"), hoursAgo(1000));
            ASSERT_TRUE(test::scanAndWait(fixture.state().sessionDiscovery()));
            SessionListView view(fixture.state(), palette);
            view.resize(420, 400);
            view.show();
            SessionRow* row = view.row(QStringLiteral("claude:") + id);
            ASSERT_NE(row, nullptr);
            openRow(row);
            // As with the plan, the panel can be there before its content, so the wait also asks
            // for the preview to hold a value.
            ASSERT_TRUE(test::spinUntil([&] { return row->previewPanel() && row->preview().has_value(); }));
            QCoreApplication::processEvents();
            SessionPreviewPanel* panel = row->previewPanel();
            // The two excerpts have separate limits, three lines for the prompt and four for the
            // answer. Both get the same three paragraphs, so a difference in line count comes from
            // the limit and not from the text.
            const struct {
                const char* name;
                ElidedLabel* label;
                qsizetype lines;
            } excerpts[] = {{"prompt", panel->promptLabel(), 3}, {"answer", panel->answerLabel(), 4}};
            for (const auto& excerpt : excerpts) {
                const Drawn shown = drawn(&view, excerpt.label, palette.bgSurface,
                                          QStringLiteral("session-preview-") + QLatin1String(excerpt.name) + suffix);
                ASSERT_EQ(shown.lines.size(), excerpt.lines) << theme.name << " " << excerpt.name;
                EXPECT_EQ(shown.bands, excerpt.lines) << theme.name << " " << excerpt.name;
                EXPECT_TRUE(shown.inside) << theme.name << " " << excerpt.name;
                EXPECT_TRUE(shown.lines.last().text.endsWith(ellipsis)) << theme.name << " " << excerpt.name;
            }
            // Two steps close the gap between the label and the next row: the answer must lie
            // wholly inside the panel, and the next row must start at most one pixel after the
            // panel's last one. Checking the second alone would miss an answer reaching out of a
            // panel that is too short.
            const QRect place(panel->mapTo(&view, QPoint(0, 0)), panel->size());
            const QRect answerPlace(panel->answerLabel()->mapTo(&view, QPoint(0, 0)), panel->answerLabel()->size());
            EXPECT_TRUE(place.contains(answerPlace)) << theme.name;
            SessionRow* next = view.row(QStringLiteral("claude:22222222-2222-3333-4444-555555555555"));
            ASSERT_NE(next, nullptr);
            EXPECT_LE(next->mapTo(&view, QPoint(0, 0)).y() - place.bottom(), 1) << theme.name;
        }
        {
            // A project description of two lines and more: both lines, the second cut.
            AppStateFixture fixture;
            // The description comes from the service, so this block refreshes the remote side and
            // needs no scan of local files.
            fixture.service().setProjects(nlohmann::json::array({test::FakeService::projectRecord(
                "p1", "alpha",
                {{"description", "A description of this project that takes two lines of the panel and then goes "
                                 "on for a while longer than those two lines can hold"}})}));
            ASSERT_TRUE(fixture.finish(fixture.state().sync().refreshRemote()));
            ProjectListView view(fixture.state(), palette);
            view.resize(420, 400);
            view.show();
            ProjectRow* row = view.row(QStringLiteral("p1"));
            openRow(row);
            // No wait for a file is needed here, because the description arrived with the project
            // record; processing the pending events is enough to lay the panel out.
            QCoreApplication::processEvents();
            const Drawn description = drawn(&view, row->detailPanel()->descriptionLabel(), palette.bgSurface,
                                            QStringLiteral("project-description") + suffix);
            ASSERT_EQ(description.lines.size(), 2) << theme.name;
            EXPECT_EQ(description.bands, 2) << theme.name;
            EXPECT_TRUE(description.inside) << theme.name;
            EXPECT_TRUE(description.lines.last().text.endsWith(ellipsis)) << theme.name;
        }
        {
            // The onboarding error: a long path wraps inside the 24-point margins and is shown whole.
            AppStateFixture::Setup setup;
            // With neither key nor token the popover opens on the onboarding view, which is where
            // the error has to appear.
            setup.withKey = false;
            setup.withToken = false;
            AppStateFixture fixture(setup);
            // `blocker` is a plain file, so no folder can be created beneath it. The key path in
            // the settings goes through it and makes the key step fail with a long path to report.
            fixture.home().write(QStringLiteral("blocker"), "a file where a folder should be");
            fixture.writeSettings("[auth]\nprivate_key = \"~/blocker/keys-for-this-machine/ed25519/private.key\"\n");
            MenuBarPopover popover(fixture.state(), palette);
            popover.show();
            OnboardingView* onboarding = popover.onboarding();
            QTest::mouseClick(onboarding->getStartedButton(), Qt::LeftButton);
            // The click only starts the work; the error text is there once the view stops working.
            ASSERT_TRUE(test::spinUntil([&] { return !onboarding->isWorking(); }));
            QCoreApplication::processEvents();
            ASSERT_TRUE(onboarding->errorText().has_value());
            ElidedLabel* label = onboarding->errorLabel();
            const Drawn error = drawn(&popover, label, palette.bg, QStringLiteral("onboarding-error") + suffix);
            // The exact number of lines is left open. What must hold is that the text wraps, that
            // every line the label counts is also drawn, and that nothing was cut away.
            EXPECT_GE(error.lines.size(), 2) << theme.name;
            EXPECT_EQ(error.bands, error.lines.size()) << theme.name;
            EXPECT_FALSE(label->isElided()) << theme.name;
            const QImage image = popover.grab().toImage();
            const QRect place(label->mapTo(&popover, QPoint(0, 0)), label->size());
            // Each strip is 24 pixels wide. `right()` is the last column inside the label, hence
            // the 23: for a label from 0 to 419 the right strip covers columns 396 to 419.
            for (const QRect& margin : {QRect(place.left(), place.top(), 24, place.height()),
                                        QRect(place.right() - 23, place.top(), 24, place.height())}) {
                EXPECT_EQ(inkBands(image, margin, palette.bg), 0) << "ink in a side margin, " << theme.name;
            }
        }
        {
            // The push dialog's title: both of its lines.
            PushConfirmationView dialog(
                QStringLiteral("A session title long enough that the dialog shows it on two lines of its own"),
                QStringLiteral("private"), QString(), false, {}, {}, palette);
            dialog.show();
            QCoreApplication::processEvents();
            const Drawn title = drawn(&dialog, dialog.titleLabel(), palette.bg, QStringLiteral("push-title") + suffix);
            // Fatal so that the band count below is compared only once the label itself reports
            // two lines.
            ASSERT_EQ(title.lines.size(), 2) << theme.name;
            EXPECT_EQ(title.bands, 2) << theme.name;
            EXPECT_TRUE(title.inside) << theme.name;
        }
    }
}

// Checks the popup's frame pixel by pixel, then adds and removes entries to see the window grow
// with its content and return to exactly its first size.
TEST(LongText, PushDialogStandsApartAndFollowsItsContent) {
    for (const Theme& theme : themes) {
        const Catppuccin::Palette& palette = *theme.palette;
        QWidget host;
        host.resize(420, 300);
        auto* anchor = new QWidget(&host);
        anchor->setGeometry(300, 40, 20, 20);
        host.show();
        // The dialog is created without a parent and handed to the popup, which places it inside
        // its own frame.
        auto* dialog = new PushConfirmationView(QStringLiteral("Title"), QStringLiteral("private"), QString(), false,
                                                {}, {}, palette);
        // The `QPointer` turns null when the popup is destroyed, which is how the end of the test
        // sees that closing also deletes it.
        QPointer<PushConfirmationPopup> popup = new PushConfirmationPopup(dialog, anchor);
        QCoreApplication::processEvents();
        const QSize first = popup->size();
        const QImage image = renderShot(popup, QStringLiteral("push-popup-") + QLatin1String(theme.name));
        const int shadow = PushConfirmationPopup::shadowWidth;
        // The left and top edges are tested at their middle. The border lies on the outermost
        // pixel there, because the shadow takes room only on the right and at the bottom.
        EXPECT_EQ(image.pixelColor(0, image.height() / 2), palette.border) << theme.name;
        EXPECT_EQ(image.pixelColor(image.width() / 2, 0), palette.border) << theme.name;
        // This is the first column of the shadow strip: the last `shadow` columns run from `width
        // - shadow` to `width - 1`. The shade must be darker than the dialog's background in both
        // palettes.
        const QColor shade = image.pixelColor(image.width() - shadow, image.height() / 2);
        EXPECT_LT(shade.lightness(), palette.bg.lightness()) << theme.name;
        // One pixel of border on each side takes 2 from both dimensions, and the shadow takes its
        // width once more. With a popup of 300 by 200 and a shadow of 4, the dialog would be 294
        // by 194 at (1, 1).
        EXPECT_EQ(dialog->geometry(), QRect(1, 1, first.width() - 2 - shadow, first.height() - 2 - shadow));

        // Each pass enters a literal and clicks the add button, so two entries exist afterwards,
        // matching the two removals below.
        for (const char* literal : {"one", "two"}) {
            dialog->literalField()->setText(QString::fromLatin1(literal));
            QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
        }
        QCoreApplication::processEvents();
        EXPECT_GT(popup->height(), first.height()) << theme.name;
        // The buttons are fetched anew for each click. Once the first entry has gone, the
        // remaining one is first, so the same call removes both without touching a button that
        // belonged to the removed entry.
        QTest::mouseClick(dialog->removeButtons().first(), Qt::LeftButton);
        QTest::mouseClick(dialog->removeButtons().first(), Qt::LeftButton);
        QCoreApplication::processEvents();
        // The whole size is compared, not just the height, so neither direction may keep room for
        // entries that are gone.
        EXPECT_EQ(popup->size(), first) << theme.name;
        popup->close();
        // Runs the event loop until the popup has been deleted, so it is gone before `host` and
        // the anchor leave scope at the end of the pass.
        ASSERT_TRUE(test::spinUntil([&] { return popup.isNull(); }));
    }
}

// Puts overlong text into every source at once, then visits each tab with its item closed and
// open. A single text that refuses to shrink would push widgets past the right edge or widen the
// popover.
TEST(LongText, UserAndServiceTextStaysInsideThePopover) {
    // Five characters repeated 24 times give 120 without a single space, so wrapping at spaces
    // alone cannot make it fit.
    const QString longName = QStringLiteral("name-").repeated(24);
    for (const Theme& theme : themes) {
        AppStateFixture fixture;
        AppState& state = fixture.state();
        // The project folder, the prompt and the branch are all long here: 120, 140 and 119
        // characters after the fixed parts.
        fixture.writeSession(QStringLiteral("11111111-2222-3333-4444-555555555555"),
                             QStringLiteral("/work/") + longName, QStringLiteral("prompt-").repeated(20), hoursAgo(1),
                             QStringLiteral("branch-").repeated(17));
        fixture.writePlan(longName + QStringLiteral(".md"), ("# " + longName + "\n" + longName + "\n").toUtf8(),
                          hoursAgo(1));
        fixture.service().setProjects(nlohmann::json::array({test::FakeService::projectRecord(
            "p1", longName.toStdString(), {{"description", longName.toStdString()}})}));
        ASSERT_TRUE(fixture.finish(state.sync().refreshRemote()));
        ASSERT_TRUE(fixture.scanAll());
        // The fingerprint is 120 characters too, 7 for the prefix and 113 for the rest, so the
        // account's texts are as long as the names.
        state.setAccount(Account{QStringLiteral("SHA256:") + QStringLiteral("f").repeated(113), longName,
                                 QStringLiteral("https://corvane.pellix/u/") + longName});
        state.setError(longName);
        MenuBarPopover popover(state, *theme.palette);
        popover.show();
        // The second value is the item to open. For sessions it only says that there is one; the
        // real id is looked up in the loop.
        const std::pair<AppState::Tab, QString> tabs[] = {
            {AppState::Tab::sessions, QStringLiteral("11111111")},
            {AppState::Tab::plans, longName + QStringLiteral(".md")},
            {AppState::Tab::projects, QStringLiteral("p1")},
        };
        for (const auto& [tab, expanded] : tabs) {
            state.setSelectedTab(tab);
            // The empty optional comes first, so each tab is measured with everything closed
            // before its item is opened.
            for (const std::optional<QString>& id : {std::optional<QString>(), std::optional<QString>(expanded)}) {
                QString itemId = expanded;
                if (tab == AppState::Tab::sessions && id) {
                    // Session ids carry a provider prefix, so the id is taken from the scanned
                    // list. There is one session in the fixture, which makes `front()` the right
                    // one.
                    itemId = state.sessionDiscovery().sessions().front().id;
                }
                state.setExpandedItemID(id ? std::optional<QString>(itemId) : std::nullopt);
                // Gives the event loop time to build the list for the new tab and lay it out
                // before the picture and the measurements.
                test::spinFor(std::chrono::milliseconds(50));
                renderShot(&popover, QStringLiteral("long-tab%1%2-%3")
                                         .arg(int(tab))
                                         .arg(id ? QStringLiteral("-open") : QString())
                                         .arg(QLatin1String(theme.name)));
                EXPECT_EQ(popover.size(), QSize(420, 500));
                // The offending widgets are joined into one string and compared with the empty
                // one, so a failure prints which widgets stick out and not merely that some do.
                EXPECT_EQ(test::widgetsPastTheRightEdge(&popover).join(QStringLiteral(" | ")), QString())
                    << theme.name << " tab " << int(tab) << (id ? " expanded" : "");
            }
        }
    }
}

// Two long project names that share their beginning read alike once cut: hovering shows each whole, in the
// session rows and in the Projects tab.
TEST(LongText, NamesCutWithAnEllipsisShowWholeOnHover) {
    // The shared beginning is 102 characters long and the names differ only after it, in `alpha`
    // and `beta`. A cut at the end therefore hides exactly the part that tells them apart.
    const QString shared = QStringLiteral("the_quite_extraordinarily_long_project_folder_name_").repeated(2);
    const QStringList names{shared + QStringLiteral("alpha"), shared + QStringLiteral("beta")};
    const QStringList ids{QStringLiteral("11111111-2222-3333-4444-555555555555"),
                          QStringLiteral("21111111-2222-3333-4444-555555555555")};
    AppStateFixture fixture;
    AppState& state = fixture.state();
    nlohmann::json projects = nlohmann::json::array();
    // The index ties the data together: name `i` belongs to session `ids[i]` and to project `p0`
    // or `p1`, which is how the rows are found again below.
    for (int i = 0; i < names.size(); ++i) {
        fixture.writeSession(ids[i], QStringLiteral("/work/") + names[i], QStringLiteral("Deploy"), hoursAgo(i + 1));
        projects.push_back(test::FakeService::projectRecord("p" + std::to_string(i), names[i].toStdString()));
    }
    fixture.service().setProjects(projects);
    ASSERT_TRUE(fixture.finish(state.sync().refreshRemote()));
    ASSERT_TRUE(fixture.scanAll());

    SessionListView sessions(state, Catppuccin::frappe());
    sessions.resize(420, 400);
    sessions.show();
    ProjectListView projectList(state, Catppuccin::frappe());
    projectList.resize(420, 400);
    projectList.show();
    // Whether a label is cut depends on its width, so both lists must be laid out before
    // `isElided` is asked.
    test::settleLayouts();
    for (int i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        SessionRow* row = sessions.row(QStringLiteral("claude:") + ids[i]);
        ASSERT_NE(row, nullptr);
        // A precondition rather than the point of the test: if the name fitted, the tooltip check
        // below would prove nothing.
        ASSERT_TRUE(row->projectLabel()->isElided());
        const QString sessionTip = tipOnHover(row->projectLabel());
        EXPECT_EQ(sessionTip, row->projectLabel()->text());
        // The session's label is only required to end with the folder name, since its text may
        // begin with something else; the project's label further down must equal the name exactly.
        EXPECT_TRUE(sessionTip.endsWith(names[i])) << sessionTip.toStdString();
        ASSERT_NE(projectList.row(QStringLiteral("p%1").arg(i)), nullptr);
        ElidedLabel* label = projectList.row(QStringLiteral("p%1").arg(i))->labelText();
        ASSERT_TRUE(label->isElided());
        EXPECT_EQ(tipOnHover(label), names[i]);
        // The title fits its row: it has no tooltip.
        ASSERT_FALSE(row->titleLabel()->isElided());
        EXPECT_EQ(tipOnHover(row->titleLabel()), QString());
    }
}

} // namespace
} // namespace pellix
