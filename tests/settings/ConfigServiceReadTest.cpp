/*
 * Checks what the settings service holds after reading a config.toml: defaults, overrides,
 * fallbacks from session and plan to global, and the choice of redaction rules. Tests write a file
 * into their own temporary home before building the service, or rewrite it and call reload, then
 * compare getters, the snapshot and signal counts. A file that fails to parse or has a wrong type
 * is rejected as a whole: the earlier values stay, and configError is set until a reload succeeds
 * or finds no file.
 */
#include "settings/ConfigService.h"
#include "settings/SettingsDefaults.h"
#include "support/TempHome.h"

#include <QDir>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using namespace pellix;

namespace {

void writeConfig(const test::TempHome& home, const QByteArray& text) {
    home.write(QStringLiteral(".qx/config.toml"), text);
}

// Counts the announcements of one signal.
template <typename Signal>
std::shared_ptr<int> countSignal(ConfigService& config, Signal signal) {
    // The connection holds its own copy of the shared pointer, so the counter outlives this
    // function and stays valid whichever of caller and service goes first. Counting starts here:
    // announcements made before the connection are not included.
    auto count = std::make_shared<int>(0);
    QObject::connect(&config, signal, [count] { ++*count; });
    return count;
}

} // namespace

TEST(ConfigServiceRead, DefaultsWithoutSettingsFile) {
    test::TempHome home;
    ConfigService config;
    EXPECT_EQ(config.serverURL(), defaultServerURL());
    EXPECT_TRUE(config.serverURL().startsWith("https://"));
    EXPECT_EQ(config.globalPrivacy(), "secret");
    EXPECT_EQ(config.globalExpires(), "");
    EXPECT_EQ(config.sessionPrivacy(), "");
    EXPECT_EQ(config.planExpires(), "");
    EXPECT_EQ(config.effectiveSessionPrivacy(), "secret");
    EXPECT_EQ(config.effectivePlanPrivacy(), "secret");
    EXPECT_EQ(config.privateKeyPath(), home.path() + "/.qx/private.key");
    EXPECT_TRUE(config.syncAll());
    EXPECT_TRUE(config.syncProjects().isEmpty());
    EXPECT_TRUE(config.providerClaude());
    EXPECT_TRUE(config.providerCopilot());
    EXPECT_EQ(config.redactRules(), ConfigService::defaultRules());
    EXPECT_EQ(config.configError(), "");
    EXPECT_TRUE(config.isProviderEnabled("claude"));
    // This name has no setting of its own, unlike claude and copilot, and still counts as enabled.
    EXPECT_TRUE(config.isProviderEnabled("vscode"));
}

// Rules nobody chose are the built-in ones; only rules the user removed mean none. Pushes apply what the
// settings show.
TEST(ConfigServiceRead, RulesNeverWrittenAreTheBuiltInOnes) {
    const QList<RedactRule> mine{RedactRule("mine", "x+")};
    const struct {
        const char* name;
        std::function<void(const test::TempHome&, ConfigService&)> step;
        QList<RedactRule> rules; // names and patterns
    } cases[] = {
        {"no file", [](const test::TempHome&, ConfigService&) {}, ConfigService::defaultRules()},
        {"a file without rules",
         [](const test::TempHome& h, ConfigService& c) {
             writeConfig(h, "[global]\nserver = \"http://127.0.0.1:9\"\n");
             c.reload();
         },
         ConfigService::defaultRules()},
        {"a file whose rules were all removed",
         [](const test::TempHome& h, ConfigService& c) {
             // The redact key has to stand above the first header; below [global] it would be a
             // key of that table, and the file would count as one without rules.
             writeConfig(h, "redact = []\n[global]\nprivacy = \"public\"\n");
             c.reload();
         },
         {}},
        {"a rule added while there is no file (and no folder to write it to)",
         [](const test::TempHome&, ConfigService& c) {
             // The write fails, yet the rule joins the list in memory, so the expected list is the
             // built-in rules with this one at the end.
             EXPECT_THROW(c.addRedactRule("mine", "x+"), ConfigService::FileError);
         },
         ConfigService::defaultRules() + mine},
    };
    // Ids are left out of the comparison, since a rule added by the service need not share the id
    // of the one built here.
    const auto namesAndPatterns = [](const QList<RedactRule>& rules) {
        QStringList out;
        for (const RedactRule& rule : rules) {
            out << rule.name + "=" + rule.pattern;
        }
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        ConfigService config;
        c.step(home, config);
        EXPECT_EQ(namesAndPatterns(config.redactRules()), namesAndPatterns(c.rules));
        EXPECT_EQ(config.snapshot().redactRules, config.redactRules());
    }
}

// One file text with the check for it. The name becomes the end of the test's name, so it must be
// unique and free of spaces and punctuation. The text is a C string, so it cannot hold a NUL byte.
// The check gets the home path because the default key path and "~/" paths are resolved against
// it.
struct ReadCase {
    const char* name;
    const char* file;
    std::function<void(const ConfigService&, const QString& home)> check;
};

class ConfigServiceReadCases : public ::testing::TestWithParam<ReadCase> {};

// No listed file may record an error, whatever it leaves out or adds, so a check that sees
// defaults is looking at an accepted file and not at a rejected one.
TEST_P(ConfigServiceReadCases, Applies) {
    test::TempHome home;
    writeConfig(home, GetParam().file);
    ConfigService config;
    EXPECT_EQ(config.configError(), "");
    GetParam().check(config, home.path());
}

// Of the key paths, only a leading "~/" is replaced: "~/keys/id" becomes the home path plus
// "/keys/id", while "~" and "~other/id" come back as written. An empty path falls back to the
// default.
INSTANTIATE_TEST_SUITE_P(
    Files, ConfigServiceReadCases,
    ::testing::Values(
        ReadCase{"EveryTable",
                 "[global]\nserver = \"http://127.0.0.1:9\"\nprivacy = \"public\"\nexpires = \"7d\"\n"
                 "[auth]\nprivate_key = \"/keys/id\"\n"
                 "[session]\nprivacy = \"private\"\nexpires = \"24h\"\n"
                 "[plan]\nprivacy = \"secret\"\nexpires = \"30d\"\n"
                 "[sync]\nsync_all = false\nsync_projects = [\"a\", \"b c\"]\n"
                 "[providers]\nclaude = false\ncopilot = false\n"
                 "[[redact]]\nname = \"one\"\npattern = 'x+'\n[[redact]]\nname = \"two\"\npattern = \"y\\\\d\"\n",
                 [](const ConfigService& c, const QString&) {
                     // Every value differs from what a missing key would give; even the plan's
                     // "secret" stands out against the global "public" it would inherit.
                     EXPECT_EQ(c.serverURL(), "http://127.0.0.1:9");
                     EXPECT_EQ(c.globalPrivacy(), "public");
                     EXPECT_EQ(c.globalExpires(), "7d");
                     EXPECT_EQ(c.privateKeyPath(), "/keys/id");
                     EXPECT_EQ(c.effectiveSessionPrivacy(), "private");
                     EXPECT_EQ(c.effectiveSessionExpires(), "24h");
                     EXPECT_EQ(c.effectivePlanPrivacy(), "secret");
                     EXPECT_EQ(c.effectivePlanExpires(), "30d");
                     EXPECT_FALSE(c.syncAll());
                     EXPECT_EQ(c.syncProjects(), QStringList({"a", "b c"}));
                     EXPECT_FALSE(c.providerClaude());
                     EXPECT_FALSE(c.providerCopilot());
                     EXPECT_FALSE(c.isProviderEnabled("copilot"));
                     ASSERT_EQ(c.redactRules().size(), 2);
                     EXPECT_EQ(c.redactRules()[0].name, "one");
                     EXPECT_EQ(c.redactRules()[0].pattern, "x+");
                     // Two layers of escapes: the C++ literal puts y\\d into the file, and the
                     // TOML basic string turns that into y\d. The first rule uses single quotes,
                     // where TOML takes the characters as they are.
                     EXPECT_EQ(c.redactRules()[1].pattern, "y\\d");
                     EXPECT_NE(c.redactRules()[0].id, c.redactRules()[1].id);
                 }},
        ReadCase{"EmptyTextsOverlayOrNot",
                 "[global]\nserver = \"\"\nprivacy = \"\"\nexpires = \"\"\n[session]\nprivacy = \"\"\n",
                 [](const ConfigService& c, const QString&) {
                     // An empty server or global privacy counts as not set and yields the default,
                     // while an empty session privacy is kept and means inherit from global.
                     EXPECT_EQ(c.serverURL(), defaultServerURL());
                     EXPECT_EQ(c.globalPrivacy(), "secret");
                     EXPECT_EQ(c.globalExpires(), "");
                     EXPECT_EQ(c.sessionPrivacy(), "");
                     EXPECT_EQ(c.effectiveSessionPrivacy(), "secret");
                 }},
        ReadCase{"SessionFallsBackToGlobal",
                 "[global]\nprivacy = \"public\"\nexpires = \"7d\"\n[plan]\nexpires = \"1d\"\n",
                 [](const ConfigService& c, const QString&) {
                     // There is no [session] table, so both values come from [global]; the plan's
                     // own "1d" wins over the global "7d".
                     EXPECT_EQ(c.effectiveSessionPrivacy(), "public");
                     EXPECT_EQ(c.effectiveSessionExpires(), "7d");
                     EXPECT_EQ(c.effectivePlanExpires(), "1d");
                 }},
        ReadCase{"TildeSlashIsExpanded", "[auth]\nprivate_key = \"~/keys/id\"\n",
                 [](const ConfigService& c, const QString& home) { EXPECT_EQ(c.privateKeyPath(), home + "/keys/id"); }},
        ReadCase{"TildeAloneIsKept", "[auth]\nprivate_key = \"~\"\n",
                 [](const ConfigService& c, const QString&) { EXPECT_EQ(c.privateKeyPath(), "~"); }},
        ReadCase{"TildeUserIsKept", "[auth]\nprivate_key = \"~other/id\"\n",
                 [](const ConfigService& c, const QString&) { EXPECT_EQ(c.privateKeyPath(), "~other/id"); }},
        ReadCase{"EmptyKeyPathIsIgnored", "[auth]\nprivate_key = \"\"\n",
                 [](const ConfigService& c, const QString& home) {
                     EXPECT_EQ(c.privateKeyPath(), home + "/.qx/private.key");
                 }},
        ReadCase{"ForeignTablesAndKeysAreIgnored",
                 "[foo]\nbar = 1\n[auth]\npublic_key = \"~/.qx/public.key\"\n[global]\nextra = [1, 2]\n",
                 [](const ConfigService& c, const QString& home) {
                     // An unknown table, an unknown key in a known table and even an array as its
                     // value pass without an error and change nothing.
                     EXPECT_EQ(c.privateKeyPath(), home + "/.qx/private.key");
                     EXPECT_EQ(c.globalPrivacy(), "secret");
                 }},
        ReadCase{"RuleWithOnlyAName", "[[redact]]\nname = \"n\"\n",
                 [](const ConfigService& c, const QString&) {
                     ASSERT_EQ(c.redactRules().size(), 1);
                     EXPECT_EQ(c.redactRules()[0].name, "n");
                     EXPECT_EQ(c.redactRules()[0].pattern, "");
                 }},
        ReadCase{"EmptySyncProjects", "[sync]\nsync_projects = []\n",
                 [](const ConfigService& c, const QString&) { EXPECT_TRUE(c.syncProjects().isEmpty()); }},
        ReadCase{"CrLfLineEnds", "[sync]\r\nsync_all = false\r\n",
                 [](const ConfigService& c, const QString&) { EXPECT_FALSE(c.syncAll()); }}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(ConfigServiceRead, RedactArrayOrItsAbsenceChoosesTheRules) {
    test::TempHome home;
    writeConfig(home, "[[redact]]\nname = \"a\"\npattern = \"a\"\n");
    ConfigService config;
    ASSERT_EQ(config.redactRules().size(), 1);
    const QString firstId = config.redactRules()[0].id;

    // Without "redact" the file never chose its rules: the built-in ones apply, for pushes too.
    writeConfig(home, "[global]\nprivacy = \"public\"\n");
    config.reload();
    EXPECT_EQ(config.redactRules(), ConfigService::defaultRules());
    EXPECT_EQ(config.snapshot().redactRules, ConfigService::defaultRules());

    // Reading the same table again gives a new id.
    writeConfig(home, "[[redact]]\nname = \"a\"\npattern = \"a\"\n");
    config.reload();
    ASSERT_EQ(config.redactRules().size(), 1);
    EXPECT_NE(config.redactRules()[0].id, firstId);

    writeConfig(home, "redact = []\n");
    config.reload();
    EXPECT_TRUE(config.redactRules().isEmpty());
}

TEST(ConfigServiceRead, WrongTypeRejectsTheWholeFileAndIsRecorded) {
    test::TempHome home;
    writeConfig(home, "[[redact]]\nname = \"a\"\npattern = \"a\"\n");
    ConfigService config;
    ASSERT_EQ(config.redactRules().size(), 1);

    // The server line is valid and stands before the wrong value. If values were applied as they
    // are read, it would stick; the default URL checked below shows that nothing of the file is
    // taken.
    writeConfig(home, "[global]\nserver = \"http://127.0.0.1:1\"\n[sync]\nsync_all = \"yes\"\nredact = []\n");
    auto errorChanges = countSignal(config, &ConfigService::configErrorChanged);
    testing::internal::CaptureStdout();
    config.reload();
    const std::string printed = testing::internal::GetCapturedStdout();

    // rfind with position 0 tests for a prefix. The newline count then holds the report to a
    // single line, however long the parser's text is.
    EXPECT_EQ(printed.rfind("Failed to parse config.toml: ", 0), 0u) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
    EXPECT_EQ(config.serverURL(), defaultServerURL());
    EXPECT_EQ(config.redactRules().size(), 1);
    EXPECT_TRUE(config.configError().contains("sync_all")) << config.configError().toStdString();
    // One announcement for the error appearing; its disappearance after the repair below brings
    // the count to 2.
    EXPECT_EQ(*errorChanges, 1);
    const ConfigService::Snapshot snapshot = config.snapshot();
    EXPECT_EQ(snapshot.configError, config.configError());
    EXPECT_EQ(snapshot.redactRules.size(), 1);

    // Once the file reads again the error is gone.
    writeConfig(home, "[sync]\nsync_all = false\n");
    config.reload();
    EXPECT_EQ(config.configError(), "");
    EXPECT_EQ(config.snapshot().configError, "");
    EXPECT_FALSE(config.syncAll());
    EXPECT_EQ(*errorChanges, 2);
}

TEST(ConfigServiceRead, UnreadableFilesAreRecordedAndChangeNothing) {
    // Each case gives reading another reason to fail. In the cut character case the TOML is valid
    // up to 0xC3, the first byte of a two-byte UTF-8 character, inside a comment: no setting
    // depends on it, and the file is refused all the same.
    const struct {
        const char* name;
        std::function<void(const test::TempHome&)> make;
    } cases[] = {
        {"syntax error", [](const test::TempHome& h) { writeConfig(h, "[global\nprivacy = \"public\"\n"); }},
        {"wrong array element",
         [](const test::TempHome& h) { writeConfig(h, "[sync]\nsync_projects = [\"a\", 1]\n"); }},
        {"redact not tables", [](const test::TempHome& h) { writeConfig(h, "redact = [\"x\"]\n"); }},
        {"table is a string", [](const test::TempHome& h) { writeConfig(h, "global = \"x\"\n"); }},
        {"integer for a string", [](const test::TempHome& h) { writeConfig(h, "[global]\nprivacy = 1\n"); }},
        {"not UTF-8", [](const test::TempHome& h) { writeConfig(h, "[global]\nprivacy = \"p\xff\"\n"); }},
        {"a UTF-8 character cut at the end",
         [](const test::TempHome& h) { writeConfig(h, "[global]\nprivacy = \"public\"\n# caf\xc3"); }},
        {"a folder", [](const test::TempHome& h) { h.mkdir(".qx/config.toml"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        // The starting values differ from the defaults ("private", one rule), so a service that
        // fell back to defaults on a bad file would be caught.
        writeConfig(home, "[global]\nprivacy = \"private\"\n[[redact]]\nname = \"a\"\npattern = \"a\"\n");
        ConfigService config;
        ASSERT_EQ(config.globalPrivacy(), "private");
        // The folder case needs the path free, since a directory cannot be made where a file
        // stands.
        QDir().remove(ConfigService::configPath());
        c.make(home);
        testing::internal::CaptureStdout();
        config.reload();
        testing::internal::GetCapturedStdout();
        EXPECT_NE(config.configError(), "");
        EXPECT_EQ(config.globalPrivacy(), "private");
        EXPECT_EQ(config.redactRules().size(), 1);
    }
}

TEST(ConfigServiceRead, AFileThatDisappearsIsNoError) {
    test::TempHome home;
    writeConfig(home, "[global\n");
    testing::internal::CaptureStdout();
    ConfigService config;
    testing::internal::GetCapturedStdout();
    EXPECT_NE(config.configError(), "");
    QDir().remove(ConfigService::configPath());
    config.reload();
    EXPECT_EQ(config.configError(), "");
}

TEST(ConfigServiceRead, AnnouncesOnlyRealChangesExceptRules) {
    test::TempHome home;
    writeConfig(home, "[global]\nprivacy = \"public\"\n[sync]\nsync_projects = [\"a\"]\n[[redact]]\nname = \"a\"\n");
    ConfigService config;
    auto privacy = countSignal(config, &ConfigService::globalPrivacyChanged);
    auto effective = countSignal(config, &ConfigService::effectiveSessionPrivacyChanged);
    auto projects = countSignal(config, &ConfigService::syncProjectsChanged);
    auto rules = countSignal(config, &ConfigService::redactRulesChanged);
    config.reload();
    EXPECT_EQ(*privacy, 0);
    EXPECT_EQ(*effective, 0);
    EXPECT_EQ(*projects, 0);
    // The file is the same, yet the rules are announced: a re-read list carries new ids, so anyone
    // holding the old ones has to fetch it again.
    EXPECT_EQ(*rules, 1);

    writeConfig(home, "[global]\nprivacy = \"private\"\n[sync]\nsync_projects = [\"a\", \"b\"]\n");
    config.reload();
    EXPECT_EQ(*privacy, 1);
    // No session privacy is set, so the change of the global value from "public" to "private"
    // moves the effective one too, and both signals fire once.
    EXPECT_EQ(*effective, 1);
    EXPECT_EQ(*projects, 1);
    // The rule table is gone, so the built-in rules took its place.
    EXPECT_EQ(*rules, 2);
}

TEST(ConfigServiceRead, SnapshotIsReadableFromAnotherThread) {
    test::TempHome home;
    writeConfig(home, "[global]\nserver = \"http://127.0.0.1:5\"\nexpires = \"7d\"\n[plan]\nexpires = \"1d\"\n"
                      "[providers]\ncopilot = false\n[[redact]]\nname = \"a\"\npattern = \"b\"\n");
    ConfigService config;
    ConfigService::Snapshot seen;
    bool copilot = true;
    std::thread worker([&] {
        seen = config.snapshot();
        copilot = config.isProviderEnabled("copilot");
    });
    // join makes the worker's writes visible here, so seen and copilot need no lock as long as
    // they are read after it.
    worker.join();
    EXPECT_EQ(seen.serverURL, "http://127.0.0.1:5");
    EXPECT_EQ(seen.privateKeyPath, home.path() + "/.qx/private.key");
    // The snapshot holds resolved values: the session inherits the global "7d", the plan keeps its
    // own "1d", and the key path is the default in full.
    EXPECT_EQ(seen.effectiveSessionExpires, "7d");
    EXPECT_EQ(seen.effectivePlanExpires, "1d");
    EXPECT_TRUE(seen.syncAll);
    EXPECT_TRUE(seen.providerClaude);
    EXPECT_FALSE(seen.providerCopilot);
    EXPECT_FALSE(copilot);
    ASSERT_EQ(seen.redactRules.size(), 1);
    EXPECT_EQ(seen.redactRules[0].pattern, "b");
}
