#pragma once

#include <QString>

#include "discovery/ProjectLabels.h"

namespace pellix::test {

// True when the probe can walk from an encoded folder name back to `path`: every folder on it is named with
// ASCII letters and digits only (the encoding leaves such a name as it is, and any other character becomes a
// "-" the probe cannot tell from a "/") and none of them is a project marker.
inline bool isProbeablePath(const QString& path) {
    for (const QString& folder : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        for (const QChar c : folder) {
            if (c.unicode() > 0x7f || !c.isLetterOrNumber()) {
                return false;
            }
        }
        if (isProjectMarker(folder)) {
            return false;
        }
    }
    return true;
}

} // namespace pellix::test
