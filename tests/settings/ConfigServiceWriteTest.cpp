/*
 * Checks what the setters do to config.toml on disk and that a second service, built on the same
 * home, reads the choice back. A setter keeps the new value in memory and edits the file's text,
 * starting from the template when there is no file; where the edit cannot hold or the write fails,
 * it throws a FileError, and the file keeps its bytes while memory keeps the new value. The tests
 * therefore look at three things: the getters, the raw file text and a fresh service standing in
 * for a restart.
 */
#include "settings/ConfigService.h"
#include "settings/TOMLWriter.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <sys/stat.h>

using namespace pellix;

namespace {

QByteArray readConfig() {
    QFile file(ConfigService::configPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The text scaffoldIfMissing writes: "secret", five empty texts and the built-in rules. Edits are
// compared against it, so a change to the template's lines also needs a change to the old lines
// listed in the first test.
QString templateText() {
    return TOMLWriter::serialize("secret", "", "", "", "", "", ConfigService::defaultRules());
}

mode_t modeOf(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

// Runs a setter that must refuse: it throws a FileError whose message holds each of `says`.
void expectRefused(const std::function<void()>& set, std::initializer_list<const char*> says) {
    try {
        set();
        // Reached when nothing was thrown; the file text shows what the setter did instead. An
        // exception of another type is not caught here.
        ADD_FAILURE() << "the setter returned; the file holds " << readConfig().toStdString();
    } catch (const ConfigService::FileError& error) {
        for (const char* said : says) {
            EXPECT_TRUE(error.message().contains(said)) << error.what();
        }
    }
}

} // namespace

TEST(ConfigServiceWrite, EachSetterEditsOneLineOfTheTemplate) {
    const struct {
        const char* name;
        std::function<void(ConfigService&)> set;
        const char* oldLine; // the line of the template that is replaced; empty: inserted after newLine's header
        const char* newLine;
        std::function<void(const ConfigService&)> check;
    } cases[] = {
        {"syncAll", [](ConfigService& c) { c.setSyncAll(false); }, "sync_all = true", "sync_all = false",
         [](const ConfigService& c) { EXPECT_FALSE(c.syncAll()); }},
        {"syncProjects",
         [](ConfigService& c) {
             c.setSyncProjects({"a", "b"});
         },
         "# sync_projects = [\"my-project\"]", "sync_projects = [\"a\", \"b\"]",
         [](const ConfigService& c) {
             EXPECT_EQ(c.syncProjects(), QStringList({"a", "b"}));
         }},
        {"globalPrivacy", [](ConfigService& c) { c.setGlobalPrivacy("public"); }, "privacy = \"secret\"",
         "privacy = \"public\"", [](const ConfigService& c) { EXPECT_EQ(c.effectivePlanPrivacy(), "public"); }},
        {"globalExpires", [](ConfigService& c) { c.setGlobalExpires("7d"); }, "# expires = \"24h\"", "expires = \"7d\"",
         [](const ConfigService& c) { EXPECT_EQ(c.effectiveSessionExpires(), "7d"); }},
        {"sessionPrivacy", [](ConfigService& c) { c.setSessionPrivacy("private"); }, "# privacy = \"public\"",
         "privacy = \"private\"", [](const ConfigService& c) { EXPECT_EQ(c.effectiveSessionPrivacy(), "private"); }},
        {"sessionExpires", [](ConfigService& c) { c.setSessionExpires("1d"); }, "# expires = \"24h\"",
         "expires = \"1d\"", [](const ConfigService& c) { EXPECT_EQ(c.sessionExpires(), "1d"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        ConfigService config;
        config.scaffoldIfMissing();
        c.set(config);
        c.check(config);
        const QString text = QString::fromUtf8(readConfig());
        // The expected text is the template with one line swapped, compared as a whole, so a
        // setter that also touched spacing, comments or another table would fail.
        QString expected = templateText();
        // session's commented lines come after global's, so search from the right table.
        const qsizetype from = QString(c.name).startsWith("session") ? expected.indexOf("[session]") : 0;
        // The first match counts: the commented expires line found from 0 is global's, and found
        // from [session] it is the session's. Where the old line is a commented sample, the
        // replacement drops the "# " as well and so makes it live.
        const qsizetype at = expected.indexOf(QString::fromUtf8(c.oldLine), from);
        ASSERT_GE(at, 0);
        expected.replace(at, qstrlen(c.oldLine), QString::fromUtf8(c.newLine));
        EXPECT_EQ(text.toStdString(), expected.toStdString());

        // The same check on a second service proves that the value came from disk, not from the
        // first one's memory.
        ConfigService reread;
        c.check(reread);
    }
}

TEST(ConfigServiceWrite, PlanSettersAndProvidersOnAHandWrittenFile) {
    test::TempHome home;
    // Here the privacy line is live and has a trailing comment, the expires line is commented out
    // and [providers] is missing, so the three setters take three paths in turn: replace,
    // uncomment, append.
    home.write(".qx/config.toml", "# my settings\n[plan]  # plans\n# expires = \"1h\"\nprivacy = \"public\" # pub\n\n"
                                  "[custom]\nkeep = 'me'\n");
    ConfigService config;
    config.setPlanPrivacy("secret");
    config.setPlanExpires("30d");
    config.setProviderEnabled("copilot", false);
    // The comment after the header stays, the one behind the replaced value goes. The new table
    // lands at the end after a blank line and without a closing newline; [custom] keeps its text.
    EXPECT_EQ(readConfig(), "# my settings\n[plan]  # plans\nexpires = \"30d\"\nprivacy = \"secret\"\n\n"
                            "[custom]\nkeep = 'me'\n\n[providers]\ncopilot = false");
    EXPECT_FALSE(config.providerCopilot());
    EXPECT_FALSE(config.isProviderEnabled("copilot"));
    EXPECT_FALSE(config.snapshot().providerCopilot);

    ConfigService reread;
    EXPECT_EQ(reread.effectivePlanPrivacy(), "secret");
    EXPECT_EQ(reread.effectivePlanExpires(), "30d");
    EXPECT_FALSE(reread.providerCopilot());
    EXPECT_TRUE(reread.providerClaude());
}

TEST(ConfigServiceWrite, UnknownProviderTouchesNothing) {
    test::TempHome home;
    // With the folder in place a write would succeed, so the missing file below shows that no
    // write was made.
    home.mkdir(".qx");
    ConfigService config;
    int announced = 0;
    QObject::connect(&config, &ConfigService::providerClaudeChanged, [&] { ++announced; });
    config.setProviderEnabled("vscode", false);
    EXPECT_FALSE(QFileInfo::exists(ConfigService::configPath()));
    EXPECT_TRUE(config.providerClaude());
    EXPECT_EQ(announced, 0);
}

TEST(ConfigServiceWrite, AChangeBeforeAnyFileStartsTheFileFromTheTemplate) {
    // A file holding only the changed table would hold no redaction rules, so pushes after the next start
    // would leave unredacted.
    test::TempHome home;
    home.mkdir(".qx");
    ConfigService config;
    config.setSyncProjects({"alpha"});
    EXPECT_EQ(config.redactRules(), ConfigService::defaultRules());
    EXPECT_EQ(config.snapshot().redactRules, ConfigService::defaultRules());
    config.setGlobalExpires("");
    ConfigService reread;
    EXPECT_EQ(reread.syncProjects(), QStringList{"alpha"});
    EXPECT_EQ(reread.globalExpires(), "");
    EXPECT_EQ(reread.globalPrivacy(), "secret");
    ASSERT_EQ(reread.redactRules().size(), ConfigService::defaultRules().size());
    for (qsizetype i = 0; i < reread.redactRules().size(); ++i) {
        EXPECT_EQ(reread.redactRules()[i].name, ConfigService::defaultRules()[i].name);
        EXPECT_EQ(reread.redactRules()[i].pattern, ConfigService::defaultRules()[i].pattern);
    }
    EXPECT_EQ(reread.configError(), "");
}

TEST(ConfigServiceWrite, EverySetterWritesEvenWithoutAChange) {
    test::TempHome home;
    home.mkdir(".qx");
    ConfigService config;
    int announced = 0;
    QObject::connect(&config, &ConfigService::syncAllChanged, [&] { ++announced; });
    // true is already the default: no signal is due, but the file must still be written, so that
    // the choice is on disk.
    config.setSyncAll(true);
    EXPECT_EQ(announced, 0);
    // The leading newline ties the match to the start of a line, so a commented "# sync_all" would
    // not pass.
    EXPECT_TRUE(readConfig().contains("\nsync_all = true"));
    config.setSyncAll(false);
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(readConfig().contains("\nsync_all = false"));
}

TEST(ConfigServiceWrite, WithoutQxFolderTheSetterThrowsAndKeepsTheValue) {
    test::TempHome home;
    ConfigService config;
    // Setters create the file but not the .qx folder. The value is still taken and the effective
    // one follows it, so a caller that catches the error goes on with the new choice.
    EXPECT_THROW(config.setSessionPrivacy("public"), ConfigService::FileError);
    EXPECT_EQ(config.sessionPrivacy(), "public");
    EXPECT_EQ(config.effectiveSessionPrivacy(), "public");
    EXPECT_FALSE(QFileInfo::exists(home.file(".qx")));
}

TEST(ConfigServiceWrite, AFileThatIsNotUtf8IsNeverOverwritten) {
    // A stray Latin-1 byte, and a character cut off at the very end of the file.
    for (const QByteArray& bytes :
         {QByteArray("[sync]\nsync_all = true\n# caf\xe9\n"), QByteArray("[sync]\nsync_all = true\n# caf\xc3")}) {
        // 0xE9 opens a three-byte UTF-8 sequence that the newline breaks off, and 0xC3 opens a
        // two-byte one that the end of the file breaks off. Decoded to a QString and written back,
        // either would become a replacement character and the user's text would be lost, so the
        // setter must stop before writing.
        SCOPED_TRACE(bytes.toStdString());
        test::TempHome home;
        home.write(".qx/config.toml", bytes);
        ConfigService config;
        EXPECT_NE(config.configError(), "");
        try {
            config.setSyncAll(false);
            FAIL() << "expected a FileError";
        } catch (const ConfigService::FileError& e) {
            EXPECT_TRUE(e.message().contains("UTF-8")) << e.what();
        }
        EXPECT_FALSE(config.syncAll());
        EXPECT_EQ(readConfig(), bytes);
    }
}

TEST(ConfigServiceWrite, AnEditThatWouldNotReadBackIsRefusedAndNamed) {
    test::TempHome home;
    // An inline table whose array runs over several lines: the line editor cannot reach into it.
    const QByteArray bytes = "sync = { sync_projects = [\n  \"a\",\n] }\n";
    home.write(".qx/config.toml", bytes);
    ConfigService config;
    ASSERT_EQ(config.configError(), "");
    try {
        config.setSyncAll(false);
        ADD_FAILURE() << "the setter wrote";
    } catch (const ConfigService::FileError& error) {
        EXPECT_TRUE(error.message().contains("\"sync_all\" of [sync]")) << error.message().toStdString();
    }
    EXPECT_EQ(readConfig(), bytes);
}

// Valid files of unusual shape: the choice made in the program must still be there after a restart.
TEST(ConfigServiceWrite, UnusualFilesKeepTheChoiceAcrossARestart) {
    // Each file must read without error, take one setter call and read back in a new service. In
    // the first two cases a line that looks like the [session] header is part of a value: an
    // editor that went by line starts would change the string or array and leave the real session
    // privacy unset.
    const struct {
        const char* name;
        QByteArray file;
        std::function<void(ConfigService&)> set;
        std::function<void(const ConfigService&)> check;
    } cases[] = {
        {"a header-like line inside a multi-line string",
         "[global]\nprivacy = \"public\"\nnote = \"\"\"\n[session]\n# privacy = \"public\"\n\"\"\"\n",
         [](ConfigService& c) { c.setSessionPrivacy("private"); },
         [](const ConfigService& c) { EXPECT_EQ(c.effectiveSessionPrivacy(), "private"); }},
        {"a header-like line inside a multi-line array", "[global]\nmatrix = [\n[ \"session\" ]\n]\n",
         [](ConfigService& c) { c.setSessionPrivacy("private"); },
         [](const ConfigService& c) { EXPECT_EQ(c.sessionPrivacy(), "private"); }},
        {"an array of tables after the table",
         "[session]\nexpires = \"1d\"\n\n[[session.overrides]]\nproject = \"x\"\n# privacy = \"public\"\n",
         [](ConfigService& c) { c.setSessionPrivacy("private"); },
         [](const ConfigService& c) {
             // The commented privacy line belongs to an element of session.overrides. Uncommenting
             // it, or adding the key at the end of the file, would set it there and leave the
             // session's own privacy empty.
             EXPECT_EQ(c.sessionPrivacy(), "private");
             EXPECT_EQ(c.sessionExpires(), "1d");
         }},
        {"dotted keys holding the key", "global.privacy = \"public\"\n[sync]\nsync_all = true\n",
         [](ConfigService& c) { c.setGlobalPrivacy("private"); },
         [](const ConfigService& c) { EXPECT_EQ(c.globalPrivacy(), "private"); }},
        {"dotted keys without the key", "sync.sync_projects = [\"a\"]\n", [](ConfigService& c) { c.setSyncAll(false); },
         [](const ConfigService& c) {
             // The dotted key has already defined sync, and TOML forbids opening the same table
             // again with a [sync] header, so the new key has to join it in another way.
             EXPECT_FALSE(c.syncAll());
             EXPECT_EQ(c.syncProjects(), QStringList{"a"});
         }},
        {"an inline table holding the key", "sync = { sync_projects = [\"a\", \"b}\"], sync_all = true }\n",
         [](ConfigService& c) { c.setSyncAll(false); },
         [](const ConfigService& c) {
             // The brace in "b}" is part of a string; taken for the end of the table, it would cut
             // the array in two.
             EXPECT_FALSE(c.syncAll());
             EXPECT_EQ(c.syncProjects(), QStringList({"a", "b}"}));
         }},
        {"an inline table without the key", "providers = { claude = false }\n",
         [](ConfigService& c) { c.setProviderEnabled("copilot", false); },
         [](const ConfigService& c) {
             // An inline table is closed at its brace: TOML allows no later additions, so the key
             // must go inside.
             EXPECT_FALSE(c.providerClaude());
             EXPECT_FALSE(c.providerCopilot());
         }},
        {"an empty inline table", "plan = {}\n", [](ConfigService& c) { c.setPlanExpires("7d"); },
         [](const ConfigService& c) { EXPECT_EQ(c.planExpires(), "7d"); }},
        {"rules as an inline array", "redact = [\n  { name = \"a\", pattern = \"b\" },\n]\n[sync]\nsync_all = false\n",
         [](ConfigService& c) { c.addRedactRule("c", "d"); },
         [](const ConfigService& c) {
             // TOML does not let [[redact]] extend an array written inline, so the old rule and
             // the new one must end up in one form. The [sync] value checked last follows the
             // array and must survive the rewrite.
             ASSERT_EQ(c.redactRules().size(), 2);
             EXPECT_EQ(c.redactRules()[0].pattern, "b");
             EXPECT_EQ(c.redactRules()[1].pattern, "d");
             EXPECT_FALSE(c.syncAll());
         }},
        {"a rule with a sub-table",
         "[[redact]]\nname = \"a\"\npattern = \"b\"\n[redact.meta]\nnote = \"x\"\n\n[[redact]]\nname = \"c\"\n"
         "pattern = \"d\"\n",
         [](ConfigService& c) { c.updateRedactRule(c.redactRules()[0].id, "e", "f"); },
         [](const ConfigService& c) {
             // [redact.meta] belongs to the first rule and stands between the two. Rewriting the
             // rules must not lose the second one or let the sub-table break the file.
             ASSERT_EQ(c.redactRules().size(), 2);
             EXPECT_EQ(c.redactRules()[0].name, "e");
             EXPECT_EQ(c.redactRules()[1].name, "c");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        home.write(".qx/config.toml", c.file);
        ConfigService config;
        ASSERT_EQ(config.configError(), "");
        EXPECT_NO_THROW(c.set(config));
        ConfigService restarted;
        EXPECT_EQ(restarted.configError(), "") << readConfig().toStdString();
        c.check(restarted);
    }
}

TEST(ConfigServiceWrite, AnUnreadableFileCanStillBeEdited) {
    test::TempHome home;
    // The missing bracket makes the file unparseable before and after the edit. The line editor
    // still finds [sync] and changes that one line, so the setter does not throw, and the broken
    // first line is left for the user to mend.
    home.write(".qx/config.toml", "[global\n[sync]\nsync_all = true\n");
    testing::internal::CaptureStdout();
    ConfigService config;
    testing::internal::GetCapturedStdout();
    config.setSyncAll(false);
    EXPECT_EQ(readConfig(), "[global\n[sync]\nsync_all = false\n");
    EXPECT_NE(config.configError(), "") << "the file is not read back by a setter";
}

TEST(ConfigServiceWrite, ALinkedSettingsFileStaysALink) {
    test::TempHome home;
    const QString real = home.write("dotfiles/config.toml", "[sync]\nsync_all = true\n");
    QDir().mkpath(home.file(".qx"));
    ASSERT_TRUE(QFile::link(real, ConfigService::configPath()));
    ConfigService config;
    config.setSyncAll(false);
    // Replacing the path by a rename would put a regular file where the link was and leave the
    // linked file with the old value.
    EXPECT_TRUE(QFileInfo(ConfigService::configPath()).isSymLink());
    QFile file(real);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("sync_all = false"));
}

TEST(ConfigServiceWrite, RuleOperations) {
    test::TempHome home;
    home.write(".qx/config.toml", "redact = []\n");
    ConfigService config;
    int announced = 0;
    QObject::connect(&config, &ConfigService::redactRulesChanged, [&] { ++announced; });

    config.addRedactRule("one", "a+");
    config.addRedactRule("two", "b+");
    ASSERT_EQ(config.redactRules().size(), 2);
    EXPECT_EQ(announced, 2);
    const QString firstId = config.redactRules()[0].id;

    config.updateRedactRule(firstId, "uno", "c+");
    ASSERT_EQ(config.redactRules().size(), 2);
    EXPECT_EQ(config.redactRules()[0].name, "uno");
    // An update gives the rule a new id, so an id held from before is stale afterwards and must be
    // fetched again.
    EXPECT_NE(config.redactRules()[0].id, firstId);
    EXPECT_EQ(config.snapshot().redactRules[0].pattern, "c+");
    EXPECT_EQ(announced, 3);

    const QByteArray before = readConfig();
    // The hand edit is a marker the service knows nothing of: if it is still there, the setter did
    // not write.
    home.write(".qx/config.toml", before + "# hand edit\n");
    config.updateRedactRule("no-such-id", "x", "y");
    EXPECT_EQ(announced, 3);
    EXPECT_EQ(readConfig(), before + "# hand edit\n") << "an unknown id writes nothing";

    // Delete treats an unknown id differently from update: it announces (3 to 4) and rewrites the
    // rule tables, which takes the marker line with it.
    config.deleteRedactRule("no-such-id");
    EXPECT_EQ(announced, 4);
    EXPECT_EQ(readConfig(), before) << "the rule tables are rewritten from the unchanged list";

    config.deleteRedactRule(config.redactRules()[1].id);
    ASSERT_EQ(config.redactRules().size(), 1);
    ConfigService reread;
    ASSERT_EQ(reread.redactRules().size(), 1);
    EXPECT_EQ(reread.redactRules()[0].name, "uno");
    EXPECT_EQ(reread.redactRules()[0].pattern, "c+");
}

// With no settings file the built-in rules apply; a rule added then joins them instead of replacing them.
TEST(ConfigServiceWrite, AddingARuleWithoutAFileKeepsTheBuiltInRules) {
    test::TempHome home;
    home.mkdir(".qx");
    ConfigService config;
    // The first write starts from the template with its 20 rules, so the new one is number 21, at
    // index 20.
    config.addRedactRule("mine", "x+");
    ConfigService reread;
    ASSERT_EQ(reread.redactRules().size(), 21);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(reread.redactRules()[i].pattern, ConfigService::defaultRules()[i].pattern);
    }
    EXPECT_EQ(reread.redactRules()[20].name, "mine");
    EXPECT_EQ(reread.redactRules()[20].pattern, "x+");
}

// Rules removed one by one are a choice the file keeps: after a restart nothing is redacted, and a rule added
// later is the only one.
TEST(ConfigServiceWrite, DeletingEveryRuleIsKeptAcrossARestart) {
    test::TempHome home;
    ConfigService config;
    config.scaffoldIfMissing();
    for (const RedactRule& rule : config.redactRules()) {
        config.deleteRedactRule(rule.id);
    }
    ASSERT_TRUE(config.redactRules().isEmpty());
    {
        ConfigService restarted;
        EXPECT_EQ(restarted.configError(), "");
        EXPECT_TRUE(restarted.redactRules().isEmpty());
        EXPECT_TRUE(restarted.snapshot().redactRules.isEmpty());
        EXPECT_EQ(restarted.globalPrivacy(), "secret");
    }
    config.addRedactRule("only", "o+");
    ConfigService restarted;
    EXPECT_EQ(restarted.configError(), "");
    ASSERT_EQ(restarted.redactRules().size(), 1);
    EXPECT_EQ(restarted.redactRules()[0].name, "only");
}

// A file that is TOML but fails the settings' types through a dotted sub-key of the key being set: setting
// that key beside it would make the file a syntax error, so the setter refuses and names the key.
TEST(ConfigServiceWrite, ASetterNeverTurnsATomlFileIntoOneThatIsNot) {
    test::TempHome home;
    const QByteArray bytes = "[global]\nprivacy.x = 1\n";
    home.write(".qx/config.toml", bytes);
    testing::internal::CaptureStdout();
    ConfigService config;
    testing::internal::GetCapturedStdout();
    ASSERT_NE(config.configError(), "");
    expectRefused([&] { config.setGlobalPrivacy("public"); }, {"\"privacy\" of [global]"});
    EXPECT_EQ(readConfig(), bytes);
    // An edit that keeps the file TOML is still made.
    config.setSyncAll(false);
    // The file still fails the type check on [global], as before; the new table is added at the
    // end because the text stays valid as TOML.
    EXPECT_EQ(readConfig(), bytes + "\n[sync]\nsync_all = false");
}

// A value of another kind where a setting's table belongs: the editor has no line to change, so the setter
// must refuse rather than return as if the choice had been saved, and the file stays as it was.
TEST(ConfigServiceWrite, ATableOfAnotherKindIsRefusedAndNamed) {
    // The rows cover a string, numbers, arrays, an array of tables and a boolean in place of a
    // table. In the two rows that hold privacy = "secret" a matching key does exist, but inside an
    // array element, where changing it would not give the setting.
    const struct {
        QByteArray file;
        std::function<void(ConfigService&)> set;
        const char* names;
    } cases[] = {
        {"global = \"x\"\n", [](ConfigService& c) { c.setGlobalPrivacy("public"); }, "\"privacy\" of [global]"},
        {"global = 1\n[sync]\nsync_all = true\n", [](ConfigService& c) { c.setGlobalExpires("7d"); },
         "\"expires\" of [global]"},
        {"global = [\"secret\"]\n", [](ConfigService& c) { c.setGlobalPrivacy("public"); }, "\"privacy\" of [global]"},
        {"global = [{ privacy = \"secret\" }]\n", [](ConfigService& c) { c.setGlobalPrivacy("public"); },
         "\"privacy\" of [global]"},
        {"[[global]]\nprivacy = \"secret\"\n", [](ConfigService& c) { c.setGlobalPrivacy("public"); },
         "\"privacy\" of [global]"},
        {"plan = true\n", [](ConfigService& c) { c.setPlanExpires("24h"); }, "\"expires\" of [plan]"},
        {"sync = \"all\"\n", [](ConfigService& c) { c.setSyncAll(false); }, "\"sync_all\" of [sync]"},
        {"sync = 0\n", [](ConfigService& c) { c.setSyncProjects({"a"}); }, "\"sync_projects\" of [sync]"},
        {"providers = [\"claude\"]\n", [](ConfigService& c) { c.setProviderEnabled("copilot", false); },
         "\"copilot\" of [providers]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        test::TempHome home;
        home.write(".qx/config.toml", c.file);
        testing::internal::CaptureStdout();
        ConfigService config;
        testing::internal::GetCapturedStdout();
        expectRefused([&] { c.set(config); }, {c.names, "not changed"});
        EXPECT_EQ(readConfig(), c.file);
    }
}

TEST(ConfigServiceWrite, ATableOfAnotherKindLeavesTheOtherTablesWritable) {
    test::TempHome home;
    const QByteArray bytes = "global = \"x\"\n";
    home.write(".qx/config.toml", bytes);
    testing::internal::CaptureStdout();
    ConfigService config;
    testing::internal::GetCapturedStdout();
    expectRefused([&] { config.setGlobalPrivacy("public"); }, {"\"global\" must be a table"});
    EXPECT_EQ(config.globalPrivacy(), "public") << "the choice holds in memory until the program ends";
    // The session setter is not held up by the refused table: its own table is appended, and the
    // "public" kept in memory is not written along with it.
    config.setSessionPrivacy("private");
    EXPECT_EQ(readConfig(), bytes + "\n[session]\nprivacy = \"private\"");
}

TEST(ConfigServiceWrite, ResetGivesTheBuiltInRulesWithTheirIds) {
    test::TempHome home;
    home.write(".qx/config.toml", "[[redact]]\nname = \"mine\"\npattern = 'x'\n");
    ConfigService config;
    config.resetRedactRules();
    EXPECT_EQ(config.redactRules(), ConfigService::defaultRules());
    // Applied to an empty text, setRedactRules gives the rule tables alone, so equality shows that
    // the old [[redact]] table is gone without a trace.
    EXPECT_EQ(readConfig(), TOMLWriter::setRedactRules("", ConfigService::defaultRules()).toUtf8());
    ConfigService reread;
    ASSERT_EQ(reread.redactRules().size(), 20);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(reread.redactRules()[i].name, ConfigService::defaultRules()[i].name);
        EXPECT_EQ(reread.redactRules()[i].pattern, ConfigService::defaultRules()[i].pattern);
        // Ids are not stored in the file: the service that did the reset keeps the built-in ids,
        // while a reader makes new ones.
        EXPECT_NE(reread.redactRules()[i].id, ConfigService::defaultRules()[i].id);
    }
}

TEST(ConfigServiceWrite, ScaffoldCreatesTheTemplateOnce) {
    test::TempHome home;
    ::umask(077);
    // The umask of 077 would cut a file created with 0644 down to 0600, so the mode checked below
    // shows that scaffolding does not leave it to the umask. The umask belongs to the whole
    // process; it is set to 022 further down, before the next file is written.
    ConfigService config;
    config.scaffoldIfMissing();
    EXPECT_EQ(modeOf(home.file(".qx")), 0700u);
    EXPECT_EQ(modeOf(ConfigService::configPath()), 0644u);
    EXPECT_EQ(readConfig(), templateText().toUtf8());
    EXPECT_EQ(QDir(home.file(".qx")).entryList(QDir::Files | QDir::Hidden), QStringList({"config.toml"}));
    ASSERT_EQ(config.redactRules().size(), 20);
    EXPECT_EQ(config.redactRules()[19].pattern, ConfigService::defaultRules()[19].pattern);
    EXPECT_EQ(config.globalPrivacy(), "secret");
    ::umask(022);

    // An existing file is left alone and not read again.
    home.write(".qx/config.toml", "[global]\nprivacy = \"public\"\n");
    config.scaffoldIfMissing();
    EXPECT_EQ(config.globalPrivacy(), "secret");
    EXPECT_EQ(readConfig(), "[global]\nprivacy = \"public\"\n");
}

TEST(ConfigServiceWrite, DefaultRulesAreBuiltOnce) {
    const QList<RedactRule>& first = ConfigService::defaultRules();
    const QList<RedactRule> copy = ConfigService::defaultRules();
    ASSERT_EQ(first.size(), 20);
    EXPECT_EQ(first, copy);
    EXPECT_EQ(first[0].name, "Anthropic API keys");
    EXPECT_EQ(first[19].name, "generic secret assignments");
}

// Whatever a user types or pastes, the file written must read back to exactly that text.
TEST(ConfigServiceWrite, AnyTextRoundTrips) {
    // The samples aim at TOML's own marks: both kinds of quote, tripled quotes, backslashes that
    // already look like escapes, line ends, control characters and NUL, which must be escaped, and
    // text that a line editor could take for a comment or a table header.
    const QStringList values = {
        "plain",
        "say \"hi\"",
        "back\\slash \\n \\u0041",
        "it's",
        "'''",
        "\"\"\"",
        "line\nbreak",
        "cr\r\nlf",
        "tab\tin",
        QString::fromUtf8("ctl \x01\x02\x1b\x1f\x7f end"),
        QString(QChar(0)) + "nul",
        QString::fromUtf8("ünïcödé ✓ 😀 \u2028"),
        "# not a comment = [x]",
        "[[redact]]",
        "",
        " leading and trailing ",
    };
    test::TempHome home;
    home.mkdir(".qx");
    ConfigService config;
    config.scaffoldIfMissing();
    for (const QString& value : values) {
        SCOPED_TRACE(value.toStdString());
        config.setGlobalExpires(value);
        config.setSessionPrivacy(value);
        config.setSyncProjects({value, "x" + value});
        config.addRedactRule(value, value);
        // The added quote rules out TOML's plain single-quoted form for the pattern, as that form
        // cannot hold one, and pushes the writer to another form for each sample.
        config.addRedactRule("n", value + "'");

        ConfigService reread;
        ASSERT_EQ(reread.configError(), "");
        EXPECT_EQ(reread.globalExpires(), value);
        EXPECT_EQ(reread.sessionPrivacy(), value);
        EXPECT_EQ(reread.syncProjects(), QStringList({value, "x" + value}));
        const QList<RedactRule> rules = reread.redactRules();
        ASSERT_GE(rules.size(), 2);
        EXPECT_EQ(rules[rules.size() - 2].name, value);
        EXPECT_EQ(rules[rules.size() - 2].pattern, value);
        EXPECT_EQ(rules.last().pattern, value + "'");
    }
    ConfigService reread;
    // With 16 samples this is 20 + 2 * 16 = 52: no rule was lost or doubled on the way, not even
    // those with empty or header-like text.
    EXPECT_EQ(reread.redactRules().size(), 20 + 2 * values.size());
}
