/*
 * Builds the settings window over an app state fixture and checks its column: which sections it
 * holds, how it scrolls, what the footer says and which colours are drawn. Changes go in through
 * the shared AppState, and the tests then read the live widgets or a rendered picture of them.
 * Places in a picture are computed by placeIn() from the current scroll offset, so the order is
 * scroll, render, then measure. Each test has its own fixture, but the application version is
 * process-wide and is put back by the test that changes it.
 */
#include <QCoreApplication>
#include <QImage>
#include <QScrollBar>
#include <algorithm>
#include <gtest/gtest.h>

#include "records/Account.h"
#include "settings/ConfigService.h"
#include "support/gui/AppStateFixture.h"
#include "support/views/Palettes.h"
#include "support/views/Rendering.h"
#include "theme/Palette.h"
#include "viewmodel/AppState.h"
#include "views/kit/ActionButton.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/FieldLineEdit.h"
#include "views/settings/DefaultsSettingsSection.h"
#include "views/settings/NotificationsSettingsSection.h"
#include "views/settings/ProvidersSettingsSection.h"
#include "views/settings/RedactionSettingsSection.h"
#include "views/settings/RuleEditor.h"
#include "views/settings/RuleRow.h"
#include "views/settings/SectionHeader.h"
#include "views/settings/SettingsSections.h"
#include "views/settings/SettingsWindowView.h"

namespace pellix {
namespace {

using test::AppStateFixture;

// The index of the first section of type `Section` in `sections`, -1 when there is none.
template <typename Section>
qsizetype indexOf(const QList<QWidget*>& sections) {
    // qobject_cast yields null for a widget of another class, so the first widget that is a
    // Section, or derives from it, wins.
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
    // A missing section must stop the test here: with -1 as the base, the check for the next
    // section would expect index 0 and could pass by accident.
    ASSERT_GE(defaults, 0);
    // Neighbours are checked relative to the defaults section, so sections placed before it do not
    // matter. If it is at 0, the others must be at 1, 2 and 3; an absent one gives -1 and fails.
    EXPECT_EQ(indexOf<ProvidersSettingsSection>(sections), defaults + 1);
    EXPECT_EQ(indexOf<NotificationsSettingsSection>(sections), defaults + 2);
    EXPECT_EQ(indexOf<RedactionSettingsSection>(sections), defaults + 3);
    EXPECT_EQ(view.dividers().size(), sections.size() - 1);
}

TEST(SettingsWindowView, AccountSectionsComeAndGoWithTheAccount) {
    const std::vector<SettingsSection>& table = settingsSections();
    // The expected count comes from the table itself, so a section added there needs no new number
    // here.
    const auto always = qsizetype(std::count_if(table.begin(), table.end(),
                                                [](const SettingsSection& section) { return !section.needsAccount; }));
    AppStateFixture fixture;
    AppState& state = fixture.state();
    SettingsWindowView view(state, Catppuccin::frappe());
    const QList<QWidget*> without = view.sections();
    ASSERT_EQ(without.size(), always);

    // A default-made account is enough, since what counts is whether there is an account, not what
    // it contains.
    state.setAccount(Account{});
    const QList<QWidget*> with = view.sections();
    EXPECT_EQ(with.size(), qsizetype(table.size()));
    EXPECT_EQ(view.dividers().size(), with.size() - 1);
    for (QWidget* section : without) {
        EXPECT_TRUE(with.contains(section)); // kept, not rebuilt
    }
    // Set again (a new username, say) the column stays as it is.
    state.setAccount(Account{});
    // The lists hold pointers, so equality means the same widgets in the same order; a column
    // rebuilt with equal-looking sections would fail.
    EXPECT_EQ(view.sections(), with);

    state.setAccount(std::nullopt);
    EXPECT_EQ(view.sections(), without);
    EXPECT_EQ(view.dividers().size(), without.size() - 1);
}

TEST(SettingsWindowView, FooterNamesTheBuildsVersion) {
    AppStateFixture fixture;
    // The test program, like a plain build without a desktop entry, tells the application object nothing.
    for (const QString& told : {QString(), QStringLiteral("7.7.7")}) {
        // Set before the view is built, so that a footer taking its text from the application
        // object would show 7.7.7, or no version at all, and fail.
        QCoreApplication::setApplicationVersion(told);
        SettingsWindowView view(fixture.state(), Catppuccin::frappe());
        // The macro has to expand to a string literal, because it is joined to the text before it
        // at compile time.
        EXPECT_EQ(view.footer()->text(), QStringLiteral("corvane.pellix v" PELLIX_PROJECT_VERSION));
        EXPECT_EQ(view.footer()->palette().color(QPalette::WindowText), Catppuccin::frappe().textDim);
    }
    // Later tests in the same process would otherwise still see 7.7.7.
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
        // text() is the upper-case form on the label, while title() keeps the mixed-case wording.
        EXPECT_EQ(header->text(), QStringLiteral("DEFAULTS"));
        EXPECT_EQ(header->title(), QStringLiteral("Defaults"));
    }
}

TEST(SettingsWindowView, TallContentScrollsWithTheFooterLast) {
    AppStateFixture fixture;
    SettingsWindowView view(fixture.state(), Catppuccin::frappe());
    view.show();
    // The scroll range depends on the laid-out height of the content, which is settled only once
    // the pending events have run.
    QCoreApplication::processEvents();
    QScrollBar* bar = view.scrollArea()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_TRUE(bar->isVisible());
    QWidget* content = view.scrollArea()->widget();
    const QWidget* last = view.sections().last();
    // Both points are mapped into the content widget, so the comparison of the footer's top with
    // the last section's bottom holds at any scroll offset.
    EXPECT_GT(view.footer()->mapTo(content, QPoint()).y(), last->mapTo(content, QPoint(0, last->height())).y());
    // The bar lies over the column's right margin: the sections are as wide as in a column that does not scroll.
    EXPECT_EQ(content->width(), view.width());
    EXPECT_GE(bar->mapTo(&view, QPoint()).x(), view.width() - 20);
    for (const QWidget* section : view.sections()) {
        // A margin of 20 pixels on both sides: 480 - 40 leaves 440 for a section.
        EXPECT_EQ(section->width(), view.width() - 40);
    }
}

// Where `widget` is drawn in `view`'s picture; the scroll area's offset included.
QRect placeIn(const SettingsWindowView& view, const QWidget* widget) {
    // `widget` must be a descendant of `view`, as mapTo() walks up the parents. The result is out
    // of date after the next scroll or layout, so it is asked for again each time.
    return QRect(widget->mapTo(&view, QPoint()), widget->size());
}

// The window as it shows in each palette: at the top, at the rules, at its end and with a rule being written
// whose pattern does not compile. With PELLIX_SHOT_DIR set, the pictures are also kept for a look by eye.
TEST(SettingsWindowView, EachPlaceOfTheColumnIsDrawnInThePalette) {
    AppStateFixture fixture;
    // Done before a view exists, because the loop needs at least one rule row to look at.
    fixture.state().config().resetRedactRules();
    for (const test::NamedPalette& named : test::bothPalettes) {
        const Catppuccin::Palette& palette = *named.palette;
        const QString name = QStringLiteral("settings-") + QLatin1String(named.name);
        SettingsWindowView view(fixture.state(), palette);
        view.show();
        QScrollBar* bar = view.scrollArea()->verticalScrollBar();
        const QRect window = view.rect();

        QImage shot = test::renderShot(&view, name);
        EXPECT_EQ(shot.size(), SettingsWindowView::contentSize) << named.name;
        EXPECT_EQ(shot.pixelColor(4, 4), palette.bg) << named.name;
        auto* header = view.sections().first()->findChild<SectionHeader*>();
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(test::inkBands(shot, placeIn(view, header), palette.bg), 1) << named.name << ": the first title";

        auto* redaction = view.section<RedactionSettingsSection>();
        ASSERT_FALSE(redaction->rows().isEmpty());
        // Leaves some 40 pixels of the column visible above the section. setValue() clamps to the
        // bar's range, hence the check below that the row is really inside the window.
        bar->setValue(redaction->y() - 40);
        shot = test::renderShot(&view, name + QStringLiteral("-rules"));
        const RuleRow* row = redaction->rows().first();
        EXPECT_TRUE(window.contains(placeIn(view, row))) << named.name;
        EXPECT_EQ(test::inkBands(shot, placeIn(view, row->nameLabel()), palette.bg), 1) << named.name;
        EXPECT_EQ(test::inkBands(shot, placeIn(view, row->patternLabel()), palette.bg), 1) << named.name;

        bar->setValue(bar->maximum());
        shot = test::renderShot(&view, name + QStringLiteral("-end"));
        const QRect footer = placeIn(view, view.footer());
        EXPECT_TRUE(window.contains(footer)) << named.name << ": the footer can be scrolled to";
        EXPECT_EQ(test::inkBands(shot, footer, palette.bg), 1) << named.name;
        // Four pixels below the footer there is background again, so nothing is drawn right under
        // it.
        EXPECT_EQ(shot.pixelColor(footer.center().x(), footer.bottom() + 4), palette.bg) << named.name;

        redaction->addButton()->click();
        RuleEditor* editor = redaction->newRuleEditor();
        ASSERT_NE(editor, nullptr);
        editor->nameField()->setText(QStringLiteral("Internal hosts"));
        // The group is opened but not closed, which makes the expression invalid. The rule is not
        // submitted, so the next palette starts from the same rules.
        editor->patternField()->setText(QStringLiteral("corp-(\\w+"));
        // Opening the editor and showing its error change the height of the column; the section's
        // y and the bar's range are read only after that.
        test::settleLayouts();
        bar->setValue(redaction->y() - 40);
        shot = test::renderShot(&view, name + QStringLiteral("-editor"));
        const QRect card = placeIn(view, editor);
        ASSERT_TRUE(window.contains(card)) << named.name;
        // Two pixels inside the card's upper edge, above its fields, where its own fill shows
        // instead of the window's.
        EXPECT_EQ(shot.pixelColor(card.center().x(), card.top() + 2), palette.bgSurface) << named.name;
        ASSERT_TRUE(editor->errorLabel()->isVisible()) << named.name;
        // Only a lower bound, since the message may take more than one line. The background passed
        // in is the card's, not the window's.
        EXPECT_GE(test::inkBands(shot, placeIn(view, editor->errorLabel()), palette.bgSurface), 1)
            << named.name << ": what is wrong with the pattern";
    }
}

} // namespace
} // namespace pellix
