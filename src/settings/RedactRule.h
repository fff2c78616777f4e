#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>

namespace pellix {

// A named regular expression (ICU syntax) whose every match is blanked out of a session before upload.
// `id` tells rules apart inside the running process only: every construction draws a new one, and it is
// never written to or read from the settings file.
struct RedactRule {
    QString id;
    QString name;
    QString pattern;

    RedactRule() : id(newId()) {}
    RedactRule(QString ruleName, QString rulePattern)
        : id(newId()), name(std::move(ruleName)), pattern(std::move(rulePattern)) {}
    RedactRule(QString ruleId, QString ruleName, QString rulePattern)
        : id(std::move(ruleId)), name(std::move(ruleName)), pattern(std::move(rulePattern)) {}

    friend bool operator==(const RedactRule&, const RedactRule&) = default;

    static QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }
};

using RedactRules = QList<RedactRule>;

} // namespace pellix

Q_DECLARE_METATYPE(pellix::RedactRule)
