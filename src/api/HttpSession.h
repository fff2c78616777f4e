#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace pellix {

// Header fields in arrival order; names are compared without regard to case.
class HttpHeaders {
public:
    void add(const QByteArray& name, const QByteArray& value) { m_fields.emplace_back(name, value); }
    // The first value of `name`.
    std::optional<QByteArray> value(QByteArrayView name) const;
    const std::vector<std::pair<QByteArray, QByteArray>>& fields() const { return m_fields; }

private:
    std::vector<std::pair<QByteArray, QByteArray>> m_fields;
};

struct HttpRequest {
    QByteArray method = "GET";
    QByteArray url;
    HttpHeaders headers;
    // A body held in memory.
    std::optional<QByteArray> body;
    // A body read in chunks (a file), used when `body` is empty: fills up to `size` bytes and returns the
    // count, 0 at the end, or -1 to abort the transfer. `bodyLength` is its total size.
    std::function<qint64(char* buffer, qint64 size)> bodySource;
    qint64 bodyLength = -1;
    // A large upload may take longer than the session's deadline; only the stall time-out bounds it.
    bool withoutDeadline = false;
    // Asked several times a second while the transfer runs, also while the server is silent; true stops the
    // transfer with a TransportError.
    std::function<bool()> cancelled;
};

struct HttpResponseHead {
    int status = 0;
    HttpHeaders headers;
};

// A failure to send or to receive: no connection, host not found, TLS failure, no data for too long.
class TransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one place that builds curl handles. Every request gets the User-Agent, http and https only, TLS
// verification, no redirects, a connect time-out, a stall time-out (the transfer fails when no byte moves
// for that long) and an overall deadline, since a server that trickles a byte now and then never stalls.
// Requests may run on any number of threads at once; connections are kept for reuse.
class HttpSession {
public:
    struct Options {
        QByteArray userAgent;
        std::chrono::milliseconds connectTimeout{30000};
        std::chrono::milliseconds stallTimeout{60000};
        // The longest a whole request may take, unless it is sent withoutDeadline.
        std::chrono::milliseconds deadline{std::chrono::minutes(5)};
        // The largest reply body that perform() reads into memory; far above any list of the service.
        qint64 maxReplyBytes = 64 * 1024 * 1024;
    };

    struct Response {
        HttpResponseHead head;
        QByteArray body;
    };

    explicit HttpSession(Options options);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    const Options& options() const { return m_options; }

    // Sends the request and reads the whole reply. Throws TransportError, also for a body beyond
    // maxReplyBytes.
    Response perform(const HttpRequest& request) const;

    // Sends the request and hands over the reply as it arrives: `onHead` once with the final status and
    // headers, then `onData` with each chunk of the body. Either may return false to stop reading; the
    // transfer then ends quietly. Throws TransportError, also when the reply ends before its head.
    void perform(const HttpRequest& request, const std::function<bool(const HttpResponseHead&)>& onHead,
                 const std::function<bool(QByteArrayView)>& onData) const;

    // True when `url` parses as an absolute http or https address with a host.
    static bool isUsableURL(const QByteArray& url);

private:
    struct Shared;
    Options m_options;
    std::shared_ptr<Shared> m_shared;
};

// `text` percent-encoded as one path segment or query value: every byte but the unreserved characters of
// RFC 3986 is encoded, and so is a segment made only of dots, so an identifier can never reach another route.
QByteArray percentEncodeComponent(const QString& text);

} // namespace pellix
