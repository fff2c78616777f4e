#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <optional>

namespace pellix {

// Writes `data` to `path` through a temporary file in the same folder that replaces the target only
// when every byte is on disk. When `permissions` is given, the temporary file gets them before any
// byte is written, so a secret never sits in a file with a wider mode. Returns an error text on failure.
std::optional<QString> writeFileAtomically(const QString& path, const QByteArray& data,
                                           std::optional<QFileDevice::Permissions> permissions = std::nullopt);

// Owner read and write only (0600).
QFileDevice::Permissions ownerOnlyFilePermissions();

} // namespace pellix
