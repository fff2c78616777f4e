#pragma once

#include <QString>
#include <optional>

namespace pellix {

// Locations in the user's home folder, read from the environment on every call so that a test can
// point HOME and XDG_* elsewhere.
namespace HomePaths {

QString home();
// ~/.qx, the per-user folder of keys, token, settings and caches.
QString qxDir();
QString qxFile(const QString& name);
// Creates ~/.qx with mode 0700 when it is missing; an existing folder is left as it is.
// Returns an error text on failure.
std::optional<QString> ensureQxDir();
QString claudeDir();
// $XDG_CONFIG_HOME, or ~/.config.
QString configHome();
// $XDG_CACHE_HOME, or ~/.cache.
QString cacheHome();
// The per-user temporary folder.
QString tempDir();

} // namespace HomePaths
} // namespace pellix
