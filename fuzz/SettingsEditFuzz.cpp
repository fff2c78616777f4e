// The settings setters on a file that reads fine: the file still reads fine, holds the value just set, and
// every other value, foreign keys and tables included, stays as it was.
//
// Input: one byte choosing the setter, the value up to the first NUL, then the settings file.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdlib>
#include <toml++/toml.h>

#include "FuzzCheck.h"
#include "settings/ConfigService.h"

using pellix::ConfigService;
using pellix::fuzz::check;

namespace {

// One ConfigService's answers, gathered so that the settings before and after an edit compare with
// a single ==.
struct Values {
    QString globalPrivacy, globalExpires, sessionPrivacy, sessionExpires, planPrivacy, planExpires, serverURL,
        privateKeyPath;
    bool syncAll;
    QStringList syncProjects;
    bool claude, copilot;
    QList<std::pair<QString, QString>> rules;

    explicit Values(const ConfigService& c)
        : globalPrivacy(c.globalPrivacy()), globalExpires(c.globalExpires()), sessionPrivacy(c.sessionPrivacy()),
          sessionExpires(c.sessionExpires()), planPrivacy(c.planPrivacy()), planExpires(c.planExpires()),
          serverURL(c.serverURL()), privateKeyPath(c.privateKeyPath()), syncAll(c.syncAll()),
          syncProjects(c.syncProjects()), claude(c.providerClaude()), copilot(c.providerCopilot()) {
        // Rules become plain pairs because those have an == of their own. The list comparison
        // minds order and duplicates, so a new rule is expected at the end.
        for (const pellix::RedactRule& rule : c.redactRules()) {
            rules << std::pair{rule.name, rule.pattern};
        }
    }
    bool operator==(const Values&) const = default;
};

// A second reader beside ConfigService. A parse failure comes back as an empty optional, so the
// caller can report it as a disagreement.
std::optional<toml::table> readToml(const QByteArray& text) {
    try {
        return toml::parse(std::string_view(text.constData(), std::size_t(text.size())));
    } catch (const toml::parse_error&) {
        return std::nullopt;
    }
}

// The document without the one key the setter owns (and without its table when that held nothing else).
void dropKey(toml::table& root, const char* section, const char* key) {
    // Without a key the setter owns the whole section, as with the redact rules, so everything
    // under that name goes.
    if (!key) {
        root.erase(section);
        return;
    }
    // The lookup inserts nothing. A section that is absent or not a table is left alone, so such a
    // difference still shows in the comparison.
    if (toml::table* table = root[section].as_table()) {
        table->erase(key);
        // A setter may have to create its table. If only the edited file has [plan] with privacy
        // in it, dropping the key leaves an empty table on one side, and the two documents would
        // differ for no fault of the setter.
        if (table->empty()) {
            root.erase(section);
        }
    }
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncation keeps the tail of a longer earlier input out of this one. The file closes on return,
// before the caller builds a ConfigService on it.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(),
          "cannot write the settings file");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A home of its own; the user's settings are never touched.
    const QString home = pellix::fuzz::scratchFolder("home");
    // HOME has to change before anything asks for the settings path. The folder is made here
    // because opening a file for writing does not create missing folders.
    if (setenv("HOME", home.toLocal8Bit().constData(), 1) != 0 || !QDir(home).mkpath(QStringLiteral(".qx"))) {
        pellix::fuzz::fail("cannot set up the home folder");
    }
    return 0;
}

// The bytes 3, '7', 'd', 0 followed by a document call setSessionExpires("7d") on that document.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const qsizetype split = bytes.indexOf('\0');
    if (split < 0) {
        return 0;
    }
    const QString value = QString::fromUtf8(bytes.left(split));
    // The reader takes an empty global privacy for the default one, and the settings window offers only
    // named levels; that setter is tried with names.
    if (data[0] % 10 == 0 && value.isEmpty()) {
        return 0;
    }
    const QByteArray document = bytes.mid(split + 1);
    const QString path = ConfigService::configPath();
    writeFile(path, document);

    ConfigService before;
    // A file the reader rejects is outside the promise under test, so the input is passed over.
    if (!before.configError().isEmpty()) {
        return 0;
    }
    const Values old(before);
    Values expected = old;
    const char* section = nullptr;
    const char* key = nullptr;
    try {
        // Each case records three things: the call made, the one change expected in the values,
        // and the section and key that dropKey must ignore.
        switch (data[0] % 10) {
        case 0:
            before.setGlobalPrivacy(value), expected.globalPrivacy = value, section = "global", key = "privacy";
            break;
        case 1:
            before.setGlobalExpires(value), expected.globalExpires = value, section = "global", key = "expires";
            break;
        case 2:
            before.setSessionPrivacy(value), expected.sessionPrivacy = value, section = "session", key = "privacy";
            break;
        case 3:
            before.setSessionExpires(value), expected.sessionExpires = value, section = "session", key = "expires";
            break;
        case 4:
            before.setPlanPrivacy(value), expected.planPrivacy = value, section = "plan", key = "privacy";
            break;
        case 5:
            before.setPlanExpires(value), expected.planExpires = value, section = "plan", key = "expires";
            break;
        // The length stands in for a boolean: three characters switch it on, an empty value
        // switches it off.
        case 6:
            expected.syncAll = value.size() % 2 == 1, section = "sync", key = "sync_all";
            before.setSyncAll(expected.syncAll);
            break;
        case 7:
            // An empty value splits into a list holding one empty string, not into an empty list.
            expected.syncProjects = value.split(QLatin1Char('\n')), section = "sync", key = "sync_projects";
            before.setSyncProjects(expected.syncProjects);
            break;
        // Length parity picks the provider and the tens of the first byte pick the state: 18
        // enables, 28 disables.
        case 8: {
            const bool claude = value.size() % 2 == 0;
            const bool enabled = (data[0] / 10) % 2 == 1;
            (claude ? expected.claude : expected.copilot) = enabled, section = "providers";
            key = claude ? "claude" : "copilot";
            before.setProviderEnabled(QString::fromLatin1(key), enabled);
            break;
        }
        // The first line is the name and the rest the pattern: "a\nb\nc" gives "a" and "b\nc". The
        // key stays null, so all of redact is dropped before comparing.
        default: {
            const QString name = value.section(QLatin1Char('\n'), 0, 0);
            const QString pattern = value.section(QLatin1Char('\n'), 1);
            expected.rules << std::pair{name, pattern}, section = "redact";
            before.addRedactRule(name, pattern);
            break;
        }
        }
    } catch (const ConfigService::FileError& e) {
        pellix::fuzz::fail("a setter refused a settings file that reads fine: " + e.message().toStdString());
    }

    const QByteArray edited = readFile(path);
    // A fresh service has to read the file again, so the check cannot pass on values that only the
    // edited object remembers.
    ConfigService after;
    check(after.configError().isEmpty(), "the edited file does not read: " + after.configError().toStdString());
    check(Values(after) == expected, "the edited file does not hold the values it should");

    // Values sees only known settings; comparing whole documents covers foreign keys and tables
    // too. Comments and layout are not part of a parsed table and go unchecked.
    std::optional<toml::table> oldDocument = readToml(document);
    std::optional<toml::table> newDocument = readToml(edited);
    check(oldDocument && newDocument, "toml++ disagrees with the settings reader");
    dropKey(*oldDocument, section, key);
    dropKey(*newDocument, section, key);
    check(*oldDocument == *newDocument, "a setter changed a key it does not own");
    return 0;
}
