/*
 * Keeps one static handler, to which open() passes the URLs that isOpenable() accepts, and which a
 * Recorder swaps for as long as it lives. Nested Recorders must go in reverse order of creation,
 * since each puts back the handler it found.
 */
#include "views/kit/UrlOpener.h"

#include <QDesktopServices>

namespace pellix {

UrlOpener::Handler& UrlOpener::handler() {
    static Handler current = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return current;
}

bool UrlOpener::isOpenable(const QUrl& url) {
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool UrlOpener::open(const QUrl& url) {
    if (!isOpenable(url)) {
        return false;
    }
    handler()(url);
    return true;
}

bool UrlOpener::open(const QString& address) {
    return open(QUrl(address.trimmed(), QUrl::StrictMode));
}

UrlOpener::Recorder::Recorder() : m_previous(handler()) {
    handler() = [this](const QUrl& url) { m_opened.append(url); };
}

UrlOpener::Recorder::~Recorder() {
    handler() = std::move(m_previous);
}

} // namespace pellix
