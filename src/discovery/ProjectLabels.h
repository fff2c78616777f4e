#pragma once

#include <QSet>
#include <QString>
#include <optional>

namespace pellix {

// Claude Code names each project folder under ~/.claude/projects after the project's absolute path with
// every character other than an ASCII letter or digit turned into "-". These helpers turn such names and
// absolute paths into the short labels the lists show and the service receives, and walk the disk to find
// the real folder behind an encoded name. All are stateless and safe on any thread.

// The lower-case marker words ("projects", "src", "code", "repos", "workspace", "github"); the path part
// after the first of them names the project.
const QSet<QString>& projectMarkers();

// True when `component`, lower-cased, is one of the markers.
bool isProjectMarker(const QString& component);

// One "-" per Unicode scalar that is not an ASCII letter or digit: "my_app.web" gives "my-app-web".
QString encodePathComponent(const QString& name);

// "/Users/me/projects/acme/web" gives "acme/web"; without a marker, the last two components.
QString projectLabelFromAbsPath(const QString& path);

// "-Users-me-projects-acme-web" gives "acme-web"; without a marker, the last two parts joined with "/".
QString decodeEncodedProjectPath(const QString& encoded);

// The existing folder whose encoded path is `encoded`, found by walking down from the first marker; none
// when the name has no marker with a part after it or nothing on disk matches.
std::optional<QString> probeOriginalPath(const QString& encoded);

// Depth-first step of the probe: the folder below `base` whose encoded relative path is `encoded`.
std::optional<QString> probeDir(const QString& base, const QString& encoded);

} // namespace pellix
