/*
 * Describes one session transcript on disk as a plain value, and names the two providers as shared
 * constants.
 */
#pragma once

#include <QString>
#include <optional>

#include "records/TimePoint.h"

namespace pellix {

inline const QString kClaudeProvider = QStringLiteral("claude");
inline const QString kCopilotProvider = QStringLiteral("copilot");

// A session transcript found on disk.
struct LocalSession {
    QString id;
    QString provider;
    QString path;
    QString project;
    std::optional<QString> title;
    qint64 turnCount = 0;
    qint64 fileSize = 0;
    TimePoint modified;
    std::optional<QString> gitBranch;

    // Compares every field, so a different `modified` alone makes two records unequal.
    bool operator==(const LocalSession&) const = default;
};

} // namespace pellix
