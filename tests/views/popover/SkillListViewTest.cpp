/*
 * Tests the skills tab from discovery on disk and records on a fake service through to rows,
 * preview panels, pushes and the rendered popover. SkillFixture sets the order most tests follow:
 * write skills and service records first, then load, which refreshes the remote side, scans the
 * folders and only then builds the view. Clicking a row expands its panel, which reads SKILL.md in
 * the background, so checks wait until reading has ended. Other tests cover links and fifos in
 * place of SKILL.md, pushes that fail, and how a row shares its width.
 */
#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "discovery/SkillDiscovery.h"
#include "support/gui/AppStateFixture.h"
#include "support/views/Palettes.h"
#include "support/views/Rendering.h"
#include "theme/Palette.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/HoverStrip.h"
#include "views/kit/ItemStates.h"
#include "views/kit/KeyedRowList.h"
#include "views/kit/UrlOpener.h"
#include "views/popover/ItemControlsView.h"
#include "views/popover/MenuBarPopover.h"
#include "views/popover/PopoverMainColumn.h"
#include "views/popover/ShareAddressLabel.h"
#include "views/popover/SharedComponents.h"
#include "views/popover/SkillListView.h"
#include "views/popover/SkillPreviewPanel.h"
#include "views/popover/SkillRow.h"

namespace pellix {
namespace {

using test::AppStateFixture;
using test::FakeService;

// ASSERT_NE returns from this helper only. A null widget fails the test and skips the click, but
// the calling test carries on with its next statement.
void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// A file that cannot be opened gives the same empty result as an empty one, so tests that depend
// on a sample assert that it is not empty.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Fewer lines than asked for are returned as they are. With a count of 2, "a\nb\nc" becomes
// "a\nb", without a trailing newline.
QString firstLines(const QByteArray& bytes, int count) {
    return QString::fromUtf8(bytes).split(QLatin1Char('\n')).mid(0, count).join(QLatin1Char('\n'));
}

TEST(SkillPreviewTest, SizesInUnitsOf1024) {
    // The unit is picked before rounding, so 1048575 bytes is still counted in KB and rounds up to
    // 1024 KB. Halves go to the even neighbour: 1536 is 1.5 and gives 2, and 2560 is 2.5 and also
    // gives 2. MB keeps one decimal, so 5767168 / 1048576 gives 5.5. Negative sizes stay in bytes.
    const std::pair<qint64, const char*> cases[] = {
        {-5, "-5 B"},   {0, "0 B"},           {1023, "1023 B"},    {1024, "1 KB"},      {1536, "2 KB"},
        {2560, "2 KB"}, {1048575, "1024 KB"}, {1048576, "1.0 MB"}, {5767168, "5.5 MB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(SkillPreviewPanel::formatSize(bytes), QString::fromLatin1(text)) << bytes;
    }
}

// Skills in the temporary home's ~/.claude/skills and on the fake service, shown in the tab.
struct SkillFixture {
    // Declared before the view so that it is destroyed after it; the view is built on this
    // fixture's state.
    AppStateFixture fixture;
    std::unique_ptr<SkillListView> view;

    AppState& state() { return fixture.state(); }
    // Returns the skill's folder. The extra files are numbered with two digits, f00, f01 and so
    // on, and together with SKILL.md they make extraFiles + 1 files in all.
    QString writeSkill(const QString& name, const QByteArray& skillMD, int extraFiles = 0) {
        const QString folder = QStringLiteral(".claude/skills/") + name;
        fixture.home().write(folder + QStringLiteral("/SKILL.md"), skillMD);
        for (int i = 0; i < extraFiles; ++i) {
            fixture.home().write(folder + QStringLiteral("/ref/f%1.txt").arg(i, 2, 10, QLatin1Char('0')), "x");
        }
        return fixture.home().file(folder);
    }
    // Skills and service records have to be in place before this call, because the view is built
    // from what the refresh and the scan found. If either of them fails, the assertion returns
    // early and the view stays null.
    void load() {
        ASSERT_TRUE(fixture.finish(state().sync().refreshRemote()));
        ASSERT_TRUE(test::scanAndWait(state().skillDiscovery()));
        view = std::make_unique<SkillListView>(state(), Catppuccin::frappe());
        view->resize(420, 460);
        view->show();
    }
    SkillRow* row(const QString& id) { return view->row(id); }
    // The id must have a row, and that row must be collapsed, because a click on an open row
    // closes it again. The panel exists right after the click, but its head is filled in only once
    // reading is over.
    SkillPreviewPanel* expand(const QString& id) {
        click(row(id)->line());
        SkillPreviewPanel* panel = row(id)->previewPanel();
        EXPECT_TRUE(test::spinUntil([&] { return !panel->isReading(); }));
        return panel;
    }
};

TEST(SkillListViewTest, SampleSkillsPreviewTheirHeadAndFiles) {
    SkillFixture f;
    for (const QString& name : {QStringLiteral("claude-api"), QStringLiteral("internal-comms")}) {
        f.writeSkill(name,
                     readAll(test::samplesDir() + QStringLiteral("/skills/") + name + QStringLiteral("/SKILL.md")),
                     name == QStringLiteral("claude-api") ? 9 : 0);
    }
    f.load();
    for (const QString& name : {QStringLiteral("claude-api"), QStringLiteral("internal-comms")}) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray bytes =
            readAll(test::samplesDir() + QStringLiteral("/skills/") + name + QStringLiteral("/SKILL.md"));
        ASSERT_FALSE(bytes.isEmpty());
        SkillPreviewPanel* panel = f.expand(name);
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(panel->headLabel()->isVisibleTo(panel));
        // The head is the first ten lines of the file exactly as stored, front matter included.
        EXPECT_EQ(panel->headLabel()->text(), firstLines(bytes, 10));
        EXPECT_EQ(panel->controls(), nullptr) << "local only: no controls";
    }
    // Ten files (SKILL.md and nine more): eight lines and the rest summed up.
    f.state().setExpandedItemID(QStringLiteral("claude-api"));
    SkillPreviewPanel* api = f.row(QStringLiteral("claude-api"))->previewPanel();
    EXPECT_EQ(api->fileLines().size(), SkillPreviewPanel::shownFiles);
    ASSERT_NE(api->moreLine(), nullptr);
    EXPECT_EQ(api->moreLine()->text(), QStringLiteral("... and 2 more"));

    // The row: file count, and the description cut to 40 characters.
    SkillRow* comms = f.row(QStringLiteral("internal-comms"));
    EXPECT_EQ(comms->fileCountLabel()->text(), QStringLiteral("1 files"));
    EXPECT_EQ(comms->descriptionLabel()->text(), QStringLiteral("A set of resources to help me write all "));
    // The limit counts plain characters and trims nothing, so the space after "all" is the
    // fortieth and stays.
    EXPECT_EQ(comms->descriptionLabel()->text().size(), 40);
    // A skill that exists only on this machine offers a first push, not an update.
    EXPECT_TRUE(comms->pushButton()->isVisibleTo(comms));
    EXPECT_FALSE(comms->pushButton()->isUpdate());
}

TEST(SkillListViewTest, ASkillMdThatIsALinkOrAFifoShowsNothingAndDoesNotBlock) {
    test::TempHome home;
    const QString outside = home.write(QStringLiteral("secret.txt"), "not part of the skill\n");
    struct Case {
        const char* name;
        std::function<void(const QString& skillMD)> make;
    };
    // Each case puts something different at the SKILL.md path: a link to a readable file outside
    // the folder, a fifo with no writer, or nothing at all. Opening the fifo for a plain read
    // would wait for a writer that never comes.
    const Case cases[] = {
        {"link", [&](const QString& skillMD) { ASSERT_TRUE(QFile::link(outside, skillMD)); }},
        {"fifo", [](const QString& skillMD) { ASSERT_EQ(::mkfifo(QFile::encodeName(skillMD).constData(), 0600), 0); }},
        {"missing", [](const QString&) {}},
    };
    AppStateFixture fixture;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = home.mkdir(QStringLiteral("skills/") + QString::fromLatin1(c.name));
        // Built by hand instead of through discovery, so the panel is told of a regular SKILL.md
        // of 10 bytes while the disk holds something else. The panel therefore has to check the
        // path itself when it reads.
        LocalSkill local;
        local.id = local.name = QString::fromLatin1(c.name);
        local.path = folder;
        local.skillMDPath = folder + QStringLiteral("/SKILL.md");
        local.files = {SkillLocalFile{QStringLiteral("SKILL.md"), local.skillMDPath, 10}};
        c.make(local.skillMDPath);
        SkillPreviewPanel panel(SkillItem{local.id, local, std::nullopt}, fixture.state(), Catppuccin::frappe());
        ASSERT_TRUE(test::spinUntil([&] { return !panel.isReading(); }));
        // The panel is never shown here, so plain isVisible would be false in any case;
        // isVisibleTo still tells whether the label was hidden on purpose.
        EXPECT_FALSE(panel.headLabel()->isVisibleTo(&panel));
        EXPECT_EQ(panel.headLabel()->text(), QString());
        EXPECT_EQ(panel.fileLines().size(), 1) << "the file list comes from discovery, not from the disk";
    }
}

TEST(SkillListViewTest, ServiceSkillsShowTheirAddressAndControls) {
    SkillFixture f;
    // Set before load, since the refresh in there is what fetches the record.
    f.fixture.service().setSkills(nlohmann::json::array({FakeService::skillRecord(
        "k1", "remote-skill", {{"file_count", 3}, {"total_size", 2048}, {"description", "Does things"}})}));
    f.load();
    SkillRow* row = f.row(QStringLiteral("remote-skill"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->addressLabel()->text(), QStringLiteral("corvane.pellix/k/k1"));
    // With no local copy there is nothing to push and there are no local files to count, so the
    // title is muted and both the button and the file count are hidden.
    EXPECT_EQ(row->titleLabel()->color(), Catppuccin::frappe().textMuted);
    EXPECT_FALSE(row->pushButton()->isVisibleTo(row));
    EXPECT_FALSE(row->fileCountLabel()->isVisibleTo(row));

    // While the recorder exists it collects the addresses that would be opened, so the click can
    // be checked without a browser.
    UrlOpener::Recorder browser;
    click(row->addressLabel());
    EXPECT_EQ(browser.opened(), QList<QUrl>{QUrl(QStringLiteral("https://corvane.pellix/k/k1"))});
    // The address handles its own click; if the row took it as well, the preview would open along
    // with the page.
    EXPECT_FALSE(row->isExpanded());

    SkillPreviewPanel* panel = f.expand(QStringLiteral("remote-skill"));
    ASSERT_NE(panel->summaryLine(), nullptr);
    // Built from the record's own numbers: file_count 3, and total_size 2048, which formats as 2
    // KB.
    EXPECT_EQ(panel->summaryLine()->text(), QStringLiteral("3 files, 2 KB"));
    EXPECT_EQ(panel->descriptionLabel()->text(), QStringLiteral("Does things"));
    EXPECT_NE(panel->controls(), nullptr);
    // A second click on the line closes the row and leaves the state with no expanded id.
    click(row->line());
    EXPECT_FALSE(f.state().expandedItemID());
}

TEST(SkillListViewTest, APushTheServiceRefusesShowsInTheBanner) {
    SkillFixture f;
    f.writeSkill(QStringLiteral("mine"), "---\ndescription: mine\n---\nbody\n");
    f.load();
    ASSERT_NE(f.row(QStringLiteral("mine")), nullptr);
    // The scripted refusal answers one request. The second push below gets the fake service's
    // normal reply and succeeds.
    f.fixture.service().script("POST", "/api/v1/skills", test::FakeReply::error(400, "skill too large"));
    click(f.row(QStringLiteral("mine"))->pushButton());
    ASSERT_TRUE(test::spinUntil([&] { return f.state().error().has_value(); }, std::chrono::milliseconds(10000)));
    EXPECT_TRUE(f.state().error()->contains(QStringLiteral("skill too large"))) << f.state().error()->toStdString();
    // The banner's error and the end of the pushing flag are separate events, so the flag gets its
    // own wait after the error has appeared.
    ASSERT_TRUE(test::spinUntil([&] { return !f.view->states()->isPushing(QStringLiteral("mine")); }));
    EXPECT_TRUE(f.row(QStringLiteral("mine"))->pushButton()->isVisibleTo(f.row(QStringLiteral("mine"))));

    // Taken this time: no new error, and the row turns synced.
    f.state().setError(std::nullopt);
    click(f.row(QStringLiteral("mine"))->pushButton());
    // The row is looked up again on each pass, so the check also holds if the list replaced the
    // widget after the push.
    ASSERT_TRUE(test::spinUntil([&] { return f.row(QStringLiteral("mine"))->item().remote.has_value(); }));
    EXPECT_FALSE(f.state().error());
}

// Links below a skill's folder are never followed: discovery lists a skill whose SKILL.md is a link without
// reading it, the preview shows no head, and the push sends nothing and says why in the banner.
TEST(SkillListViewTest, ALinkedSkillMdIsListedButNeverReadAndItsPushSaysWhy) {
    SkillFixture f;
    const QString outside =
        f.fixture.home().write(QStringLiteral("elsewhere/notes.md"), "---\ndescription: from outside\n---\nprivate\n");
    // writeSkill creates the folder along with a regular SKILL.md. That file is removed next,
    // because QFile::link does not replace an existing one.
    const QString folder = f.writeSkill(QStringLiteral("linked"), "replaced below");
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/SKILL.md")));
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/SKILL.md")));
    // A regular file beside the link shows that discovery leaves out just the link and still lists
    // the rest of the folder.
    f.fixture.home().write(QStringLiteral(".claude/skills/linked/run.sh"), "echo\n");
    f.load();

    SkillRow* row = f.row(QStringLiteral("linked"));
    ASSERT_NE(row, nullptr);
    // The link's target does have a description, so an empty label shows that its front matter was
    // not read.
    EXPECT_EQ(row->descriptionLabel()->text(), QString());
    const LocalSkill& local = *row->item().local;
    ASSERT_EQ(local.files.size(), 1u);
    EXPECT_EQ(local.files[0].path, QStringLiteral("run.sh"));

    SkillPreviewPanel* panel = f.expand(QStringLiteral("linked"));
    EXPECT_EQ(panel->headLabel()->text(), QString());
    EXPECT_EQ(panel->fileLines().size(), 1);

    click(row->pushButton());
    ASSERT_TRUE(test::spinUntil([&] { return f.state().error().has_value(); }, std::chrono::milliseconds(10000)));
    EXPECT_TRUE(f.state().error()->startsWith(QStringLiteral("Push failed: SKILL.md is a symbolic link")))
        << f.state().error()->toStdString();
    // No request was sent at all, so the refusal comes from this side before any upload.
    EXPECT_EQ(f.fixture.service().count("POST", "/api/v1/skills"), 0u);
    ASSERT_TRUE(test::spinUntil([&] { return !f.view->states()->isPushing(QStringLiteral("linked")); }));
    EXPECT_TRUE(row->pushButton()->isVisibleTo(row));
}

// Pushed skills in the popover's Skills tab, among enough others that the list scrolls: the service address
// gives up its room before the description is cut.
TEST(SkillListViewTest, APushedSkillsDescriptionThatFitsBesideNoAddressShowsWhole) {
    // Exactly at the row's limit of 40 characters, so nothing may be cut from it. The
    // internal-comms description is longer and is expected to show its first 40 characters.
    const QString forty = QStringLiteral("Exactly forty characters of description!");
    const QByteArray internalComms = readAll(test::samplesDir() + QStringLiteral("/skills/internal-comms/SKILL.md"));
    ASSERT_FALSE(internalComms.isEmpty());
    const struct {
        QString name;
        QByteArray skillMD;
        QString shown;
    } pushed[] = {
        {QStringLiteral("forty"), "---\ndescription: " + forty.toUtf8() + "\n---\nbody\n", forty},
        {QStringLiteral("internal-comms"), internalComms, QStringLiteral("A set of resources to help me write all ")},
    };
    for (const test::NamedPalette& theme : test::bothPalettes) {
        SCOPED_TRACE(theme.name);
        // A new fixture for each palette, so no skills, records or selected tab carry over from
        // the previous round.
        SkillFixture f;
        // Older than the pushed ones, so these come below them in the list.
        for (int i = 0; i < 16; ++i) {
            f.writeSkill(QStringLiteral("other-%1").arg(i), "---\ndescription: another\n---\n");
        }
        nlohmann::json records = nlohmann::json::array();
        for (const auto& skill : pushed) {
            f.writeSkill(skill.name, skill.skillMD);
            const std::string name = skill.name.toStdString();
            // The record carries the local skill's name, so the two meet in one row. Its update
            // time lies far in the future, which keeps the local copy from counting as newer; the
            // needsPush assertion below depends on that. The long url gives the address label
            // enough text to compete with the description for room.
            records.push_back(FakeService::skillRecord(
                name, name,
                {{"url", "http://127.0.0.1:37501/k/" + name + "-Zx8vN3qR7t"}, {"updated_at", "2999-01-01 00:00:00"}}));
        }
        f.fixture.service().setSkills(records);
        ASSERT_TRUE(f.fixture.finish(f.state().sync().refreshRemote()));
        ASSERT_TRUE(test::scanAndWait(f.state().skillDiscovery()));
        f.state().setSelectedTab(AppState::Tab::skills);
        MenuBarPopover popover(f.state(), *theme.palette);
        popover.show();
        auto* list = qobject_cast<SkillListView*>(popover.mainColumn()->list());
        ASSERT_NE(list, nullptr);
        // Positions and widths are read from here on, so pending layout work has to finish first.
        test::settleLayouts();
        // The scroll bar takes width away from the rows, and the narrower row is the case under
        // test. Without it the texts could fit for the wrong reason.
        ASSERT_TRUE(list->list()->verticalScrollBar()->isVisible());

        for (const auto& skill : pushed) {
            SCOPED_TRACE(skill.name.toStdString());
            SkillRow* row = list->row(skill.name);
            ASSERT_NE(row, nullptr);
            ASSERT_FALSE(row->item().needsPush());
            const QImage image = test::renderShot(
                &popover, QStringLiteral("skills-pushed-%1-%2").arg(skill.name, QLatin1String(theme.name)));
            ElidedLabel* description = row->descriptionLabel();
            EXPECT_EQ(description->text(), skill.shown);
            // text() is what the label was given, while shownLines() is what it really displays at
            // its width, so this is the check that catches an elided description. value(0) gives
            // an empty line, not a crash, if there are none.
            EXPECT_EQ(description->shownLines().value(0).text, skill.shown);
            // Mapped to the popover's coordinates, because the image is a picture of the popover
            // as a whole.
            const QRect place(description->mapTo(&popover, QPoint(0, 0)), description->size());
            EXPECT_TRUE(image.rect().contains(place));
            // At least one band of pixels has to differ from the background there, which shows
            // that the text was painted and not merely laid out.
            EXPECT_GT(test::inkBands(image, place, theme.palette->bg), 0);
            // The address keeps what the description leaves, beside it.
            ShareAddressLabel* address = row->addressLabel();
            ASSERT_TRUE(address->isVisibleTo(row));
            // The address has to start at or after the description's right edge, so the two do not
            // run over each other.
            EXPECT_GE(address->mapTo(&popover, QPoint(0, 0)).x(), place.right());
        }
    }
}

TEST(SkillListViewTest, EmptyListSaysSo) {
    SkillFixture f;
    f.load();
    // The cast gives null for any other face, so a list still showing its loading state would fail
    // at the assertion below.
    auto* empty = qobject_cast<EmptyStateView*>(f.view->list()->face());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->message(), QStringLiteral("No skills found"));
}

} // namespace
} // namespace pellix
