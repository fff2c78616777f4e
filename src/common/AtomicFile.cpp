#include "common/AtomicFile.h"

#include <QSaveFile>

namespace pellix {

QFileDevice::Permissions ownerOnlyFilePermissions() {
    return QFileDevice::ReadOwner | QFileDevice::WriteOwner;
}

std::optional<QString> writeFileAtomically(const QString& path, const QByteArray& data,
                                           std::optional<QFileDevice::Permissions> permissions) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString();
    }
    if (permissions && !file.setPermissions(*permissions)) {
        file.cancelWriting();
        return QStringLiteral("cannot set permissions of %1").arg(path);
    }
    if (file.write(data) != data.size()) {
        QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit()) {
        return file.errorString();
    }
    return std::nullopt;
}

} // namespace pellix
