/*
 * Renders one list row at a time at the popover's width and checks which part of its line gives
 * way when a name or an address is too long. A test builds an item, puts its row into a `Host`,
 * takes one picture and passes it to `expectCut` for the part that shrinks and to `expectWhole`
 * for those that must stay readable. Both rest on `shown`, which joins widget geometry with ink
 * found in the picture. A label that is merely present but clipped or empty does not pass.
 */
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "support/gui/AppStateFixture.h"
#include "support/views/Palettes.h"
#include "support/views/Rendering.h"
#include "theme/Palette.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/ItemStates.h"
#include "views/popover/PlanRow.h"
#include "views/popover/ProjectRow.h"
#include "views/popover/SessionRow.h"
#include "views/popover/ShareAddressLabel.h"
#include "views/popover/SharedComponents.h"
#include "views/popover/SkillRow.h"
#include "views/popover/WidgetBackground.h"

namespace pellix {
namespace {

using test::AppStateFixture;
using test::inkBands;
using test::renderShot;

constexpr QChar ellipsis(0x2026);
// Seconds in a day, the unit `daysAgo` needs to turn days into a difference between epoch times.
constexpr double day = 86400;

struct Theme {
    const char* name;
    const Catppuccin::Palette* palette;
};
const Theme themes[] = {{"dark", &Catppuccin::frappe()}, {"light", &Catppuccin::latte()}};

// The piece has 36 characters; four make 144, and `left` trims them to 120. Nothing of this length
// fits beside the other parts of a row 420 wide.
const QString longProject = QStringLiteral("a-project-folder-whose-name-runs-on-").repeated(4).left(120);

// Takes fractions too: `daysAgo(1.0 / 1440)` lies 60 seconds back.
TimePoint daysAgo(double days) {
    return TimePoint(TimePoint::now().secondsSinceEpoch() - days * day);
}

// A row as wide as the popover, on the popover's background.
struct Host {
    // Adding the row to the layout makes this widget its parent, so rows created with `new` in the
    // tests are deleted together with their `Host`.
    QWidget widget;
    explicit Host(QWidget* row, const Catppuccin::Palette& palette) {
        setWidgetBackground(&widget, palette.bg);
        auto* column = new QVBoxLayout(&widget);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(row);
        // The stretch takes up the spare height, so the row keeps its own height instead of being
        // pulled to the full 80 pixels.
        column->addStretch();
        widget.resize(420, 80);
        // Shown at once, so that the layout has given the row and its parts their sizes before a
        // test takes the picture.
        widget.show();
    }
};

// What the picture of `host` shows of `part`: whether it is on show with some width, lies whole inside the
// row (nothing of it clipped), and has ink drawn in its place, on the row's fill.
struct Shown {
    bool visible = false;
    bool insideRow = false;
    bool inked = false;
};

// The picture has to be taken from `host` in its present state, because the positions are read
// from the live widgets and then looked up in the image.
Shown shown(const QImage& image, QWidget* host, QWidget* row, QWidget* part) {
    Shown result;
    // `isVisibleTo` also notices a hidden parent between the part and the host. The width is asked
    // as well, since a layout can squeeze a visible widget down to nothing.
    result.visible = part->isVisibleTo(host) && part->width() > 0;
    const QRect place(part->mapTo(host, QPoint(0, 0)), part->size());
    const QRect rowPlace(row->mapTo(host, QPoint(0, 0)), row->size());
    result.insideRow = rowPlace.contains(place);
    // The row's own fill (hover or none), read in its left padding beside the part.
    const QColor background = image.pixelColor(rowPlace.left() + 2, place.center().y());
    // Any ink will do here; whether the text is complete is for the callers to check.
    result.inked = inkBands(image, place, background) > 0;
    return result;
}

// Being inside the row and inked is not enough, because a cut label would pass both; `isElided`
// makes the difference. The label's text is added to each message, as one test calls this for
// several labels.
void expectWhole(const QImage& image, QWidget* host, QWidget* row, ElidedLabel* label) {
    const Shown seen = shown(image, host, row, label);
    EXPECT_TRUE(seen.visible) << label->text().toStdString();
    EXPECT_TRUE(seen.insideRow) << label->text().toStdString();
    EXPECT_TRUE(seen.inked) << label->text().toStdString();
    EXPECT_FALSE(label->isElided()) << label->text().toStdString();
}

// The same check for an address, which tells a cut by comparing the text it shows with its full
// text.
void expectWhole(const QImage& image, QWidget* host, QWidget* row, ShareAddressLabel* link) {
    const Shown seen = shown(image, host, row, link);
    EXPECT_TRUE(seen.visible);
    EXPECT_TRUE(seen.insideRow);
    EXPECT_TRUE(seen.inked);
    EXPECT_EQ(link->shownText(), link->text());
}

// The part that gives way: still on show, its line cut with "…".
void expectCut(const QImage& image, QWidget* host, QWidget* row, ElidedLabel* label) {
    const Shown seen = shown(image, host, row, label);
    EXPECT_TRUE(seen.visible);
    EXPECT_TRUE(seen.insideRow);
    EXPECT_TRUE(seen.inked);
    const QList<ElidedLabel::Line> lines = label->shownLines();
    // A fatal failure leaves only this helper, and the calling test goes on. It protects the
    // access to `lines[0]` below.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].text.endsWith(ellipsis)) << lines[0].text.toStdString();
}

// Says on which sides an item exists and how old its local copy is. The tests fill the local and
// remote halves from these flags, and `ageDays` goes through `daysAgo`.
struct RowCase {
    const char* name;
    bool local;
    bool remote;
    double ageDays;
};
// Local only and old enough for a clean-up warning; on both sides, with a share link.
const RowCase rowCases[] = {{"warned", true, false, 26}, {"linked", true, true, 1.0 / 1440}};

// The age, the warning or the link tell the user what to do, so the project name is the part that
// must shrink. Each row is checked in both palettes and for both cases.
TEST(MetaLine, SessionRowsLongProjectNameGivesWayToAgeWarningAndLink) {
    AppStateFixture fixture;
    ItemStates states;
    for (const Theme& theme : themes) {
        for (const RowCase& c : rowCases) {
            SCOPED_TRACE(std::string(theme.name) + " " + c.name);
            SessionItem item{QStringLiteral("claude:s1"), std::nullopt, std::nullopt};
            if (c.local) {
                LocalSession local;
                local.id = QStringLiteral("s1");
                local.provider = kClaudeProvider;
                // No such file exists and none is needed: the row is built from the values in the
                // item.
                local.path = QStringLiteral("/nonexistent/s1.jsonl");
                local.project = longProject;
                local.title = QStringLiteral("Fix the parser");
                local.modified = daysAgo(c.ageDays);
                // The item takes a copy, so the fields must be filled in before this line.
                item.local = local;
            }
            if (c.remote) {
                RemoteSession remote;
                remote.nanoid = QStringLiteral("n1");
                remote.sessionID = QStringLiteral("s1");
                remote.title = QStringLiteral("Fix the parser");
                remote.privacy = QStringLiteral("secret");
                remote.url = QStringLiteral("https://corvane.example/s/Xy7kQ2pL9m");
                // A date far in the future makes the copy on the service newer than the local one,
                // so the row has nothing left to push and shows its link.
                remote.updatedAt = QStringLiteral("2999-01-01 00:00:00");
                remote.projectLabel = longProject;
                item.remote = remote;
            }
            auto* row = new SessionRow(item, fixture.state(), states, *theme.palette);
            Host host(row, *theme.palette);
            const QImage image = renderShot(&host.widget, QStringLiteral("meta-session-%1-%2").arg(c.name, theme.name));
            expectCut(image, &host.widget, row, row->projectLabel());
            expectWhole(image, &host.widget, row, row->ageLabel());
            if (c.remote) {
                // The age comes from the local file, 1/1440 of a day or one minute old, and not
                // from the remote date in the year 2999.
                EXPECT_EQ(row->ageLabel()->text(), QStringLiteral("1m ago"));
                expectWhole(image, &host.widget, row, row->shareLink());
            } else {
                // At 26 days, with no copy on the service, the row asks for a push; this warning
                // takes the place that the link has in the other case.
                EXPECT_EQ(row->stateLabel()->text(), QStringLiteral("push soon"));
                expectWhole(image, &host.widget, row, row->stateLabel());
            }
        }
    }
}

// Here the title and the project are long at the same time, so two parts compete for room while
// the age, the warning and the link must still come out whole.
TEST(MetaLine, PlanRowsKeepAgeWarningAndLinkBesideALongProjectAndName) {
    AppStateFixture fixture;
    ItemStates states;
    // The file name is 123 characters long and serves as the plan's id on both sides.
    const QString name = longProject + QStringLiteral(".md");
    for (const Theme& theme : themes) {
        for (const RowCase& c : rowCases) {
            SCOPED_TRACE(std::string(theme.name) + " " + c.name);
            PlanItem item{name, std::nullopt, std::nullopt};
            if (c.local) {
                LocalPlan local;
                local.id = name;
                local.path = QStringLiteral("/nonexistent/") + name;
                local.name = longProject;
                local.project = longProject;
                local.modified = daysAgo(c.ageDays);
                item.local = local;
            }
            if (c.remote) {
                RemotePlan remote;
                remote.nanoid = QStringLiteral("p1");
                remote.name = name;
                remote.title = longProject;
                remote.privacy = QStringLiteral("secret");
                remote.url = QStringLiteral("https://corvane.example/s/Pq4zR8tV1w");
                remote.updatedAt = QStringLiteral("2999-01-01 00:00:00");
                remote.projectLabel = longProject;
                item.remote = remote;
            }
            auto* row = new PlanRow(item, fixture.state(), states, *theme.palette);
            Host host(row, *theme.palette);
            const QImage image = renderShot(&host.widget, QStringLiteral("meta-plan-%1-%2").arg(c.name, theme.name));
            // For plans the cut is checked on the title, which holds the long text in both cases.
            expectCut(image, &host.widget, row, row->titleLabel());
            expectWhole(image, &host.widget, row, row->ageLabel());
            if (c.remote) {
                expectWhole(image, &host.widget, row, row->addressLabel());
            } else {
                EXPECT_EQ(row->warningLabel()->text(), QStringLiteral("push soon"));
                expectWhole(image, &host.widget, row, row->warningLabel());
            }
        }
    }
}

// A project's address is the part that yields here; its counts and privacy must stay complete,
// since a shortened number would be misleading.
TEST(MetaLine, ProjectRowKeepsCountsAndPrivacyBesideALongAddress) {
    AppStateFixture fixture;
    for (const Theme& theme : themes) {
        SCOPED_TRACE(theme.name);
        RemoteProject project;
        project.nanoid = QStringLiteral("p1");
        project.label = longProject;
        project.privacy = QStringLiteral("public");
        project.sessions = 12;
        project.plans = 3;
        // The address ends in the same 120 characters as the label, so it cannot fit beside the
        // counts.
        project.url = QStringLiteral("https://corvane.example/p/") + longProject;
        auto* row = new ProjectRow(project, fixture.state(), *theme.palette);
        Host host(row, *theme.palette);
        const QImage image = renderShot(&host.widget, QStringLiteral("meta-project-%1").arg(theme.name));
        expectWhole(image, &host.widget, row, row->countsLabel());
        expectWhole(image, &host.widget, row, row->privacyLabel());
        // The address is meant to be cut, so `expectWhole` does not apply. Its visibility, place
        // and ink are checked together, and the ellipsis separately below.
        const Shown link = shown(image, &host.widget, row, row->addressLabel());
        EXPECT_TRUE(link.visible && link.insideRow && link.inked);
        EXPECT_TRUE(row->addressLabel()->shownText().endsWith(ellipsis))
            << row->addressLabel()->shownText().toStdString();
    }
}

// Sets the order in which a skill row gives up room: first the address, then the name, while the
// file count and the description stay whole.
TEST(MetaLine, PushedSkillsAddressGivesWayToItsNameAndDescription) {
    AppStateFixture fixture;
    ItemStates states;
    const QString description = QStringLiteral("Writes the weekly summary of what changed in every repository");
    struct Case {
        const char* name;
        QString skill;
        bool nameWhole;
    };
    // A name of 14 characters fits once the address has shrunk. One of 62 does not fit even then
    // and has to be cut itself.
    const Case cases[] = {
        {"short-name", QStringLiteral("weekly-summary"), true},
        {"long-name", QStringLiteral("weekly-summary-of-every-repository-with-its-changes-and-owners"), false},
    };
    for (const Theme& theme : themes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(theme.name) + " " + c.name);
            LocalSkill local;
            local.id = c.skill;
            local.name = c.skill;
            local.description = description;
            // Only the number of files matters to the count label, so two of the three entries are
            // left empty.
            local.files = {SkillLocalFile{QStringLiteral("SKILL.md"), {}, 100}, SkillLocalFile{}, SkillLocalFile{}};
            local.modified = daysAgo(1);
            // The row starts with the local side alone and is already laid out when the remote
            // side arrives. This way the test covers an existing row dividing its room anew, not
            // just a first layout.
            auto* row = new SkillRow(SkillItem{c.skill, local, std::nullopt}, fixture.state(), states, *theme.palette);
            Host host(row, *theme.palette);
            // The push lands: the service now holds a newer copy, at an address of its own.
            RemoteSkill remote;
            remote.nanoid = QStringLiteral("k1");
            remote.name = c.skill;
            remote.title = c.skill;
            remote.privacy = QStringLiteral("secret");
            remote.url = QStringLiteral("http://127.0.0.1:37501/k/") + c.skill + QStringLiteral("-Zx8vN3qR7t");
            remote.updatedAt = QStringLiteral("2999-01-01 00:00:00");
            row->setItem(SkillItem{c.skill, local, remote});
            const QImage image = renderShot(&host.widget, QStringLiteral("meta-skill-%1-%2").arg(c.name, theme.name));
            // With the newer copy on the service there is nothing to push. A button still on show
            // would take room from the parts measured below, so the test stops here if there is
            // one.
            ASSERT_FALSE(row->pushButton()->isVisibleTo(&host.widget));

            ShareAddressLabel* address = row->addressLabel();
            const Shown link = shown(image, &host.widget, row, address);
            EXPECT_TRUE(link.visible && link.insideRow && link.inked);
            EXPECT_TRUE(address->text().startsWith(QStringLiteral("http://127.0.0.1:37501/k/")));
            EXPECT_TRUE(address->shownText().endsWith(ellipsis)) << address->shownText().toStdString();
            // At least two characters must remain before the ellipsis; the address may shrink a
            // lot but not to a bare "…".
            EXPECT_GT(address->shownText().size(), 2);

            expectWhole(image, &host.widget, row, row->fileCountLabel());
            // The description's 40 characters fit the row once the address has given up its room.
            expectWhole(image, &host.widget, row, row->descriptionLabel());
            if (c.nameWhole) {
                expectWhole(image, &host.widget, row, row->titleLabel());
            } else {
                // A name too long for any room: it is cut, but keeps more than half the row.
                expectCut(image, &host.widget, row, row->titleLabel());
                // In a row 420 wide the name must keep more than 210 pixels, so the address and
                // the other parts cannot push it into a corner.
                EXPECT_GT(row->titleLabel()->width(), row->width() / 2);
            }
        }
    }
}

} // namespace
} // namespace pellix
