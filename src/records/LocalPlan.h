#pragma once

#include <QString>
#include <optional>

#include "records/TimePoint.h"

namespace pellix {

// A plan file found on disk; `id` is the file name with ".md", `name` the file name without it.
struct LocalPlan {
    QString id;
    QString path;
    QString name;
    std::optional<QString> title;
    QString project;
    qint64 fileSize = 0;
    TimePoint modified;
};

} // namespace pellix
