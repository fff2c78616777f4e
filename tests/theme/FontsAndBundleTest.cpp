/*
 * Checks font registration, the search for the resource folder and the choice of colour scheme.
 * The search takes its candidate folders as an argument, so two tests steer it with paths of their
 * own, while a third looks beside the test program and passes only if the build has put the font
 * files there. The font and path calls rely on an application object that exists before the tests
 * run.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QTemporaryDir>
#include <cstdlib>

#include "theme/ThemeModifier.h"
#include "theme/Typography.h"
#include "theme/resource_bundle_accessor.h"

namespace pellix {
namespace {

TEST(TypographyTest, RegistersRegularAndBoldOncePerProcess) {
    // Registering must be idempotent: if each call added both fonts again, eight calls would leave
    // sixteen ids instead of two.
    for (int i = 0; i < 8; ++i) {
        Typography::registerFonts();
    }
    const QList<int> ids = Typography::registeredFontIds();
    ASSERT_EQ(ids.size(), 2);
    for (int id : ids) {
        // Both ids must report the same single family, so that Bold is a style of it and not a
        // family of its own. Qt gives an empty list for an id that is not valid, which fails here
        // too.
        EXPECT_EQ(QFontDatabase::applicationFontFamilies(id), QStringList{Typography::family});
    }
    EXPECT_TRUE(QFontDatabase::families().contains(Typography::family));
    EXPECT_TRUE(QFontDatabase::isSmoothlyScalable(Typography::family, QStringLiteral("Bold")));
}

TEST(ResourceBundleTest, FindsTheFirstCandidateHoldingTheFolder) {
    QTemporaryDir root;
    const QString empty = root.filePath("empty");
    const QString withFile = root.filePath("file");
    const QString first = root.filePath("first");
    const QString second = root.filePath("second");
    for (const QString& folder : {empty, withFile, first, second}) {
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    QFile plain(withFile + "/" + ResourceBundle::folderName); // a file of that name is no bundle
    // Opening for writing creates the file on disk; without it this candidate would be just
    // another empty folder.
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    ASSERT_TRUE(QDir().mkpath(first + "/" + ResourceBundle::folderName));
    ASSERT_TRUE(QDir().mkpath(second + "/" + ResourceBundle::folderName));

    // The first two candidates must be skipped without ending the search, and then list order
    // decides, since both remaining ones hold the folder.
    EXPECT_EQ(ResourceBundle::find({empty, withFile, first, second}), first + "/" + ResourceBundle::folderName);
    EXPECT_EQ(ResourceBundle::find({empty, withFile}), std::nullopt);
    EXPECT_EQ(ResourceBundle::find({}), std::nullopt);
}

TEST(ResourceBundleTest, TheBuildPlacesTheBundleBesideTheProgram) {
    const QString beside = QCoreApplication::applicationDirPath() + "/" + ResourceBundle::folderName;
    EXPECT_EQ(ResourceBundle::find({QCoreApplication::applicationDirPath()}), beside);
    EXPECT_TRUE(QFile::exists(beside + "/JetBrainsMono-Regular.ttf"));
    EXPECT_TRUE(QFile::exists(beside + "/JetBrainsMono-Bold.ttf"));
    EXPECT_TRUE(ResourceBundle::candidateFolders().contains(QCoreApplication::applicationDirPath()));
}

TEST(ResourceBundleDeathTest, AMissingBundleEndsTheProcessWithItsMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child process runs this body again and ends without unwinding, so it must create nothing: a program
    // file can hold no folder.
    const QString nowhere = QCoreApplication::applicationFilePath();
    // The pattern is matched against the child's stderr: other lines may come before the message,
    // but nothing may follow its line break.
    EXPECT_EXIT(ResourceBundle::findOrExit({nowhere}), ::testing::ExitedWithCode(EXIT_FAILURE),
                "(^|\n)unable to find bundle named CorvanePellix_CorvanePellix\n$");
}

TEST(ThemeModifierTest, ColorSchemeChoice) {
    struct Case {
        const char* name;
        std::optional<uint> portal;
        std::optional<QColor> window;
        ColorScheme expected;
    };
    const QColor light(0xef, 0xef, 0xef);
    const QColor dark(0x2a, 0x2a, 0x2a);
    // Portal values 1 and 2 decide alone, whatever the window colour. With 0, 7 or no portal value
    // the window colour decides, 0xefefef giving light and 0x2a2a2a dark; a missing or invalid
    // colour ends in dark.
    const Case cases[] = {
        {"portal prefers dark over a light palette", 1u, light, ColorScheme::dark},
        {"portal prefers light over a dark palette", 2u, dark, ColorScheme::light},
        {"no preference: the light palette decides", 0u, light, ColorScheme::light},
        {"unknown portal value: the dark palette decides", 7u, dark, ColorScheme::dark},
        {"no portal: light palette", std::nullopt, light, ColorScheme::light},
        {"nothing answers", std::nullopt, std::nullopt, ColorScheme::dark},
        {"invalid window colour", std::nullopt, QColor(), ColorScheme::dark},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ThemeModifier::chooseColorScheme(c.portal, c.window), c.expected);
    }
    EXPECT_EQ(ThemeModifier::palette(ColorScheme::dark), Catppuccin::frappe());
    EXPECT_EQ(ThemeModifier::palette(ColorScheme::light), Catppuccin::latte());
}

} // namespace
} // namespace pellix
