#pragma once

#include <QString>
#include <QStringView>
#include <optional>

#include "records/TimePoint.h"

namespace pellix {

// What the plan and skill scans need beyond the readers in FileSystem.h. They report failure as none.
namespace discoveryfiles {

struct OwnAttributes {
    enum class Kind { file, folder, other };
    Kind kind = Kind::other;
    qint64 size = 0;
    TimePoint modified = TimePoint::distantPast();
};

// The entry's own attributes and its kind: for a symbolic link those of the link (kind `other`), not of its
// target, so a walk never follows one.
std::optional<OwnAttributes> readOwnAttributes(const QString& path);

// Whether something of any kind exists at `path`, following symbolic links (a dangling link does not count).
bool existsFollowingLinks(const QString& path);

// Removes spaces and tabs at both ends: the Unicode space separators and the character tabulation. Line
// breaks, carriage returns included, stay.
QStringView trimHorizontalSpace(QStringView text);

} // namespace discoveryfiles
} // namespace pellix
