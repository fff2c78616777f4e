#include <QSignalSpy>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "settings/ConfigService.h"
#include "support/EventLoop.h"
#include "support/TempHome.h"
#include "support/views/Palettes.h"
#include "support/views/Rendering.h"
#include "theme/Palette.h"
#include "views/kit/ActionButton.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/FieldLineEdit.h"
#include "views/kit/TwoStepConfirm.h"
#include "views/settings/RedactionSettingsSection.h"
#include "views/settings/ResetButton.h"
#include "views/settings/RuleEditor.h"
#include "views/settings/RuleRow.h"
#include "views/settings/SettingsText.h"
#include "views/settings/SymbolTapButton.h"

namespace pellix {
namespace {

using namespace std::chrono_literals;
using test::tap;

const Catppuccin::Palette& theme() {
    return Catppuccin::frappe();
}

struct NamedPattern {
    QString name;
    QString pattern;
    bool operator==(const NamedPattern&) const = default;
};

QList<NamedPattern> namesAndPatterns(const QList<RedactRule>& rules) {
    QList<NamedPattern> out;
    for (const RedactRule& rule : rules) {
        out << NamedPattern{rule.name, rule.pattern};
    }
    return out;
}

// Memory and file hold the same rules.
void expectOnDisk(const ConfigService& config) {
    EXPECT_EQ(namesAndPatterns(test::readBack()->redactRules()), namesAndPatterns(config.redactRules()));
}

// Types into an editor and taps Save; true when the pattern check ran to its end (or Save ignored the tap).
bool typeAndSave(RuleEditor* editor, const QString& name, const QString& pattern) {
    editor->nameField()->setText(name);
    editor->patternField()->setText(pattern);
    QSignalSpy checked(editor, &RuleEditor::checkFinished);
    tap(editor->saveButton());
    return !editor->isChecking() || test::spinUntil([&] { return checked.count() > 0; }, 10s);
}

class RedactionSection : public ::testing::Test {
protected:
    void SetUp() override {
        home.write(QStringLiteral(".qx/config.toml"),
                   "[global]\nprivacy = \"private\"\n\n[[redact]]\nname = \"first\"\npattern = \"one\"\n\n"
                   "[[redact]]\nname = \"second\"\npattern = \"two\"\n");
        config = std::make_unique<ConfigService>();
        section = std::make_unique<RedactionSettingsSection>(*config, theme());
    }

    RedactRule ruleAt(int index) const { return config->redactRules().at(index); }

    test::TempHome home;
    std::unique_ptr<ConfigService> config;
    std::unique_ptr<RedactionSettingsSection> section;
};

TEST_F(RedactionSection, NewRulesAreCheckedBeforeTheyAreSaved) {
    struct Case {
        QString name;
        QString pattern;
        std::optional<NamedPattern> saved; // none: refused, the editor stays open
        bool message;                      // a refusal shows a message and a red outline
    };
    const Case cases[] = {
        {QStringLiteral("AWS key"), QStringLiteral("AKIA[0-9A-Z]{16}"),
         NamedPattern{QStringLiteral("AWS key"), QStringLiteral("AKIA[0-9A-Z]{16}")}, false},
        {QStringLiteral(" \tpadded\u00a0"), QStringLiteral("\ttok_[a-z]+  "),
         NamedPattern{QStringLiteral("padded"), QStringLiteral("tok_[a-z]+")}, false},
        {QStringLiteral("   "), QStringLiteral("x+"), NamedPattern{QString(), QStringLiteral("x+")}, false},
        {QStringLiteral("two\nlines \"q\" \\"), QStringLiteral("a\nb\\\"c"),
         NamedPattern{QStringLiteral("two\nlines \"q\" \\"), QStringLiteral("a\nb\\\"c")}, false},
        {QStringLiteral("ctl\u0001\u007f\r"), QStringLiteral("x\u0002y\ty"),
         NamedPattern{QStringLiteral("ctl\u0001\u007f\r"), QStringLiteral("x\u0002y\ty")}, false},
        {QStringLiteral("everything"), QStringLiteral("a*"), std::nullopt, true},
        {QStringLiteral("edges"), QStringLiteral("\\b"), std::nullopt, true},
        {QStringLiteral("runaway"), QStringLiteral("(a+)+$"), std::nullopt, true},
        {QStringLiteral("broken"), QStringLiteral("(unclosed"), std::nullopt, true},
        {QStringLiteral("blank"), QStringLiteral(" \t "), std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern.toStdString());
        tap(section->addButton());
        RuleEditor* editor = section->newRuleEditor();
        ASSERT_NE(editor, nullptr);
        const QList<NamedPattern> before = namesAndPatterns(config->redactRules());
        ASSERT_TRUE(typeAndSave(editor, c.name, c.pattern));
        if (c.saved) {
            QList<NamedPattern> expected = before;
            expected << *c.saved;
            EXPECT_EQ(namesAndPatterns(config->redactRules()), expected);
            EXPECT_EQ(section->newRuleEditor(), nullptr);
            expectOnDisk(*config);
            continue;
        }
        EXPECT_EQ(namesAndPatterns(config->redactRules()), before);
        ASSERT_EQ(section->newRuleEditor(), editor);
        EXPECT_EQ(editor->validationError().has_value(), c.message);
        EXPECT_EQ(editor->patternField()->outlineColor(), c.message ? theme().red : theme().border);
        tap(editor->cancelButton());
        EXPECT_EQ(section->newRuleEditor(), nullptr);
    }
    EXPECT_FALSE(section->errorText()->error());
}

TEST_F(RedactionSection, TypingShowsTheCompilerMessageAtOnce) {
    tap(section->addButton());
    RuleEditor* editor = section->newRuleEditor();
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    editor->patternField()->setText(QStringLiteral("(ab"));
    ASSERT_TRUE(editor->validationError());
    EXPECT_TRUE(editor->errorLabel()->isVisibleTo(editor));
    EXPECT_EQ(editor->errorLabel()->text(),
              QStringLiteral("Invalid pattern: opening parenthesis without a closing one."));
    EXPECT_EQ(editor->patternField()->outlineColor(), theme().red);
    editor->patternField()->setText(QStringLiteral("(ab)"));
    EXPECT_FALSE(editor->validationError());
    EXPECT_EQ(editor->patternField()->outlineColor(), theme().border);
    EXPECT_TRUE(editor->saveButton()->isEnabled());
}

// How near the closest pixel of `area` comes to `color`: the largest difference of one channel.
int nearest(const QImage& image, const QRect& area, const QColor& color) {
    int best = 255;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            best =
                std::min(best, std::max({std::abs(pixel.red() - color.red()), std::abs(pixel.green() - color.green()),
                                         std::abs(pixel.blue() - color.blue())}));
        }
    }
    return best;
}

TEST(RuleEditorSave, DisabledAndDimmedWhileThePatternCannotBeSaved) {
    struct Case {
        const char* pattern;
        bool savable;
    };
    const Case cases[] = {{"(unclosed", false}, {"tok_[a-z]+", true}, {"[z-a]", false}, {" \t", false}};
    for (const test::NamedPalette& named : test::bothPalettes) {
        const Catppuccin::Palette& palette = *named.palette;
        QColor dimmed = palette.green;
        dimmed.setAlphaF(0.4f);
        const QColor dimmedOnCard = QColor::fromRgbF(0.4f * palette.green.redF() + 0.6f * palette.bgSurface.redF(),
                                                     0.4f * palette.green.greenF() + 0.6f * palette.bgSurface.greenF(),
                                                     0.4f * palette.green.blueF() + 0.6f * palette.bgSurface.blueF());
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(named.name) + " " + c.pattern);
            int saved = 0;
            RuleEditor editor(
                QStringLiteral("name"), QString(), [&](QString, QString) { ++saved; }, {}, palette);
            editor.resize(400, editor.sizeHint().height());
            editor.patternField()->setText(QString::fromLatin1(c.pattern));
            ActionButton* save = editor.saveButton();
            EXPECT_EQ(save->isEnabled(), c.savable);
            EXPECT_EQ(save->effectiveColor(), c.savable ? palette.green : dimmed);

            const QImage image = test::renderShot(&editor, QStringLiteral("rule-editor-save-") + named.name);
            const QRect drawn(save->mapTo(&editor, QPoint(0, 0)), save->size());
            if (c.savable) {
                EXPECT_LE(nearest(image, drawn, palette.green), 16);
            } else {
                EXPECT_GT(nearest(image, drawn, palette.green), 40) << "no pixel of the enabled colour";
                EXPECT_LE(nearest(image, drawn, dimmedOnCard), 16);
            }
            tap(save);
            EXPECT_EQ(editor.isChecking(), c.savable) << "a tap on a disabled Save starts nothing";
            if (c.savable) {
                QSignalSpy checked(&editor, &RuleEditor::checkFinished);
                ASSERT_TRUE(test::spinUntil([&] { return checked.count() > 0; }, 10s));
                EXPECT_EQ(saved, 1);
            }
        }
    }
}

TEST_F(RedactionSection, EditDeleteAndResetKeepFileAndListInStep) {
    const QString firstId = ruleAt(0).id;
    const QString secondId = ruleAt(1).id;

    // A rule's editor opens in its row's place and saves it where it was.
    tap(section->row(firstId)->editButton());
    RuleEditor* editor = section->editor(firstId);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("first"));
    EXPECT_EQ(editor->patternField()->text(), QStringLiteral("one"));
    ASSERT_TRUE(typeAndSave(editor, QStringLiteral("first\nchanged"), QStringLiteral("uno|one")));
    EXPECT_EQ(namesAndPatterns(config->redactRules()),
              (QList<NamedPattern>{{QStringLiteral("first\nchanged"), QStringLiteral("uno|one")},
                                   {QStringLiteral("second"), QStringLiteral("two")}}));
    EXPECT_FALSE(section->editingRuleID());
    expectOnDisk(*config);
    // The untouched row was kept, not rebuilt.
    RuleRow* second = section->row(secondId);
    ASSERT_NE(second, nullptr);

    // A hostile edit is refused and changes nothing.
    tap(section->row(ruleAt(0).id)->editButton());
    ASSERT_TRUE(typeAndSave(section->editor(ruleAt(0).id), QStringLiteral("x"), QStringLiteral("(x+x+)+y")));
    EXPECT_EQ(ruleAt(0).pattern, QStringLiteral("uno|one"));
    ASSERT_NE(section->editor(ruleAt(0).id), nullptr);
    tap(section->editor(ruleAt(0).id)->cancelButton());

    // Delete takes a second tap on "Delete?"; the first alone deletes nothing.
    tap(second->deleteButton());
    EXPECT_TRUE(second->deleteConfirm().isArmed());
    EXPECT_EQ(config->redactRules().size(), 2);
    tap(second->confirmDeleteButton());
    EXPECT_EQ(namesAndPatterns(config->redactRules()),
              (QList<NamedPattern>{{QStringLiteral("first\nchanged"), QStringLiteral("uno|one")}}));
    expectOnDisk(*config);

    // Reset replaces every rule, the user's included, and closes an open editor.
    tap(section->addButton());
    section->resetButton()->click();
    EXPECT_EQ(section->resetButton()->label(), QStringLiteral("Reset to defaults?"));
    EXPECT_EQ(section->resetButton()->color(), theme().yellow);
    section->resetButton()->click();
    EXPECT_EQ(config->redactRules(), ConfigService::defaultRules());
    EXPECT_EQ(section->newRuleEditor(), nullptr);
    EXPECT_EQ(section->resetButton()->label(), QStringLiteral("Reset to Defaults"));
    expectOnDisk(*config);
}

TEST_F(RedactionSection, ArmedControlsDisarmWhenTheirWindowEnds) {
    RuleRow* row = section->row(ruleAt(0).id);
    row->deleteConfirm().setWindow(20ms);
    section->resetButton()->confirm().setWindow(20ms);
    tap(row->deleteButton());
    section->resetButton()->click();
    EXPECT_TRUE(row->deleteConfirm().isArmed());
    EXPECT_TRUE(test::spinUntil(
        [&] { return !row->deleteConfirm().isArmed() && !section->resetButton()->confirm().isArmed(); }));
    EXPECT_EQ(section->resetButton()->label(), QStringLiteral("Reset to Defaults"));
    EXPECT_EQ(config->redactRules().size(), 2);
}

TEST_F(RedactionSection, OneEditorAtATime) {
    tap(section->addButton());
    section->newRuleEditor()->nameField()->setText(QStringLiteral("dropped"));
    tap(section->row(ruleAt(1).id)->editButton());
    EXPECT_EQ(section->newRuleEditor(), nullptr);
    ASSERT_NE(section->editor(ruleAt(1).id), nullptr);
    tap(section->addButton());
    EXPECT_EQ(section->editor(ruleAt(1).id), nullptr);
    EXPECT_NE(section->row(ruleAt(1).id), nullptr);
    ASSERT_NE(section->newRuleEditor(), nullptr);
    EXPECT_EQ(section->newRuleEditor()->nameField()->text(), QString());
    // Deleting a rule leaves an open editor open.
    RuleRow* first = section->row(ruleAt(0).id);
    tap(first->deleteButton());
    tap(first->confirmDeleteButton());
    EXPECT_NE(section->newRuleEditor(), nullptr);
}

TEST_F(RedactionSection, EmptyListShowsNoResetUntilAnEditorOpens) {
    home.write(QStringLiteral(".qx/config.toml"), "redact = []\n[global]\nprivacy = \"private\"\n");
    ConfigService empty;
    RedactionSettingsSection bare(empty, theme());
    EXPECT_FALSE(bare.resetButton()->isVisibleTo(&bare));
    tap(bare.addButton());
    EXPECT_TRUE(bare.resetButton()->isVisibleTo(&bare));
}

TEST_F(RedactionSection, RowsShowNamePatternAndUnnamed) {
    home.write(QStringLiteral(".qx/config.toml"),
               "[[redact]]\nname = \"\"\npattern = \"(\"\n\n[[redact]]\nname = \"a\\nb\"\npattern = \"p\"\n");
    ConfigService odd;
    RedactionSettingsSection rows(odd, theme());
    RuleRow* unnamed = rows.row(odd.redactRules().at(0).id);
    EXPECT_EQ(rows.rows(), (QList<RuleRow*>{unnamed, rows.row(odd.redactRules().at(1).id)}));
    EXPECT_EQ(unnamed->nameLabel()->text(), QStringLiteral("unnamed"));
    EXPECT_EQ(test::textColor(unnamed->nameLabel()), theme().textDim);
    EXPECT_EQ(unnamed->patternLabel()->text(), QStringLiteral("("));
    EXPECT_EQ(rows.row(odd.redactRules().at(1).id)->nameLabel()->text(), QStringLiteral("a b"));
    // A stored pattern that does not compile shows no message until it is changed or saved.
    tap(unnamed->editButton());
    EXPECT_FALSE(rows.editor(odd.redactRules().at(0).id)->validationError());
}

TEST_F(RedactionSection, FailedWriteShowsUntilTheNextWriteSucceeds) {
    test::breakSettingsFile(home);
    RuleRow* row = section->row(ruleAt(0).id);
    tap(row->deleteButton());
    tap(row->confirmDeleteButton());
    ASSERT_TRUE(section->errorText()->error());
    EXPECT_EQ(config->redactRules().size(), 1); // in memory, and in use, all the same

    // Opening and cancelling an editor leaves the message; a successful write clears it.
    tap(section->addButton());
    tap(section->newRuleEditor()->cancelButton());
    EXPECT_TRUE(section->errorText()->error());
    home.write(QStringLiteral(".qx/config.toml"), "[global]\nprivacy = \"private\"\n");
    tap(section->addButton());
    ASSERT_TRUE(typeAndSave(section->newRuleEditor(), QStringLiteral("n"), QStringLiteral("p+")));
    EXPECT_FALSE(section->errorText()->error());
    expectOnDisk(*config);
}

// Without a settings file the built-in rules apply, so they are what the section lists, and a rule added
// joins them in the file instead of replacing them.
TEST(RedactionSectionWithoutFile, ListsTheBuiltInRulesAndAddsToThem) {
    test::TempHome home;
    home.mkdir(QStringLiteral(".qx"));
    ConfigService config;
    RedactionSettingsSection section(config, theme());
    const auto shown = [&] {
        QList<NamedPattern> out;
        for (const RuleRow* row : section.rows()) {
            out << NamedPattern{row->nameLabel()->text(), row->patternLabel()->text()};
        }
        return out;
    };
    const QList<NamedPattern> builtIn = namesAndPatterns(ConfigService::defaultRules());
    EXPECT_EQ(shown(), builtIn);

    tap(section.addButton());
    ASSERT_TRUE(typeAndSave(section.newRuleEditor(), QStringLiteral("mine"), QStringLiteral("x+")));
    EXPECT_EQ(shown(), builtIn + QList<NamedPattern>({{QStringLiteral("mine"), QStringLiteral("x+")}}));
    EXPECT_EQ(namesAndPatterns(test::readBack()->redactRules()), shown());
}

} // namespace
} // namespace pellix
