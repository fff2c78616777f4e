/*
 * Turns project paths and dash-encoded folder names into short labels, and searches the disk for
 * the folder an encoded name came from. Encoding is lossy, since "/", "_" and "-" all end up as
 * "-", so a label made from the name alone is a guess at where folders begin and end. The probe
 * settles this by encoding real directory entries and comparing them with the name. Labels and
 * probe both split at a marker word such as "src". Nothing is kept between calls except the
 * constant marker set.
 */
#include "discovery/ProjectLabels.h"

#include <QStringList>

#include "discovery/FileSystem.h"

namespace pellix {

namespace {

QStringList pathComponents(const QString& path) {
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Runs of "-" collapse because empty parts are dropped: "-home-me--cfg" gives "home", "me", "cfg".
QStringList encodedParts(const QString& encoded) {
    qsizetype start = 0;
    while (start < encoded.size() && encoded.at(start) == QLatin1Char('-')) {
        ++start;
    }
    return encoded.mid(start).split(QLatin1Char('-'), Qt::SkipEmptyParts);
}

// Index of the first marker that has at least one part after it, or -1.
qsizetype firstMarkerWithSuccessor(const QStringList& parts) {
    // Stopping before the last part keeps a trailing marker from yielding an empty label:
    // "/srv/src" has no usable marker.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        if (isProjectMarker(parts.at(i))) {
            return i;
        }
    }
    return -1;
}

// The last component as the platform's path functions give it: a trailing "/" is ignored and a path of
// nothing but slashes is "/".
QString lastPathComponent(const QString& path, const QStringList& components) {
    if (!components.isEmpty()) {
        return components.last();
    }
    return path.isEmpty() ? QString() : QStringLiteral("/");
}

bool isAsciiAlphanumeric(char32_t scalar) {
    return (scalar >= U'0' && scalar <= U'9') || (scalar >= U'A' && scalar <= U'Z') ||
           (scalar >= U'a' && scalar <= U'z');
}

} // namespace

const QSet<QString>& projectMarkers() {
    static const QSet<QString> markers{QStringLiteral("projects"),  QStringLiteral("src"),
                                       QStringLiteral("code"),      QStringLiteral("repos"),
                                       QStringLiteral("workspace"), QStringLiteral("github")};
    return markers;
}

bool isProjectMarker(const QString& component) {
    return projectMarkers().contains(component.toLower());
}

QString encodePathComponent(const QString& name) {
    QString encoded;
    encoded.reserve(name.size());
    const QChar* it = name.constBegin();
    const QChar* end = name.constEnd();
    while (it != end) {
        char32_t scalar = it->unicode();
        // A surrogate pair is one scalar and becomes one "-"; a lone surrogate counts on its own.
        if (it->isHighSurrogate() && it + 1 != end && (it + 1)->isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(*it, *(it + 1));
            ++it;
        }
        ++it;
        // The narrowing cast is lossless, as it is reached only for ASCII scalars.
        encoded.append(isAsciiAlphanumeric(scalar) ? QChar(static_cast<char16_t>(scalar)) : QLatin1Char('-'));
    }
    return encoded;
}

QString projectLabelFromAbsPath(const QString& path) {
    const QStringList components = pathComponents(path);
    const qsizetype marker = firstMarkerWithSuccessor(components);
    if (marker >= 0) {
        return components.mid(marker + 1).join(QLatin1Char('/'));
    }
    // Exactly two components fall through to the last one: "/opt/acme/web" gives "acme/web", but
    // "/home/me" gives "me".
    if (components.size() > 2) {
        return components.mid(components.size() - 2).join(QLatin1Char('/'));
    }
    return lastPathComponent(path, components);
}

QString decodeEncodedProjectPath(const QString& encoded) {
    const QStringList parts = encodedParts(encoded);
    // A name that is empty or all dashes has no parts and is returned unchanged.
    if (parts.isEmpty()) {
        return encoded;
    }
    const qsizetype marker = firstMarkerWithSuccessor(parts);
    if (marker >= 0) {
        // Joined with "-" because a dash within a folder name cannot be told from a separator
        // here.
        return parts.mid(marker + 1).join(QLatin1Char('-'));
    }
    if (parts.size() < 3) {
        return parts.join(QLatin1Char('-'));
    }
    return parts.mid(parts.size() - 2).join(QLatin1Char('/'));
}

std::optional<QString> probeOriginalPath(const QString& encoded) {
    const QStringList parts = encodedParts(encoded);
    // Only the first marker is tried; a marker that ends the name leaves nothing to look for.
    qsizetype marker = -1;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (isProjectMarker(parts.at(i))) {
            marker = i;
            break;
        }
    }
    if (marker < 0 || marker + 1 >= parts.size()) {
        return std::nullopt;
    }
    // Each part up to the marker is taken as one folder: "-home-me-src-my-app" starts at
    // "/home/me/src" and looks for "my-app".
    const QString base = QLatin1Char('/') + parts.mid(0, marker + 1).join(QLatin1Char('/'));
    const QString rest = parts.mid(marker + 1).join(QLatin1Char('-'));
    return probeDir(base, rest);
}

// Backtracks over ambiguous dashes: for "my-app-web", an entry "my" is searched for "app-web", and
// if that fails the loop goes on to an entry "my-app". Each descent shortens `encoded`, so the
// recursion ends.
std::optional<QString> probeDir(const QString& base, const QString& encoded) {
    if (encoded.isEmpty()) {
        return base;
    }
    const std::optional<QStringList> names = fs::listDirectory(base);
    if (!names) {
        return std::nullopt;
    }
    for (const QString& name : *names) {
        const QString encodedName = encodePathComponent(name);
        const bool whole = encodedName == encoded;
        // The dash after the prefix must be there, or "web" would match "website".
        const bool prefix = !whole && encoded.size() > encodedName.size() && encoded.startsWith(encodedName) &&
                            encoded.at(encodedName.size()) == QLatin1Char('-');
        // The name is compared first so that only matching entries cost an attribute read.
        if (!whole && !prefix) {
            continue;
        }
        const QString candidate = base + QLatin1Char('/') + name;
        if (!fs::isDirectory(candidate)) {
            continue;
        }
        // The first match in listing order wins, even if a sibling encodes alike, as "a.b" and
        // "a_b" do.
        if (whole) {
            return candidate;
        }
        if (auto found = probeDir(candidate, encoded.mid(encodedName.size() + 1))) {
            return found;
        }
    }
    return std::nullopt;
}

} // namespace pellix
