#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <stdexcept>

#include "settings/RedactRule.h"

namespace pellix {

// The one settings object of the process, kept in step with ~/.qx/config.toml. It reads the file when it
// is created and on reload(); every setter changes the property in memory and then edits the file's text
// line by line, so hand-written comments and keys survive. All changes happen on the main thread; workers
// read the values through snapshot().
class ConfigService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString serverURL READ serverURL NOTIFY serverURLChanged)
    Q_PROPERTY(QString globalPrivacy READ globalPrivacy NOTIFY globalPrivacyChanged)
    Q_PROPERTY(QString globalExpires READ globalExpires NOTIFY globalExpiresChanged)
    Q_PROPERTY(QString sessionPrivacy READ sessionPrivacy NOTIFY sessionPrivacyChanged)
    Q_PROPERTY(QString sessionExpires READ sessionExpires NOTIFY sessionExpiresChanged)
    Q_PROPERTY(QString planPrivacy READ planPrivacy NOTIFY planPrivacyChanged)
    Q_PROPERTY(QString planExpires READ planExpires NOTIFY planExpiresChanged)
    Q_PROPERTY(QString privateKeyPath READ privateKeyPath NOTIFY privateKeyPathChanged)
    Q_PROPERTY(bool syncAll READ syncAll NOTIFY syncAllChanged)
    Q_PROPERTY(QStringList syncProjects READ syncProjects NOTIFY syncProjectsChanged)
    Q_PROPERTY(bool providerClaude READ providerClaude NOTIFY providerClaudeChanged)
    Q_PROPERTY(bool providerCopilot READ providerCopilot NOTIFY providerCopilotChanged)
    Q_PROPERTY(QList<pellix::RedactRule> redactRules READ redactRules NOTIFY redactRulesChanged)
    Q_PROPERTY(QString effectiveSessionPrivacy READ effectiveSessionPrivacy NOTIFY effectiveSessionPrivacyChanged)
    Q_PROPERTY(QString effectiveSessionExpires READ effectiveSessionExpires NOTIFY effectiveSessionExpiresChanged)
    Q_PROPERTY(QString effectivePlanPrivacy READ effectivePlanPrivacy NOTIFY effectivePlanPrivacyChanged)
    Q_PROPERTY(QString effectivePlanExpires READ effectivePlanExpires NOTIFY effectivePlanExpiresChanged)
    Q_PROPERTY(QString configError READ configError NOTIFY configErrorChanged)

public:
    using RedactRule = pellix::RedactRule;

    // A setter could not read the existing settings file or write the new text. The file keeps its
    // previous content; the property keeps its new value in memory.
    class FileError : public std::runtime_error {
    public:
        explicit FileError(const QString& message) : std::runtime_error(message.toStdString()) {}
        QString message() const { return QString::fromStdString(what()); }
    };

    // A consistent copy of what workers need, safe to take from any thread.
    struct Snapshot {
        QString serverURL;
        QString privateKeyPath;
        // The rules that pushes apply, the same that redactRules() gives.
        QList<RedactRule> redactRules;
        QString effectiveSessionExpires;
        QString effectivePlanExpires;
        bool syncAll = true;
        QStringList syncProjects;
        bool providerClaude = true;
        bool providerCopilot = true;
        // Not empty while the settings file exists but cannot be read; session pushes must then be refused,
        // because the rules above are not the ones the user wrote.
        QString configError;
    };

    // Where the settings live: the settings file, or this object alone (nothing is read or written, so the
    // built-in defaults hold until a setter changes them; screenshots use it to stay clear of the home folder).
    enum class Storage { settingsFile, inMemory };

    explicit ConfigService(QObject* parent = nullptr);
    explicit ConfigService(Storage storage, QObject* parent = nullptr);

    bool isInMemory() const { return m_storage == Storage::inMemory; }

    // The twenty built-in rules, built once per process; their ids stay the same for its whole life.
    static const QList<RedactRule>& defaultRules();
    // ~/.qx/config.toml of the current home folder.
    static QString configPath();
    // A settings file is a few KiB; one larger than this is refused unread rather than taken into memory.
    static constexpr qint64 settingsFileLimit = qint64(4) << 20;

    QString serverURL() const { return m_serverURL; }
    QString globalPrivacy() const { return m_globalPrivacy; }
    QString globalExpires() const { return m_globalExpires; }
    QString sessionPrivacy() const { return m_sessionPrivacy; }
    QString sessionExpires() const { return m_sessionExpires; }
    QString planPrivacy() const { return m_planPrivacy; }
    QString planExpires() const { return m_planExpires; }
    QString privateKeyPath() const { return m_privateKeyPath; }
    bool syncAll() const { return m_syncAll; }
    QStringList syncProjects() const { return m_syncProjects; }
    bool providerClaude() const { return m_providerClaude; }
    bool providerCopilot() const { return m_providerCopilot; }
    // The rules that apply: those the settings file holds, or the built-in ones while it holds neither a rule
    // table nor a rules key (or there is no file). Only rules the user removed mean none: the file then says
    // `redact = []`.
    QList<RedactRule> redactRules() const { return m_redactRules; }
    QString effectiveSessionPrivacy() const;
    QString effectiveSessionExpires() const;
    QString effectivePlanPrivacy() const;
    QString effectivePlanExpires() const;
    // The reason the existing settings file could not be read, or empty when it read fine (or is missing).
    QString configError() const { return m_configError; }

    // Thread-safe.
    Snapshot snapshot() const;
    // Thread-safe: the session scan asks from its worker. Unknown provider names are enabled.
    bool isProviderEnabled(const QString& provider) const;

    // Reads the settings file and lays what it holds over the current values. Never throws.
    void reload();
    // Creates ~/.qx and, when missing, the settings file from the template with the built-in rules, then
    // reloads. Never throws.
    void scaffoldIfMissing();

    // Each setter changes the property, then writes the file; they throw FileError.
    void setSyncAll(bool syncAll);
    void setSyncProjects(const QStringList& projects);
    void setProviderEnabled(const QString& provider, bool enabled);
    void setGlobalPrivacy(const QString& value);
    void setGlobalExpires(const QString& value);
    void setSessionPrivacy(const QString& value);
    void setSessionExpires(const QString& value);
    void setPlanPrivacy(const QString& value);
    void setPlanExpires(const QString& value);
    void addRedactRule(const QString& name, const QString& pattern);
    void updateRedactRule(const QString& id, const QString& name, const QString& pattern);
    void deleteRedactRule(const QString& id);
    void resetRedactRules();

signals:
    void serverURLChanged();
    void globalPrivacyChanged();
    void globalExpiresChanged();
    void sessionPrivacyChanged();
    void sessionExpiresChanged();
    void planPrivacyChanged();
    void planExpiresChanged();
    void privateKeyPathChanged();
    void syncAllChanged();
    void syncProjectsChanged();
    void providerClaudeChanged();
    void providerCopilotChanged();
    void redactRulesChanged();
    void effectiveSessionPrivacyChanged();
    void effectiveSessionExpiresChanged();
    void effectivePlanPrivacyChanged();
    void effectivePlanExpiresChanged();
    void configErrorChanged();

private:
    void assign(QString& member, const QString& value, void (ConfigService::*changed)());
    void assign(bool& member, bool value, void (ConfigService::*changed)());
    void assignSyncProjects(const QStringList& projects);
    void assignRedactRules(const QList<RedactRule>& rules);
    void setConfigError(const QString& error);
    // Announces the derived values that really changed and refreshes the workers' copy.
    void stateChanged();

    // Reads the file, applies `edit` to its text and writes the result, after checking that the new text
    // reads back with the change (`readsBack`, given the parsed new text; it reads only the changed setting,
    // so a wrong value elsewhere in the file does not hide it); `what` names the change in the error when it
    // does not.
    template <typename Edit, typename ReadsBack>
    void writeEdit(const QString& what, Edit&& edit, ReadsBack&& readsBack);
    void persistKey(const QString& section, const QString& key, const QString& value);
    void persistRedactRules(const QList<RedactRule>& rules);

    QString m_serverURL;
    QString m_globalPrivacy;
    QString m_globalExpires;
    QString m_sessionPrivacy;
    QString m_sessionExpires;
    QString m_planPrivacy;
    QString m_planExpires;
    QString m_privateKeyPath;
    bool m_syncAll = true;
    QStringList m_syncProjects;
    bool m_providerClaude = true;
    bool m_providerCopilot = true;
    QList<RedactRule> m_redactRules;
    QString m_configError;
    Storage m_storage = Storage::settingsFile;

    // The derived values as last announced.
    QString m_announcedSessionPrivacy;
    QString m_announcedSessionExpires;
    QString m_announcedPlanPrivacy;
    QString m_announcedPlanExpires;

    mutable QMutex m_snapshotMutex;
    Snapshot m_snapshot;
};

} // namespace pellix
