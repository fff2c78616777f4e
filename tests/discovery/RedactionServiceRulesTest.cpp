#include "discovery/RedactionService.h"
#include "settings/ConfigService.h"

#include <gtest/gtest.h>

using namespace pellix;

namespace {

struct RuleCase {
    const char* name;
    QString hit;      // made up in the vendor's format; redacted whole
    QString nearMiss; // close to the format, but not it
};

QString repeat(const char* unit, int length) {
    QString out;
    while (out.size() < length) {
        out += QString::fromLatin1(unit);
    }
    return out.left(length);
}

const QString kHex64 = repeat("0123456789abcdef", 64);

const RuleCase kCases[] = {
    {"Anthropic API keys", "sk-ant-api03-" + repeat("Ab9_-", 40), "sk-ant" + repeat("Ab9", 30)},
    {"OpenAI API keys", "sk-" + repeat("aB3", 48), "sk-" + repeat("aB3", 19)},
    {"AWS access keys", "AKIAIOSFODNN7EXAMPLE", "AKIAiosfodnn7example"},
    {"GitHub tokens", "ghp_" + repeat("aZ09_", 36), "ghx_" + repeat("aZ09_", 36)},
    {"GitLab tokens", "glpat-" + repeat("xY-_1", 20), "glpat_" + repeat("xY-_1", 20)},
    {"Slack tokens", "xoxb-1234567890-abcdEFGH", "xoxz-1234567890-abcdEFGH"},
    {"Stripe keys", "sk_live_" + repeat("4eC39HqLyjWDarjtT1zdp7dc", 24), "sk_prod_" + repeat("4eC39Hq", 24)},
    {"Google Cloud API keys", "AIza" + repeat("Sy-_0aZ", 35), "AIza" + repeat("Sy-_0aZ", 34)},
    {"npm tokens", "npm_" + repeat("a1B2", 36), "npm_" + repeat("a1B2", 35)},
    {"PyPI tokens", "pypi-" + repeat("AgEI-_x", 60), "pypi_" + repeat("AgEIx", 60)},
    {"HuggingFace tokens", "hf_" + repeat("AbCd1", 34), "hf-" + repeat("AbCd1", 34)},
    {"DigitalOcean tokens", "dop_v1_" + kHex64, "dop_v2_" + kHex64},
    {"SendGrid API keys", "SG." + repeat("aB1_-", 22) + "." + repeat("Zy9-_", 43),
     "SG." + repeat("aB1_-", 21) + "." + repeat("Zy9-_", 43)},
    {"Twilio API keys", "SK" + repeat("0123456789abcdefABCDEF", 32), "SK" + repeat("0123456789abcdefg", 32)},
    {"Age secret keys", "AGE-SECRET-KEY-1" + repeat("QYZ7K3WX", 58), "AGE-SECRET-KEY-1" + repeat("qyz7k3wx", 58)},
    {"HashiCorp Vault tokens", "hvs." + repeat("CAESI-_x", 90), "hvs_" + repeat("CAESIx", 90)},
    {"database connection URLs", "MongoDB+srv://admin:s3cr3t@cluster0.example.net/db", "postgres://localhost:5432/db"},
    {"bearer tokens", "Authorization: bearer " + repeat("eyJhbGciOi.J9-_/+=", 40), "Bearer " + repeat("short", 19)},
    {"PEM private keys",
     "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n-----END OPENSSH PRIVATE KEY-----",
     "-----BEGIN PUBLIC KEY-----\nMIIBIjANBgkqhkiG9w0B\n-----END PUBLIC KEY-----"},
    {"generic secret assignments", "API_KEY = \"abcd1234efgh\"", "password: short"},
};

} // namespace

TEST(BuiltInRules, ListIsInOrderWithExactNames) {
    const QList<RedactRule>& rules = ConfigService::defaultRules();
    ASSERT_EQ(rules.size(), std::size(kCases));
    for (size_t i = 0; i < std::size(kCases); ++i) {
        EXPECT_EQ(rules[qsizetype(i)].name.toStdString(), kCases[i].name);
    }
    EXPECT_EQ(rules[18].pattern.size(), 81);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(rules[i].pattern.contains('\''), i == 19) << i;
    }
}

TEST(BuiltInRules, EachRuleRedactsItsFormatAndNotANearMiss) {
    const QList<RedactRule>& rules = ConfigService::defaultRules();
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const RuleCase& c = kCases[i];
        SCOPED_TRACE(c.name);
        const QList<RedactRule> only = {rules[qsizetype(i)]};
        const RedactionResult hit = RedactionService::redact("before " + c.hit + " after", only);
        ASSERT_TRUE(hit.ok());
        EXPECT_EQ(hit.count, 1);
        EXPECT_FALSE(hit.result.contains(c.hit));

        const RedactionResult miss = RedactionService::redact("before " + c.nearMiss + " after", only);
        ASSERT_TRUE(miss.ok());
        EXPECT_EQ(miss.count, 0) << miss.result.toStdString();
    }
}

TEST(BuiltInRules, WholeMatchesAreReplaced) {
    const QList<RedactRule>& rules = ConfigService::defaultRules();
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {"AWS AKIAIOSFODNN7EXAMPLE.", "AWS [REDACTED]."},
        {"curl -H 'Authorization: Bearer abcdefghijklmnopqrstuvwxyz'", "curl -H 'Authorization: [REDACTED]'"},
        {"export PASSWORD='hunter2hunter2' && run", "export [REDACTED] && run"},
        {"url=postgres://u:pw@db.internal:5432/app next", "url=[REDACTED] next"},
        {"-----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----\ntail", "[REDACTED]\ntail"},
        {"sk-ant-api03-" + repeat("x", 30) + " sk-" + repeat("y", 30), "[REDACTED] [REDACTED]"},
    };
    RedactionService::Compiled compiled(rules);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const RedactionResult result = compiled.redact(c.text);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.result.toStdString(), c.expected.toStdString());
    }
}

TEST(BuiltInRules, CurrentKeyFormsAreRedactedWhereverTheyStand) {
    const QString project = "sk-proj-" + repeat("Ab3_-x9Q", 120);
    const QString service = "sk-svcacct-" + repeat("Zz9-_", 60);
    const QString admin = "sk-admin-" + repeat("q1W_", 40);
    const QString fineGrained = "github_pat_11ABCDEFG0" + repeat("aZ9_", 72);
    // Where a key stands in a transcript: a prompt, a tool's output, a command inside a JSON string.
    const auto places = [](const QString& key) {
        return QStringList{"please use " + key + " for the call", "$ cat .env\nOPENAI=" + key + "\nok\n",
                           "{\\\"token\\\":\\\"" + key + "\\\"}", "key:" + key};
    };
    RedactionService::Compiled compiled(ConfigService::defaultRules());
    for (const QString& key : {project, service, admin, fineGrained}) {
        for (const QString& text : places(key)) {
            SCOPED_TRACE(text.toStdString());
            const RedactionResult result = compiled.redact(text);
            ASSERT_TRUE(result.ok());
            EXPECT_EQ(result.count, 1);
            EXPECT_EQ(result.result.toStdString(),
                      QString(text).replace(key, RedactionService::marker()).toStdString());
        }
    }
    // Near misses: hyphenated words, bodies too short, prefixes that are not the vendors'.
    for (const QString& text :
         {QString("task-management-system-design"), QString("desk-admin-panel-configuration-settings-page"),
          QString("ask-proj-") + repeat("abc", 30), "sk-proj-" + repeat("ab", 9), "sk-team-" + repeat("ab", 20),
          "github_pat_" + repeat("a", 21), "github-pat-" + repeat("a", 40), "gitlab_pat_" + repeat("a", 40)}) {
        SCOPED_TRACE(text.toStdString());
        const RedactionResult result = compiled.redact(text);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.count, 0) << result.result.toStdString();
    }
}
