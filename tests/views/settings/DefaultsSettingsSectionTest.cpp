/*
 * Checks that the chips of the defaults section, the live ConfigService and the settings file keep
 * to the same values. The tests make a temporary home first, then the config, then the section
 * over it, since the later ones work on the earlier ones. A tap goes from the chip through the
 * config to the file, and a change or failure comes back as a selected chip, a hint or an error
 * text. The hints tie the rows together: a privacy or expiry row with an empty value shows the
 * global value in brackets, so a tap on a global row can change the hint of another.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "SettingsTestSupport.h"
#include "settings/ConfigService.h"
#include "support/TempHome.h"
#include "theme/Palette.h"
#include "views/settings/DefaultsSettingsSection.h"
#include "views/settings/OptionButton.h"
#include "views/settings/OptionPicker.h"
#include "views/settings/SettingsText.h"

namespace pellix {
namespace {

using Row = DefaultsSettingsSection::Row;
using test::tap;

const Catppuccin::Palette& theme() {
    return Catppuccin::frappe();
}

// Gives the config's value for a row, so that table-driven tests can name rows only. The switch
// has no default, which lets a compiler warn when a Row is added without a case here; the empty
// return covers values outside the enum.
QString stored(const ConfigService& config, Row row) {
    switch (row) {
    case Row::globalPrivacy:
        return config.globalPrivacy();
    case Row::globalExpires:
        return config.globalExpires();
    case Row::sessionPrivacy:
        return config.sessionPrivacy();
    case Row::sessionExpires:
        return config.sessionExpires();
    case Row::planPrivacy:
        return config.planPrivacy();
    case Row::planExpires:
        return config.planExpires();
    }
    return {};
}

// The selected chips' values of a picker.
QStringList selectedValues(OptionPicker* picker, const QStringList& values) {
    QStringList selected;
    for (const QString& value : values) {
        // A value that has no chip is passed over like one that is not selected. An empty result
        // therefore does not prove that the chips exist.
        if (picker->chip(value) && picker->chip(value)->isSelected()) {
            selected << value;
        }
    }
    return selected;
}

TEST(DefaultsSettingsSection, ChipsSetTheValueAndWriteTheirKey) {
    struct Case {
        Row row;
        QString value; // the chip's value; the empty text is "never" globally and "global" per kind
        QString sessionHint;
        QString planHint;
    };
    // The cases build on each other, because config and section live through the whole loop, so
    // their order matters. For example, the first makes both hints "(public)", the second gives
    // sessions a value of their own and empties their hint, and the last clears that value and
    // brings "(public)" back.
    const Case cases[] = {
        {Row::globalPrivacy, QStringLiteral("public"), QStringLiteral("(public)"), QStringLiteral("(public)")},
        {Row::sessionPrivacy, QStringLiteral("private"), QString(), QStringLiteral("(public)")},
        {Row::globalExpires, QStringLiteral("7d"), QString(), QStringLiteral("(public)")},
        {Row::sessionExpires, QStringLiteral("24h"), QString(), QStringLiteral("(public)")},
        {Row::planExpires, QStringLiteral("30d"), QString(), QStringLiteral("(public)")},
        {Row::planPrivacy, QStringLiteral("secret"), QString(), QString()},
        {Row::planPrivacy, QString(), QString(), QStringLiteral("(public)")},
        {Row::globalExpires, QString(), QString(), QStringLiteral("(public)")},
        {Row::sessionPrivacy, QString(), QStringLiteral("(public)"), QStringLiteral("(public)")},
    };
    test::TempHome home;
    ConfigService config;
    config.scaffoldIfMissing();
    DefaultsSettingsSection section(config, theme());
    for (const Case& c : cases) {
        OptionPicker* picker = section.picker(c.row);
        // A missing chip has to end the test here, as the next line uses the pointer.
        ASSERT_NE(picker->chip(c.value), nullptr) << c.value.toStdString();
        tap(picker->chip(c.value));
        EXPECT_EQ(stored(config, c.row), c.value);
        // The live config could hold the value without having written it, so the value is also
        // read from a second config made from the file.
        EXPECT_EQ(stored(*test::readBack(), c.row), c.value) << "file: " << c.value.toStdString();
        EXPECT_TRUE(picker->chip(c.value)->isSelected());
        EXPECT_FALSE(section.errorText()->error());
        // Both hints are checked after taps on unrelated rows too, so an expiry change that
        // disturbs a privacy hint is caught.
        EXPECT_EQ(section.picker(Row::sessionPrivacy)->hintText(), c.sessionHint) << c.value.toStdString();
        EXPECT_EQ(section.picker(Row::planPrivacy)->hintText(), c.planHint) << c.value.toStdString();
    }
}

TEST(DefaultsSettingsSection, HintsAndChipColours) {
    test::TempHome home;
    // The file is written before the config is built, so these values come from loading. "Private"
    // and "1h" are values that a user can type but no chip offers.
    home.write(QStringLiteral(".qx/config.toml"),
               "[global]\nprivacy = \"secret\"\nexpires = \"\"\n[session]\nprivacy = \"\"\nexpires = \"\"\n"
               "[plan]\nprivacy = \"Private\"\nexpires = \"1h\"\n");
    ConfigService config;
    DefaultsSettingsSection section(config, theme());

    // Deferring rows name the global value, "never" for no expiry.
    EXPECT_EQ(section.picker(Row::sessionPrivacy)->hintText(), QStringLiteral("(secret)"));
    EXPECT_EQ(section.picker(Row::sessionExpires)->hintText(), QStringLiteral("(never)"));
    // The expected list holds one empty text, which is not the same as an empty list: the chip for
    // the empty value is selected.
    EXPECT_EQ(selectedValues(section.picker(Row::sessionExpires), {QString(), "24h", "7d", "30d"}), QStringList{""});
    // Values of another case or unknown durations select nothing and are not deferring.
    EXPECT_TRUE(selectedValues(section.picker(Row::planPrivacy), {QString(), "private", "secret", "public"}).isEmpty());
    EXPECT_TRUE(selectedValues(section.picker(Row::planExpires), {QString(), "24h", "7d", "30d"}).isEmpty());
    EXPECT_EQ(section.picker(Row::planPrivacy)->hintText(), QString());
    EXPECT_EQ(section.picker(Row::planExpires)->hintText(), QString());

    struct Colour {
        Row row;
        QString value;
        QColor color;
    };
    // The three privacy values have a colour of their own. The empty value and the durations share
    // blue.
    const Colour colours[] = {
        {Row::globalPrivacy, QStringLiteral("private"), theme().red},
        {Row::globalPrivacy, QStringLiteral("secret"), theme().yellow},
        {Row::globalPrivacy, QStringLiteral("public"), theme().green},
        {Row::sessionPrivacy, QString(), theme().blue},
        {Row::globalExpires, QString(), theme().blue},
        {Row::planExpires, QStringLiteral("24h"), theme().blue},
    };
    for (const Colour& c : colours) {
        // This is the colour a chip would have when selected, so it can be asked of chips that are
        // not, such as "private" while the file says "secret".
        EXPECT_EQ(section.picker(c.row)->chip(c.value)->selectedColor(), c.color) << c.value.toStdString();
    }
    OptionButton* selected = section.picker(Row::globalPrivacy)->chip(QStringLiteral("secret"));
    OptionButton* other = section.picker(Row::globalPrivacy)->chip(QStringLiteral("public"));
    // On screen only the selected chip takes its own colour; the other one in the same picker
    // stays muted.
    EXPECT_EQ(selected->labelColor(), theme().yellow);
    EXPECT_EQ(other->labelColor(), theme().textMuted);
}

TEST(DefaultsSettingsSection, FailedWriteShowsAndKeepsTheChoice) {
    test::TempHome home;
    ConfigService config;
    config.scaffoldIfMissing();
    DefaultsSettingsSection section(config, theme());
    // The file is broken only after config and section are set up, so the first thing to fail is
    // the write caused by the tap.
    test::breakSettingsFile(home);

    OptionPicker* picker = section.picker(Row::planPrivacy);
    tap(picker->chip(QStringLiteral("public")));
    ASSERT_TRUE(section.errorText()->error());
    // The choice is not rolled back when the write fails: the config and the chip keep the new
    // value for this run, and the error tells that the file does not have it.
    EXPECT_EQ(config.planPrivacy(), QStringLiteral("public"));
    EXPECT_TRUE(picker->chip(QStringLiteral("public"))->isSelected());

    // Tapping the chip already selected writes nothing and leaves the error in place.
    tap(picker->chip(QStringLiteral("public")));
    EXPECT_TRUE(section.errorText()->error());

    // The next change clears it before it writes.
    home.write(QStringLiteral(".qx/config.toml"), "[plan]\nprivacy = \"public\"\n");
    // A readable file is back in place, so this write can succeed. "secret" differs from the
    // current value, which is needed because a tap on the selected chip would not write.
    tap(picker->chip(QStringLiteral("secret")));
    EXPECT_FALSE(section.errorText()->error());
    EXPECT_EQ(test::readBack()->planPrivacy(), QStringLiteral("secret"));
}

// A text where the [global] table belongs leaves the editor no line to write: the user is told, as for any
// other write that fails, and the file stays as it was.
TEST(DefaultsSettingsSection, AGlobalThatIsNotATableIsReported) {
    test::TempHome home;
    // This is valid TOML, but the name "global" is taken by a text, so there can be no [global]
    // table beside it.
    const QByteArray bytes = "global = \"x\"\n";
    const QString path = home.write(QStringLiteral(".qx/config.toml"), bytes);
    // Whatever loading this file prints is captured and dropped, to keep it out of the test
    // output.
    testing::internal::CaptureStdout();
    ConfigService config;
    testing::internal::GetCapturedStdout();
    DefaultsSettingsSection section(config, theme());
    // isVisible() is true only when the parents are shown as well, so the section has to be shown
    // for the check below.
    section.show();

    tap(section.picker(Row::globalPrivacy)->chip(QStringLiteral("public")));
    EXPECT_TRUE(section.errorText()->isVisible());
    EXPECT_TRUE(section.errorText()->text().contains(QStringLiteral("\"privacy\" of [global]")))
        << section.errorText()->text().toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The comparison is byte for byte, so even a harmless-looking rewrite of the file would fail.
    EXPECT_EQ(file.readAll(), bytes);
}

TEST(DefaultsSettingsSection, FollowsChangesMadeElsewhere) {
    test::TempHome home;
    // Only the directory exists, so the config starts without a settings file.
    home.mkdir(QStringLiteral(".qx"));
    ConfigService config;
    DefaultsSettingsSection section(config, theme());
    // The change goes to the config directly, after the section was built. The event loop is not
    // run before the checks, so the section has to follow within this call.
    config.setGlobalPrivacy(QStringLiteral("private"));
    EXPECT_TRUE(section.picker(Row::globalPrivacy)->chip(QStringLiteral("private"))->isSelected());
    EXPECT_EQ(section.picker(Row::planPrivacy)->hintText(), QStringLiteral("(private)"));
}

} // namespace
} // namespace pellix
