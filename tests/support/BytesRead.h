#pragma once

#include <QFile>
#include <QtGlobal>

namespace pellix::test {

// Bytes this process (all its threads) has read through read() so far, by the kernel's own count; -1 when
// the count cannot be had. A test compares two readings to see what a step read.
inline qint64 bytesRead() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:")) {
            return line.mid(6).trimmed().toLongLong();
        }
    }
    return -1;
}

} // namespace pellix::test
