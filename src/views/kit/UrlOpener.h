#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>

namespace pellix {

// The only way the views open an address in the browser. Only absolute http and https addresses are handed
// on; every other scheme (file, javascript, custom handlers, ...) is ignored, because the addresses come from
// the service and from settings. Tests put a Recorder in place of the browser.
class UrlOpener {
public:
    using Handler = std::function<void(const QUrl&)>;

    // True when the address was handed to the browser (or to the recorder).
    static bool open(const QUrl& url);
    // Parses `address` strictly first; an address that does not parse is ignored.
    static bool open(const QString& address);
    static bool isOpenable(const QUrl& url);

    // Catches every address that would have gone to the browser while it lives, and restores the previous
    // handler when it goes.
    class Recorder {
    public:
        Recorder();
        ~Recorder();
        Recorder(const Recorder&) = delete;
        Recorder& operator=(const Recorder&) = delete;

        const QList<QUrl>& opened() const { return m_opened; }

    private:
        QList<QUrl> m_opened;
        Handler m_previous;
    };

private:
    static Handler& handler();
};

} // namespace pellix
