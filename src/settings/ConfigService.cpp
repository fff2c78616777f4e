#include "settings/ConfigService.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QStringDecoder>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <toml++/toml.h>

#include "common/AtomicFile.h"
#include "common/Diagnostics.h"
#include "common/HomePaths.h"
#include "common/RegularFileReader.h"
#include "settings/SettingsDefaults.h"
#include "settings/TOMLWriter.h"

namespace pellix {

namespace {

// What the settings file holds; every field is optional, an absent key or table leaves it empty.
struct TOMLGlobal {
    std::optional<QString> server, privacy, expires;
};
struct TOMLAuth {
    std::optional<QString> privateKey;
};
struct TOMLSection {
    std::optional<QString> privacy, expires;
};
struct TOMLSync {
    std::optional<bool> syncAll;
    std::optional<QStringList> syncProjects;
};
struct TOMLProviders {
    std::optional<bool> claude, copilot;
};
struct TOMLRedact {
    std::optional<QString> name, pattern;
};
struct TOMLConfig {
    TOMLGlobal global;
    TOMLAuth auth;
    TOMLSection session;
    TOMLSection plan;
    TOMLSync sync;
    TOMLProviders providers;
    std::optional<QList<TOMLRedact>> redact;
};

// A value of the wrong type: the whole file is then rejected, as a syntax error would be.
struct DecodeError {
    QString description;
};

QString describe(const toml::node& node) {
    const toml::source_position begin = node.source().begin;
    return begin ? QStringLiteral(" (line %1, column %2)").arg(begin.line).arg(begin.column) : QString();
}

const toml::table* tableAt(const toml::table& root, const char* name) {
    const toml::node* node = root.get(name);
    if (!node) {
        return nullptr;
    }
    if (!node->is_table()) {
        throw DecodeError{QStringLiteral("\"%1\" must be a table").arg(QLatin1String(name)) + describe(*node)};
    }
    return node->as_table();
}

std::optional<QString> stringAt(const toml::table* table, const char* table_name, const char* key) {
    const toml::node* node = table ? table->get(key) : nullptr;
    if (!node) {
        return std::nullopt;
    }
    if (!node->is_string()) {
        throw DecodeError{QStringLiteral("\"%1\" in \"%2\" must be a string").arg(QLatin1String(key), table_name) +
                          describe(*node)};
    }
    return QString::fromStdString(node->as_string()->get());
}

std::optional<bool> boolAt(const toml::table* table, const char* table_name, const char* key) {
    const toml::node* node = table ? table->get(key) : nullptr;
    if (!node) {
        return std::nullopt;
    }
    if (!node->is_boolean()) {
        throw DecodeError{QStringLiteral("\"%1\" in \"%2\" must be true or false").arg(QLatin1String(key), table_name) +
                          describe(*node)};
    }
    return node->as_boolean()->get();
}

std::optional<QStringList> stringListAt(const toml::table* table, const char* table_name, const char* key) {
    const toml::node* node = table ? table->get(key) : nullptr;
    if (!node) {
        return std::nullopt;
    }
    const auto wrongType = [&](const toml::node& at) {
        return DecodeError{
            QStringLiteral("\"%1\" in \"%2\" must be an array of strings").arg(QLatin1String(key), table_name) +
            describe(at)};
    };
    if (!node->is_array()) {
        throw wrongType(*node);
    }
    QStringList values;
    for (const toml::node& element : *node->as_array()) {
        if (!element.is_string()) {
            throw wrongType(element);
        }
        values << QString::fromStdString(element.as_string()->get());
    }
    return values;
}

std::optional<QList<TOMLRedact>> redactAt(const toml::table& root) {
    const toml::node* redact = root.get("redact");
    if (!redact) {
        return std::nullopt;
    }
    const auto wrongType = [](const toml::node& at) {
        return DecodeError{QStringLiteral("\"redact\" must be an array of tables") + describe(at)};
    };
    if (!redact->is_array()) {
        throw wrongType(*redact);
    }
    QList<TOMLRedact> rules;
    for (const toml::node& element : *redact->as_array()) {
        if (!element.is_table()) {
            throw wrongType(element);
        }
        rules << TOMLRedact{stringAt(element.as_table(), "redact", "name"),
                            stringAt(element.as_table(), "redact", "pattern")};
    }
    return rules;
}

TOMLConfig decode(const toml::table& root) {
    TOMLConfig config;
    const toml::table* global = tableAt(root, "global");
    config.global = {stringAt(global, "global", "server"), stringAt(global, "global", "privacy"),
                     stringAt(global, "global", "expires")};
    config.auth.privateKey = stringAt(tableAt(root, "auth"), "auth", "private_key");
    const toml::table* session = tableAt(root, "session");
    config.session = {stringAt(session, "session", "privacy"), stringAt(session, "session", "expires")};
    const toml::table* plan = tableAt(root, "plan");
    config.plan = {stringAt(plan, "plan", "privacy"), stringAt(plan, "plan", "expires")};
    const toml::table* sync = tableAt(root, "sync");
    config.sync = {boolAt(sync, "sync", "sync_all"), stringListAt(sync, "sync", "sync_projects")};
    const toml::table* providers = tableAt(root, "providers");
    config.providers = {boolAt(providers, "providers", "claude"), boolAt(providers, "providers", "copilot")};
    config.redact = redactAt(root);
    return config;
}

// Reads settings text as TOML; the error is the reader's description of what is wrong and where.
std::optional<toml::table> parseToml(const QString& text, QString* error) {
    const QByteArray utf8 = text.toUtf8();
    try {
        return toml::parse(std::string_view(utf8.constData(), utf8.size()), std::string_view("config.toml"));
    } catch (const toml::parse_error& e) {
        const toml::source_position begin = e.source().begin;
        *error = QString::fromUtf8(e.description().data(), qsizetype(e.description().size()));
        if (begin) {
            *error += QStringLiteral(" (line %1, column %2)").arg(begin.line).arg(begin.column);
        }
    }
    return std::nullopt;
}

// Parses and decodes settings text; the error says why the text is not TOML or does not fit the settings.
std::optional<TOMLConfig> parse(const QString& text, QString* error) {
    const std::optional<toml::table> root = parseToml(text, error);
    if (!root) {
        return std::nullopt;
    }
    try {
        return decode(*root);
    } catch (const DecodeError& e) {
        *error = e.description;
    }
    return std::nullopt;
}

std::optional<QString> decodeUtf8(const QByteArray& bytes) {
    // The decoder holds back a character cut off at the end of its input instead of reporting it, and a
    // setter would then write the file back without those bytes.
    if (!QByteArrayView(bytes).isValidUtf8()) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

QString notUtf8Message() {
    return QStringLiteral("config.toml is not valid UTF-8 text");
}

const QString kFileName = QStringLiteral("config.toml");

// A FIFO or a link to a device at the settings path must neither hold up the start nor fill the memory.
RegularFileReader::Result readSettingsFile() {
    return RegularFileReader::read(ConfigService::configPath(), ConfigService::settingsFileLimit);
}

} // namespace

ConfigService::ConfigService(QObject* parent) : ConfigService(Storage::settingsFile, parent) {}

ConfigService::ConfigService(Storage storage, QObject* parent)
    : QObject(parent), m_serverURL(defaultServerURL()), m_globalPrivacy(QStringLiteral("secret")),
      m_privateKeyPath(HomePaths::home() + QStringLiteral("/.qx/private.key")), m_redactRules(defaultRules()),
      m_storage(storage) {
    m_announcedSessionPrivacy = effectiveSessionPrivacy();
    m_announcedPlanPrivacy = effectivePlanPrivacy();
    stateChanged();
    reload();
}

QString ConfigService::configPath() {
    return HomePaths::qxFile(QStringLiteral("config.toml"));
}

QString ConfigService::effectiveSessionPrivacy() const {
    return m_sessionPrivacy.isEmpty() ? m_globalPrivacy : m_sessionPrivacy;
}

QString ConfigService::effectiveSessionExpires() const {
    return m_sessionExpires.isEmpty() ? m_globalExpires : m_sessionExpires;
}

QString ConfigService::effectivePlanPrivacy() const {
    return m_planPrivacy.isEmpty() ? m_globalPrivacy : m_planPrivacy;
}

QString ConfigService::effectivePlanExpires() const {
    return m_planExpires.isEmpty() ? m_globalExpires : m_planExpires;
}

ConfigService::Snapshot ConfigService::snapshot() const {
    QMutexLocker lock(&m_snapshotMutex);
    return m_snapshot;
}

bool ConfigService::isProviderEnabled(const QString& provider) const {
    QMutexLocker lock(&m_snapshotMutex);
    if (provider == QLatin1String("claude")) {
        return m_snapshot.providerClaude;
    }
    if (provider == QLatin1String("copilot")) {
        return m_snapshot.providerCopilot;
    }
    return true;
}

void ConfigService::assign(QString& member, const QString& value, void (ConfigService::*changed)()) {
    if (member != value) {
        member = value;
        emit(this->*changed)();
    }
}

void ConfigService::assign(bool& member, bool value, void (ConfigService::*changed)()) {
    if (member != value) {
        member = value;
        emit(this->*changed)();
    }
}

void ConfigService::assignSyncProjects(const QStringList& projects) {
    if (m_syncProjects != projects) {
        m_syncProjects = projects;
        emit syncProjectsChanged();
    }
}

void ConfigService::assignRedactRules(const QList<RedactRule>& rules) {
    m_redactRules = rules;
    emit redactRulesChanged();
}

void ConfigService::setConfigError(const QString& error) {
    assign(m_configError, error, &ConfigService::configErrorChanged);
}

void ConfigService::stateChanged() {
    assign(m_announcedSessionPrivacy, effectiveSessionPrivacy(), &ConfigService::effectiveSessionPrivacyChanged);
    assign(m_announcedSessionExpires, effectiveSessionExpires(), &ConfigService::effectiveSessionExpiresChanged);
    assign(m_announcedPlanPrivacy, effectivePlanPrivacy(), &ConfigService::effectivePlanPrivacyChanged);
    assign(m_announcedPlanExpires, effectivePlanExpires(), &ConfigService::effectivePlanExpiresChanged);

    Snapshot copy{m_serverURL, m_privateKeyPath, m_redactRules,    effectiveSessionExpires(), effectivePlanExpires(),
                  m_syncAll,   m_syncProjects,   m_providerClaude, m_providerCopilot,         m_configError};
    QMutexLocker lock(&m_snapshotMutex);
    m_snapshot = std::move(copy);
}

void ConfigService::reload() {
    if (isInMemory()) {
        return;
    }
    const RegularFileReader::Result file = readSettingsFile();
    // Rules already in memory (read before the file went away, or set since) stay the ones that apply.
    if (file.status == RegularFileReader::Status::missing) {
        setConfigError(QString());
        stateChanged();
        return;
    }
    // From here on something is at the path: whatever keeps it from being read is recorded, so that pushes are
    // not made with rules that differ from the ones the user wrote.
    if (!file.ok()) {
        setConfigError(file.describe(kFileName));
        stateChanged();
        return;
    }
    const std::optional<QString> text = decodeUtf8(file.bytes);
    if (!text) {
        setConfigError(notUtf8Message());
        stateChanged();
        return;
    }
    QString error;
    const std::optional<TOMLConfig> config = parse(*text, &error);
    if (!config) {
        printLine(QStringLiteral("Failed to parse config.toml: %1").arg(error));
        setConfigError(QStringLiteral("Failed to parse config.toml: %1").arg(error));
        stateChanged();
        return;
    }

    const TOMLConfig& c = *config;
    if (c.global.server && !c.global.server->isEmpty()) {
        assign(m_serverURL, *c.global.server, &ConfigService::serverURLChanged);
    }
    if (c.global.privacy && !c.global.privacy->isEmpty()) {
        assign(m_globalPrivacy, *c.global.privacy, &ConfigService::globalPrivacyChanged);
    }
    if (c.global.expires) {
        assign(m_globalExpires, *c.global.expires, &ConfigService::globalExpiresChanged);
    }
    if (c.auth.privateKey && !c.auth.privateKey->isEmpty()) {
        const QString& key = *c.auth.privateKey;
        const QString resolved = key.startsWith(QLatin1String("~/")) ? HomePaths::home() + key.mid(1) : key;
        assign(m_privateKeyPath, resolved, &ConfigService::privateKeyPathChanged);
    }
    if (c.session.privacy) {
        assign(m_sessionPrivacy, *c.session.privacy, &ConfigService::sessionPrivacyChanged);
    }
    if (c.session.expires) {
        assign(m_sessionExpires, *c.session.expires, &ConfigService::sessionExpiresChanged);
    }
    if (c.plan.privacy) {
        assign(m_planPrivacy, *c.plan.privacy, &ConfigService::planPrivacyChanged);
    }
    if (c.plan.expires) {
        assign(m_planExpires, *c.plan.expires, &ConfigService::planExpiresChanged);
    }
    if (c.sync.syncAll) {
        assign(m_syncAll, *c.sync.syncAll, &ConfigService::syncAllChanged);
    }
    if (c.sync.syncProjects) {
        assignSyncProjects(*c.sync.syncProjects);
    }
    if (c.providers.claude) {
        assign(m_providerClaude, *c.providers.claude, &ConfigService::providerClaudeChanged);
    }
    if (c.providers.copilot) {
        assign(m_providerCopilot, *c.providers.copilot, &ConfigService::providerCopilotChanged);
    }
    // A file in which the rules were never written means the built-in rules, also when it held others
    // earlier in this run and the user took the whole rules key out by hand.
    QList<RedactRule> rules;
    if (c.redact) {
        rules.reserve(c.redact->size());
        for (const TOMLRedact& rule : *c.redact) {
            rules << RedactRule(rule.name.value_or(QString()), rule.pattern.value_or(QString()));
        }
    } else {
        rules = defaultRules();
    }
    assignRedactRules(rules);
    setConfigError(QString());
    stateChanged();
}

namespace {

// What a new settings file holds: the commented template with the built-in rules.
QString templateText() {
    return TOMLWriter::serialize(QStringLiteral("secret"), QString(), QString(), QString(), QString(), QString(),
                                 ConfigService::defaultRules());
}

} // namespace

void ConfigService::scaffoldIfMissing() {
    if (isInMemory()) {
        return;
    }
    if (!QFileInfo::exists(HomePaths::qxDir())) {
        (void)HomePaths::ensureQxDir();
    }
    const QString path = configPath();
    // A dangling symbolic link counts as something at that path as well.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        return;
    }
    const QByteArray text = templateText().toUtf8();
    // The file appears complete or not at all, and one that appeared meanwhile is never overwritten.
    if (AtomicFile::createNew(path, text, AtomicFile::readableByAll) != AtomicFile::Result::written) {
        return;
    }
    reload();
}

template <typename Edit, typename ReadsBack>
void ConfigService::writeEdit(const QString& what, Edit&& edit, ReadsBack&& readsBack) {
    if (isInMemory()) {
        return;
    }
    const QString path = configPath();
    QString text;
    // How well the file reads before the edit: the edit may leave it no worse.
    bool parsesAsToml = true;
    bool decodes = true;
    const RegularFileReader::Result file = readSettingsFile();
    if (file.status != RegularFileReader::Status::missing) {
        // Nothing is written over a file that could not be read: it may be the user's, just not readable now.
        if (!file.ok()) {
            throw FileError(file.describe(kFileName));
        }
        const std::optional<QString> decoded = decodeUtf8(file.bytes);
        if (!decoded) {
            throw FileError(notUtf8Message());
        }
        text = *decoded;
        QString ignored;
        parsesAsToml = parseToml(text, &ignored).has_value();
        decodes = parsesAsToml && parse(text, &ignored).has_value();
    } else {
        // A change made before any settings file exists starts the file from its template, as onboarding would
        // have made it: the user finds the commented keys and the rules that apply written out.
        text = templateText();
    }
    const QString edited = edit(text);
    // The editor works on lines, so a file shaped in ways it does not expect could come out broken; a
    // settings file that reads today must never be turned into one that does not. A file that is TOML but
    // holds a value of the wrong type must stay TOML: the key set beside a dotted sub-key of the same name
    // would make it a syntax error.
    // Parsing alone is not enough: an edit that lands in the wrong table (inside a multi-line string, under
    // an array of tables) leaves a readable file in which the old value comes back at the next start.
    const auto unreadable = [&what](const QString& error) {
        return FileError(
            QStringLiteral("Cannot change %1: config.toml would no longer read (%2); the file was not changed")
                .arg(what, error));
    };
    QString editedError;
    const std::optional<toml::table> editedRoot = parsesAsToml ? parseToml(edited, &editedError) : std::nullopt;
    if (parsesAsToml && !editedRoot) {
        throw unreadable(editedError);
    }
    if (decodes) {
        try {
            (void)decode(*editedRoot);
        } catch (const DecodeError& e) {
            throw unreadable(e.description);
        }
    }
    // The setting itself is read back also from a file that holds some other wrong value: when the table it
    // belongs to is not a table at all (`global = "x"`), the editor finds no place for the key and the text
    // comes out unchanged, which must not pass for a change that was saved.
    if (editedRoot) {
        bool written = false;
        try {
            written = readsBack(*editedRoot);
        } catch (const DecodeError& e) {
            throw FileError(QStringLiteral("Cannot change %1: in config.toml, %2; the file was not changed")
                                .arg(what, e.description));
        }
        if (!written) {
            throw FileError(QStringLiteral("config.toml holds %1 in a form this editor cannot change (an inline "
                                           "table over several lines, say); the file was not changed")
                                .arg(what));
        }
    }
    // A settings file kept as a link (into a folder of dotfiles, say) is written where the link leads, so the
    // link survives the edit.
    const QString target = QFileInfo(path).isSymLink() ? QFileInfo(path).canonicalFilePath() : path;
    if (const std::optional<QString> error = AtomicFile::replace(target.isEmpty() ? path : target, edited.toUtf8())) {
        throw FileError(QStringLiteral("Cannot write config.toml: %1").arg(*error));
    }
}

namespace {

QString describeKey(const QString& section, const QString& key) {
    return QStringLiteral("\"%1\" of [%2]").arg(key, section);
}

// The settings of the parsed file, read one at a time as reload() reads them: DecodeError when the setting,
// or the table it belongs to, has the wrong type.
std::optional<QString> stringSetting(const toml::table& root, const QString& section, const QString& key) {
    const QByteArray table = section.toUtf8();
    return stringAt(tableAt(root, table.constData()), table.constData(), key.toUtf8().constData());
}

std::optional<bool> boolSetting(const toml::table& root, const QString& section, const QString& key) {
    const QByteArray table = section.toUtf8();
    return boolAt(tableAt(root, table.constData()), table.constData(), key.toUtf8().constData());
}

} // namespace

void ConfigService::persistKey(const QString& section, const QString& key, const QString& value) {
    writeEdit(
        describeKey(section, key),
        [&](const QString& text) { return TOMLWriter::setRawKey(text, section, key, TOMLWriter::basicString(value)); },
        [&](const toml::table& root) { return stringSetting(root, section, key) == value; });
}

void ConfigService::persistRedactRules(const QList<RedactRule>& rules) {
    writeEdit(
        QStringLiteral("the redaction rules"),
        [&](const QString& text) { return TOMLWriter::setRedactRules(text, rules); },
        [&](const toml::table& root) {
            const std::optional<QList<TOMLRedact>> written = redactAt(root);
            // Without any rules key the file would mean the built-in rules, not the ones written.
            if (!written) {
                return false;
            }
            return std::equal(written->begin(), written->end(), rules.begin(), rules.end(),
                              [](const TOMLRedact& read, const RedactRule& rule) {
                                  return read.name.value_or(QString()) == rule.name &&
                                         read.pattern.value_or(QString()) == rule.pattern;
                              });
        });
}

namespace {
QString flag(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

void ConfigService::setSyncAll(bool syncAll) {
    assign(m_syncAll, syncAll, &ConfigService::syncAllChanged);
    stateChanged();
    writeEdit(
        describeKey(QStringLiteral("sync"), QStringLiteral("sync_all")),
        [&](const QString& text) {
            return TOMLWriter::setRawKey(text, QStringLiteral("sync"), QStringLiteral("sync_all"), flag(syncAll));
        },
        [&](const toml::table& root) {
            return boolSetting(root, QStringLiteral("sync"), QStringLiteral("sync_all")) == syncAll;
        });
}

void ConfigService::setSyncProjects(const QStringList& projects) {
    assignSyncProjects(projects);
    stateChanged();
    writeEdit(
        describeKey(QStringLiteral("sync"), QStringLiteral("sync_projects")),
        [&](const QString& text) {
            return TOMLWriter::setArrayKey(text, QStringLiteral("sync"), QStringLiteral("sync_projects"), projects);
        },
        [&](const toml::table& root) {
            return stringListAt(tableAt(root, "sync"), "sync", "sync_projects") == projects;
        });
}

void ConfigService::setProviderEnabled(const QString& provider, bool enabled) {
    if (provider == QLatin1String("claude")) {
        assign(m_providerClaude, enabled, &ConfigService::providerClaudeChanged);
    } else if (provider == QLatin1String("copilot")) {
        assign(m_providerCopilot, enabled, &ConfigService::providerCopilotChanged);
    } else {
        return;
    }
    stateChanged();
    writeEdit(
        describeKey(QStringLiteral("providers"), provider),
        [&](const QString& text) {
            return TOMLWriter::setRawKey(text, QStringLiteral("providers"), provider, flag(enabled));
        },
        [&](const toml::table& root) { return boolSetting(root, QStringLiteral("providers"), provider) == enabled; });
}

void ConfigService::setGlobalPrivacy(const QString& value) {
    assign(m_globalPrivacy, value, &ConfigService::globalPrivacyChanged);
    stateChanged();
    persistKey(QStringLiteral("global"), QStringLiteral("privacy"), value);
}

void ConfigService::setGlobalExpires(const QString& value) {
    assign(m_globalExpires, value, &ConfigService::globalExpiresChanged);
    stateChanged();
    persistKey(QStringLiteral("global"), QStringLiteral("expires"), value);
}

void ConfigService::setSessionPrivacy(const QString& value) {
    assign(m_sessionPrivacy, value, &ConfigService::sessionPrivacyChanged);
    stateChanged();
    persistKey(QStringLiteral("session"), QStringLiteral("privacy"), value);
}

void ConfigService::setSessionExpires(const QString& value) {
    assign(m_sessionExpires, value, &ConfigService::sessionExpiresChanged);
    stateChanged();
    persistKey(QStringLiteral("session"), QStringLiteral("expires"), value);
}

void ConfigService::setPlanPrivacy(const QString& value) {
    assign(m_planPrivacy, value, &ConfigService::planPrivacyChanged);
    stateChanged();
    persistKey(QStringLiteral("plan"), QStringLiteral("privacy"), value);
}

void ConfigService::setPlanExpires(const QString& value) {
    assign(m_planExpires, value, &ConfigService::planExpiresChanged);
    stateChanged();
    persistKey(QStringLiteral("plan"), QStringLiteral("expires"), value);
}

void ConfigService::addRedactRule(const QString& name, const QString& pattern) {
    QList<RedactRule> rules = m_redactRules;
    rules << RedactRule(name, pattern);
    assignRedactRules(rules);
    stateChanged();
    persistRedactRules(rules);
}

void ConfigService::updateRedactRule(const QString& id, const QString& name, const QString& pattern) {
    QList<RedactRule> rules = m_redactRules;
    const auto it = std::find_if(rules.begin(), rules.end(), [&](const RedactRule& rule) { return rule.id == id; });
    if (it == rules.end()) {
        return;
    }
    *it = RedactRule(name, pattern);
    assignRedactRules(rules);
    stateChanged();
    persistRedactRules(rules);
}

void ConfigService::deleteRedactRule(const QString& id) {
    QList<RedactRule> rules = m_redactRules;
    rules.removeIf([&](const RedactRule& rule) { return rule.id == id; });
    assignRedactRules(rules);
    stateChanged();
    persistRedactRules(rules);
}

void ConfigService::resetRedactRules() {
    assignRedactRules(defaultRules());
    stateChanged();
    persistRedactRules(m_redactRules);
}

} // namespace pellix
