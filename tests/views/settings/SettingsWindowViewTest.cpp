#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QScrollBar>
#include <algorithm>
#include <gtest/gtest.h>

#include "records/Account.h"
#include "settings/ConfigService.h"
#include "support/gui/AppStateFixture.h"
#include "theme/Palette.h"
#include "viewmodel/AppState.h"
#include "views/kit/ActionButton.h"
#include "views/kit/FieldLineEdit.h"
#include "views/settings/DefaultsSettingsSection.h"
#include "views/settings/NotificationsSettingsSection.h"
#include "views/settings/ProvidersSettingsSection.h"
#include "views/settings/RedactionSettingsSection.h"
#include "views/settings/RuleEditor.h"
#include "views/settings/SectionHeader.h"
#include "views/settings/SettingsSections.h"
#include "views/settings/SettingsWindowView.h"

namespace pellix {
namespace {

using test::AppStateFixture;

// The index of the first section of type `Section` in `sections`, -1 when there is none.
template <typename Section>
qsizetype indexOf(const QList<QWidget*>& sections) {
    for (qsizetype i = 0; i < sections.size(); ++i) {
        if (qobject_cast<Section*>(sections[i])) {
            return i;
        }
    }
    return -1;
}

TEST(SettingsWindowView, ColumnHoldsTheSectionsInOrderWithDividersAndFooter) {
    AppStateFixture fixture;
    SettingsWindowView view(fixture.state(), Catppuccin::frappe());
    EXPECT_EQ(view.size(), QSize(480, 520));
    const QList<QWidget*> sections = view.sections();
    const qsizetype defaults = indexOf<DefaultsSettingsSection>(sections);
    ASSERT_GE(defaults, 0);
    EXPECT_EQ(indexOf<ProvidersSettingsSection>(sections), defaults + 1);
    EXPECT_EQ(indexOf<NotificationsSettingsSection>(sections), defaults + 2);
    EXPECT_EQ(indexOf<RedactionSettingsSection>(sections), defaults + 3);
    EXPECT_EQ(view.dividers().size(), sections.size() - 1);
}

TEST(SettingsWindowView, AccountSectionsComeAndGoWithTheAccount) {
    const std::vector<SettingsSection>& table = settingsSections();
    const auto always = qsizetype(std::count_if(table.begin(), table.end(),
                                                [](const SettingsSection& section) { return !section.needsAccount; }));
    AppStateFixture fixture;
    AppState& state = fixture.state();
    SettingsWindowView view(state, Catppuccin::frappe());
    const QList<QWidget*> without = view.sections();
    ASSERT_EQ(without.size(), always);

    state.setAccount(Account{});
    const QList<QWidget*> with = view.sections();
    EXPECT_EQ(with.size(), qsizetype(table.size()));
    EXPECT_EQ(view.dividers().size(), with.size() - 1);
    for (QWidget* section : without) {
        EXPECT_TRUE(with.contains(section)); // kept, not rebuilt
    }
    // Set again (a new username, say) the column stays as it is.
    state.setAccount(Account{});
    EXPECT_EQ(view.sections(), with);

    state.setAccount(std::nullopt);
    EXPECT_EQ(view.sections(), without);
    EXPECT_EQ(view.dividers().size(), without.size() - 1);
}

TEST(SettingsWindowView, FooterNamesTheBuildsVersion) {
    AppStateFixture fixture;
    // The test program, like a plain build without a desktop entry, tells the application object nothing.
    for (const QString& told : {QString(), QStringLiteral("7.7.7")}) {
        QCoreApplication::setApplicationVersion(told);
        SettingsWindowView view(fixture.state(), Catppuccin::frappe());
        EXPECT_EQ(view.footer()->text(), QStringLiteral("corvane.pellix v" PELLIX_PROJECT_VERSION));
        EXPECT_EQ(view.footer()->palette().color(QPalette::WindowText), Catppuccin::frappe().textDim);
    }
    QCoreApplication::setApplicationVersion(QString());
}

TEST(SettingsWindowView, BackgroundFollowsThePaletteOfTheSections) {
    AppStateFixture fixture;
    for (const Catppuccin::Palette* palette : {&Catppuccin::frappe(), &Catppuccin::latte()}) {
        SettingsWindowView view(fixture.state(), *palette);
        const QImage shot = view.grab().toImage();
        // The margins of the column, top left and bottom right (below the footer).
        EXPECT_EQ(shot.pixelColor(4, 4), palette->bg);
        EXPECT_EQ(shot.pixelColor(240, 515), palette->bg);
        auto* header = view.section<DefaultsSettingsSection>()->findChild<SectionHeader*>();
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->palette().color(QPalette::WindowText), palette->textMuted);
        EXPECT_EQ(header->text(), QStringLiteral("DEFAULTS"));
        EXPECT_EQ(header->title(), QStringLiteral("Defaults"));
    }
}

TEST(SettingsWindowView, TallContentScrollsWithTheFooterLast) {
    AppStateFixture fixture;
    SettingsWindowView view(fixture.state(), Catppuccin::frappe());
    view.show();
    QCoreApplication::processEvents();
    QScrollBar* bar = view.scrollArea()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_TRUE(bar->isVisible());
    QWidget* content = view.scrollArea()->widget();
    const QWidget* last = view.sections().last();
    EXPECT_GT(view.footer()->mapTo(content, QPoint()).y(), last->mapTo(content, QPoint(0, last->height())).y());
}

// Renders the window in both palettes into $PELLIX_SHOTS_DIR, when set, for a look by eye.
TEST(SettingsWindowView, RendersBothPalettes) {
    const QString folder = qEnvironmentVariable("PELLIX_SHOTS_DIR");
    if (folder.isEmpty()) {
        GTEST_SKIP() << "PELLIX_SHOTS_DIR not set";
    }
    AppStateFixture fixture;
    fixture.state().config().resetRedactRules();
    QDir().mkpath(folder);
    const std::pair<const Catppuccin::Palette*, QString> palettes[] = {{&Catppuccin::frappe(), QStringLiteral("dark")},
                                                                       {&Catppuccin::latte(), QStringLiteral("light")}};
    for (const auto& [palette, name] : palettes) {
        SettingsWindowView view(fixture.state(), *palette);
        view.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(view.grab().save(folder + QStringLiteral("/settings-%1.png").arg(name)));
        auto* redaction = view.section<RedactionSettingsSection>();
        view.scrollArea()->verticalScrollBar()->setValue(redaction->y() - 40);
        EXPECT_TRUE(view.grab().save(folder + QStringLiteral("/settings-%1-rules.png").arg(name)));
        view.scrollArea()->verticalScrollBar()->setValue(view.scrollArea()->verticalScrollBar()->maximum());
        EXPECT_TRUE(view.grab().save(folder + QStringLiteral("/settings-%1-end.png").arg(name)));
        redaction->addButton()->click();
        redaction->newRuleEditor()->nameField()->setText(QStringLiteral("Internal hosts"));
        redaction->newRuleEditor()->patternField()->setText(QStringLiteral("corp-(\\w+"));
        QCoreApplication::processEvents();
        view.scrollArea()->verticalScrollBar()->setValue(redaction->y() - 40);
        EXPECT_TRUE(view.grab().save(folder + QStringLiteral("/settings-%1-editor.png").arg(name)));
    }
}

} // namespace
} // namespace pellix
