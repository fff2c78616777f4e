#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

namespace pellix {

struct PushEventPlan {
    QString nanoid;
    QString name;
    QString url;
    qint64 version = 0;
    bool created = false;

    static PushEventPlan fromJson(const nlohmann::json& json);
};

// One line of a push reply. Step "done" means success; step "error" carries the failure in `error`,
// where the prefixes "rate_limited:" and "quota_exceeded:" mark the two failures handled specially.
struct PushEvent {
    static inline const QString doneStep = QStringLiteral("done");
    static inline const QString errorStep = QStringLiteral("error");
    static inline const QString rateLimitedPrefix = QStringLiteral("rate_limited:");
    static inline const QString quotaExceededPrefix = QStringLiteral("quota_exceeded:");

    QString step;
    std::optional<QString> detail;
    std::optional<QString> error;
    std::optional<QString> nanoid;
    std::optional<QString> url;
    std::optional<qint64> version;
    std::optional<bool> changed;
    std::optional<QString> projectNanoid;
    std::optional<QString> projectLabel;
    std::optional<std::vector<PushEventPlan>> plans;

    static PushEvent fromJson(const nlohmann::json& json);
    // Decodes one reply line; none for a line that is not JSON or does not match the record.
    static std::optional<PushEvent> fromLine(const QByteArray& line);
    // An "error" event made by the client itself, every other field absent.
    static PushEvent failure(const QString& message);

    bool isDone() const { return step == doneStep; }
    bool isError() const { return step == errorStep; }
    // The rest of the error text after "rate_limited:", when it carries that prefix.
    std::optional<QString> rateLimitDetail() const;
    // The service's message after "quota_exceeded:", when the error carries that prefix.
    std::optional<QString> quotaMessage() const;
};

} // namespace pellix
