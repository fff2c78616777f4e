#pragma once

#include <QString>
#include <QVariant>

#include "records/TimePoint.h"

namespace pellix {

// What a row's preview was read from: the file and the version of it that the last scan saw. A rescan that
// finds the file changed gives another value, and the preview is read again.
inline QVariant previewSource(const QString& path, TimePoint modified, qint64 size) {
    return QVariant(path + QLatin1Char('\n') + QString::number(modified.secondsSinceEpoch(), 'g', 17) +
                    QLatin1Char('\n') + QString::number(size));
}

} // namespace pellix
