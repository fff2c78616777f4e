#include <QFile>
#include <QLabel>
#include <functional>
#include <gtest/gtest.h>
#include <string>

#include "discovery/SessionDiscovery.h"
#include "settings/ConfigService.h"
#include "settings/TOMLWriter.h"
#include "support/gui/AppStateFixture.h"
#include "sync/SyncService.h"
#include "theme/Palette.h"
#include "views/kit/ElidedLabel.h"
#include "views/settings/RedactionSettingsSection.h"
#include "views/settings/RuleRow.h"

namespace pellix {
namespace {

const QString kAwsKey = QStringLiteral("AKIAIOSFODNN7EXAMPLE");
const QString kServiceToken = QStringLiteral("tok_abcdefghijklmnop");

QStringList builtInNames() {
    QStringList names;
    for (const RedactRule& rule : ConfigService::defaultRules()) {
        names << rule.name;
    }
    return names;
}

// The template onboarding writes, pointed at the fake service.
QString templateFor(const QString& server) {
    const QString text =
        TOMLWriter::serialize(QStringLiteral("secret"), {}, {}, {}, {}, {}, ConfigService::defaultRules());
    return TOMLWriter::setRawKey(text, QStringLiteral("global"), QStringLiteral("server"),
                                 TOMLWriter::basicString(server));
}

// Whatever a settings file says about rules, a push applies the rules that the Redaction Rules section lists.
// Rules nobody wrote are the built-in ones; only rules the user removed mean none.
TEST(RedactionRulesInUse, PushesApplyWhatTheSectionShows) {
    const struct {
        const char* name;
        std::function<QString(const QString& server)> file;
        bool removedAfterReading; // the settings are read, then the file goes: a start without one
        bool awsKeyHidden;        // by a built-in rule
        bool tokenHidden;         // by the file's own rule
        QStringList shown;
    } cases[] = {
        {"missing", [](const QString& server) { return "[global]\nserver = \"" + server + "\"\n"; }, true, true, false,
         builtInNames()},
        {"server only", [](const QString& server) { return "[global]\nserver = \"" + server + "\"\n"; }, false, true,
         false, builtInNames()},
        {"template", templateFor, false, true, false, builtInNames()},
        {"every rule deleted",
         [](const QString& server) { return TOMLWriter::setRedactRules(templateFor(server), {}); },
         false,
         false,
         false,
         {}},
        {"rules inline",
         [](const QString& server) {
             return "redact = [{ name = \"token\", pattern = 'tok_[a-z]{16}' }]\n[global]\nserver = \"" + server +
                    "\"\n";
         },
         false,
         false,
         true,
         {QStringLiteral("token")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::AppStateFixture fixture;
        fixture.home().write(QStringLiteral(".qx/config.toml"), c.file(fixture.service().baseUrl()).toUtf8());
        fixture.writeSession(QStringLiteral("s1"), QStringLiteral("/work/app"),
                             "deploy with " + kAwsKey + " and " + kServiceToken, 1'717'200'000);
        AppState& state = fixture.state();
        ASSERT_EQ(state.config().configError(), "");
        if (c.removedAfterReading) {
            ASSERT_TRUE(QFile::remove(ConfigService::configPath()));
            state.config().reload();
        }

        RedactionSettingsSection section(state.config(), Catppuccin::frappe());
        QStringList shown;
        for (const RuleRow* row : section.rows()) {
            shown << row->nameLabel()->text();
        }
        EXPECT_EQ(shown, c.shown);

        ASSERT_TRUE(fixture.scanAll());
        ASSERT_EQ(state.sessionDiscovery().sessions().size(), 1);
        ASSERT_TRUE(test::AppStateFixture::finish(
            state.sync().pushSession(state.sessionDiscovery().sessions().first(), {}, std::nullopt, std::nullopt)));
        const auto uploads = fixture.service().sessionUploads();
        ASSERT_EQ(uploads.size(), 1u);
        std::string sent = uploads[0].metadata.value("title", std::string()) + "\n";
        for (const std::string& line : uploads[0].lines) {
            sent += line + "\n";
        }
        EXPECT_NE(sent.find("deploy with"), std::string::npos) << sent;
        EXPECT_EQ(sent.find(kAwsKey.toStdString()) == std::string::npos, c.awsKeyHidden) << sent;
        EXPECT_EQ(sent.find(kServiceToken.toStdString()) == std::string::npos, c.tokenHidden) << sent;
    }
}

} // namespace
} // namespace pellix
