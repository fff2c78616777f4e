#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

#include "records/TimePoint.h"

namespace pellix {

// Small file-system readers shared by the plan and skill scans. They report failure as none and never throw.
namespace discoveryfiles {

// The names in a folder, one level, hidden ones included, in the order the system returns them (unsorted);
// none when the folder cannot be listed (missing, not a folder, no permission).
std::optional<QStringList> listFolderEntries(const QString& path);

struct OwnAttributes {
    enum class Kind { file, folder, other };
    Kind kind = Kind::other;
    qint64 size = 0;
    TimePoint modified = TimePoint::distantPast();
};

// The entry's own attributes: for a symbolic link those of the link, not of its target.
std::optional<OwnAttributes> readOwnAttributes(const QString& path);

// Whether something of any kind exists at `path`, following symbolic links.
bool existsFollowingLinks(const QString& path);
// Whether `path` is a folder or a symbolic link that leads to one.
bool isFolderFollowingLinks(const QString& path);

// Removes spaces and tabs at both ends: the Unicode space separators and the character tabulation. Line
// breaks, carriage returns included, stay.
QStringView trimHorizontalSpace(QStringView text);

} // namespace discoveryfiles
} // namespace pellix
