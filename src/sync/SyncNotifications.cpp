/*
 * Turns the push outcomes of a pass into at most two finished notifications. forOutcomes() splits
 * them by success, and the formatting functions word each group, naming items while there are few
 * and counting them otherwise. Nothing is posted or stored here.
 */
#include "sync/SyncNotifications.h"

#include <QStringList>
#include <QUuid>
#include <set>

namespace pellix::SyncNotifications {

namespace {

// Adds a plain "s", so it suits only nouns with a regular plural: 1 gives "1 session", 5 gives "5
// sessions".
QString countPart(qsizetype count, const QString& noun) {
    return QString::number(count) + QLatin1Char(' ') + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

UserNotification make(std::optional<QString> subtitle, QString body) {
    // Each notification gets a new UUID, while the title and the thread identifier stay the same.
    return UserNotification{title, std::move(subtitle), std::move(body), threadIdentifier,
                            QUuid::createUuid().toString(QUuid::WithoutBraces)};
}

} // namespace

QString formatSuccessBody(const std::vector<PushOutcome>& successes) {
    const auto n = static_cast<qsizetype>(successes.size());
    if (n == 1) {
        return QStringLiteral("Pushed: ") + successes.front().name;
    }
    qsizetype sessions = 0;
    QStringList names;
    for (const PushOutcome& outcome : successes) {
        sessions += outcome.isSession ? 1 : 0;
        names.append(outcome.name);
    }
    const qsizetype plans = n - sessions;
    // Names are listed for two or three items of one kind: three plans give "Pushed 3 plans: A, B,
    // C", but four plans give "Pushed 4 plans".
    if (n <= 3 && (plans == 0 || sessions == 0)) {
        // The three values are filled in by one arg() call, so an item name that contains "%1"
        // stays as it is.
        return QStringLiteral("Pushed %1 %2: %3")
            .arg(QString::number(n), plans == 0 ? QStringLiteral("sessions") : QStringLiteral("plans"),
                 names.join(QStringLiteral(", ")));
    }
    QStringList parts;
    if (sessions > 0) {
        parts.append(countPart(sessions, QStringLiteral("session")));
    }
    if (plans > 0) {
        parts.append(countPart(plans, QStringLiteral("plan")));
    }
    return QStringLiteral("Pushed ") + parts.join(QStringLiteral(", "));
}

std::optional<QString> formatProjectSubtitle(const std::vector<PushOutcome>& successes) {
    // The set folds repeated names: "a", "a" and an empty project give "a", while "a" and "b" give
    // no subtitle.
    std::set<QString> projects;
    for (const PushOutcome& outcome : successes) {
        if (!outcome.project.isEmpty()) {
            projects.insert(outcome.project);
        }
    }
    if (projects.size() == 1) {
        return *projects.begin();
    }
    return std::nullopt;
}

QString formatErrorBody(const std::vector<PushOutcome>& failures) {
    if (failures.size() == 1) {
        return QStringLiteral("Failed to push: ") + failures.front().name;
    }
    return QString::number(static_cast<qsizetype>(failures.size())) + QStringLiteral(" items failed to push");
}

std::vector<UserNotification> forOutcomes(const std::vector<PushOutcome>& outcomes, bool notifyOnSuccess,
                                          bool notifyOnError) {
    std::vector<PushOutcome> successes;
    std::vector<PushOutcome> failures;
    for (const PushOutcome& outcome : outcomes) {
        (outcome.success ? successes : failures).push_back(outcome);
    }
    std::vector<UserNotification> notifications;
    // The formatting functions expect at least one outcome, hence the test for an empty group.
    if (!successes.empty() && notifyOnSuccess) {
        notifications.push_back(make(formatProjectSubtitle(successes), formatSuccessBody(successes)));
    }
    if (!failures.empty() && notifyOnError) {
        notifications.push_back(make(std::nullopt, formatErrorBody(failures)));
    }
    return notifications;
}

} // namespace pellix::SyncNotifications
