#include "settings/ConfigService.h"

namespace pellix {

// The built-in rules for common credential formats, in the order the settings file lists them. Each vendor
// prefix is the one of that vendor's published token format.
const QList<RedactRule>& ConfigService::defaultRules() {
    // A function-local static: built once, thread-safe, so the ids drawn here hold for the whole process.
    static const QList<RedactRule> rules = {
        {QStringLiteral("Anthropic API keys"), QStringLiteral(R"(sk-ant-[A-Za-z0-9\-_]{20,})")},
        // The project, service-account and admin key forms carry hyphens in their bodies, so they must not
        // follow a letter or digit: "task-admin-..." is a word, not a key.
        {QStringLiteral("OpenAI API keys"),
         QStringLiteral(R"(sk-(?:[A-Za-z0-9]{20,}|(?<![A-Za-z0-9]sk-)(?:proj|svcacct|admin)-[A-Za-z0-9_\-]{20,}))")},
        {QStringLiteral("AWS access keys"), QStringLiteral(R"(AKIA[0-9A-Z]{16})")},
        {QStringLiteral("GitHub tokens"),
         QStringLiteral(R"((?:gh[pousr]_[A-Za-z0-9_]{36,}|github_pat_[A-Za-z0-9_]{22,}))")},
        {QStringLiteral("GitLab tokens"), QStringLiteral(R"(glpat-[A-Za-z0-9\-_]{20,})")},
        {QStringLiteral("Slack tokens"), QStringLiteral(R"(xox[baprs]-[0-9A-Za-z\-]{10,})")},
        {QStringLiteral("Stripe keys"), QStringLiteral(R"([sr]k_(live|test)_[A-Za-z0-9]{10,})")},
        {QStringLiteral("Google Cloud API keys"), QStringLiteral(R"(AIza[0-9A-Za-z\-_]{35})")},
        {QStringLiteral("npm tokens"), QStringLiteral(R"(npm_[A-Za-z0-9]{36,})")},
        {QStringLiteral("PyPI tokens"), QStringLiteral(R"(pypi-[A-Za-z0-9\-_]{16,})")},
        {QStringLiteral("HuggingFace tokens"), QStringLiteral(R"(hf_[A-Za-z0-9]{20,})")},
        {QStringLiteral("DigitalOcean tokens"), QStringLiteral(R"(do[opr]_v1_[a-f0-9]{64})")},
        {QStringLiteral("SendGrid API keys"), QStringLiteral(R"(SG\.[A-Za-z0-9_\-]{22}\.[A-Za-z0-9_\-]{43})")},
        {QStringLiteral("Twilio API keys"), QStringLiteral(R"(SK[0-9a-fA-F]{32})")},
        {QStringLiteral("Age secret keys"), QStringLiteral(R"(AGE-SECRET-KEY-[A-Z0-9]{59})")},
        {QStringLiteral("HashiCorp Vault tokens"), QStringLiteral(R"(hvs\.[A-Za-z0-9_\-]{24,})")},
        {QStringLiteral("database connection URLs"),
         QStringLiteral(R"((?i)(postgres|mysql|mongodb(?:\+srv)?|redis|amqp)://[^\s:]+:[^\s@]+@[^\s]+)")},
        {QStringLiteral("bearer tokens"), QStringLiteral(R"((?i)Bearer\s+([A-Za-z0-9_\-/.+=]{20,}))")},
        {QStringLiteral("PEM private keys"),
         QStringLiteral(R"((?s)-----BEGIN\s+[\w\s]*PRIVATE\s+KEY-----.*?-----END\s+[\w\s]*PRIVATE\s+KEY-----)")},
        {QStringLiteral("generic secret assignments"),
         QStringLiteral(
             R"((?i)(password|passwd|secret|api_key|api_token|access_token|auth_token|secret_key)\s*[:=]\s*["']?([A-Za-z0-9_\-/.+=]{8,})["']?)")},
    };
    return rules;
}

} // namespace pellix
