/*
 * Runs HTTP requests through libcurl and either hands the reply to callbacks or collects it in
 * memory. The collecting perform() is a wrapper around the streaming one, which configures an easy
 * handle, borrows a multi handle from the shared pool and drives it in a loop on the calling
 * thread. During that loop curl calls back into a Transfer on the stack: header lines build the
 * head, chunks go to the caller, and each callback renews the stall clock. Callbacks report
 * trouble through their return value and a flag, which perform() turns into a quiet return or a
 * TransportError once the loop is over.
 */
#include "api/HttpSession.h"

#include <QUrl>
#include <algorithm>
#include <curl/curl.h>
#include <mutex>

namespace pellix {

namespace {

using Clock = std::chrono::steady_clock;

// call_once lets sessions be created on several threads at once while curl's global set-up runs a
// single time.
void ensureCurlReady() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Everything one transfer's callbacks share.
struct Transfer {
    const HttpRequest* request = nullptr;
    const std::function<bool(const HttpResponseHead&)>* onHead = nullptr;
    const std::function<bool(QByteArrayView)>* onData = nullptr;
    HttpResponseHead head;
    // Set just before onHead is called, so the head is handed over at most once, whichever of the
    // three places gets there first.
    bool headDelivered = false;
    // Tells a stop asked for by onHead or onData from a real failure, since curl reports both as
    // an error.
    bool stoppedByCaller = false;
    bool bodyFailed = false;
    // How much of an in-memory body curl has already taken; a bodySource keeps its own position.
    qint64 bodyOffset = 0;
    // Starts at the creation of the Transfer, so the time spent connecting counts towards the
    // stall time-out too.
    Clock::time_point lastActivity = Clock::now();
};

QByteArray trimmedField(QByteArrayView text) {
    return text.trimmed().toByteArray();
}

// curl calls this with one complete header line at a time, line ending included. Returning
// anything but the full length makes curl abort the transfer.
size_t onHeaderLine(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t length = size * count;
    transfer->lastActivity = Clock::now();
    QByteArrayView line(data, qsizetype(length));
    while (!line.isEmpty() && (line.back() == '\n' || line.back() == '\r')) {
        line.chop(1);
    }
    if (line.startsWith("HTTP/")) {
        // A new header block (after an interim 1xx reply, for instance) starts over.
        transfer->head = HttpResponseHead();
        const qsizetype space = line.indexOf(' ');
        if (space > 0) {
            const QByteArrayView rest = line.sliced(space + 1);
            bool ok = false;
            // For "HTTP/1.1 404 Not Found" the rest after the first space is "404 Not Found", and
            // its first three characters give 404. Text that is not a number leaves the status at
            // 0.
            const int status = rest.first(std::min<qsizetype>(3, rest.size())).toByteArray().toInt(&ok);
            transfer->head.status = ok ? status : 0;
        }
        return length;
    }
    // The blank line ends a header block, so the head is complete here and can go to the caller
    // before the body.
    if (line.isEmpty()) {
        if (transfer->head.status >= 100 && transfer->head.status < 200) {
            return length; // an interim reply; the final head follows
        }
        if (!transfer->headDelivered) {
            transfer->headDelivered = true;
            if (!(*transfer->onHead)(transfer->head)) {
                transfer->stoppedByCaller = true;
                return 0;
            }
        }
        return length;
    }
    const qsizetype colon = line.indexOf(':');
    // A line without a colon, or with nothing before it, is skipped and does not fail the
    // transfer.
    if (colon > 0) {
        transfer->head.headers.add(trimmedField(line.first(colon)), trimmedField(line.sliced(colon + 1)));
    }
    return length;
}

size_t onBodyData(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t length = size * count;
    transfer->lastActivity = Clock::now();
    // Should body bytes come before a closing blank line was seen, the head goes out first, so
    // onData never runs ahead of onHead.
    if (!transfer->headDelivered) {
        transfer->headDelivered = true;
        if (!(*transfer->onHead)(transfer->head)) {
            transfer->stoppedByCaller = true;
            return 0;
        }
    }
    if (!(*transfer->onData)(QByteArrayView(data, qsizetype(length)))) {
        transfer->stoppedByCaller = true;
        return 0;
    }
    return length;
}

// Fills curl's upload buffer; returning 0 tells curl that the body has ended.
size_t onBodyRead(char* buffer, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->lastActivity = Clock::now();
    const HttpRequest& request = *transfer->request;
    const qint64 capacity = qint64(size * count);
    if (request.body) {
        // A body of 100000 bytes read through a 65536-byte buffer goes out as 65536, then 34464,
        // and then 0 bytes.
        const qint64 left = request.body->size() - transfer->bodyOffset;
        const qint64 n = std::min(capacity, left);
        std::copy_n(request.body->constData() + transfer->bodyOffset, n, buffer);
        transfer->bodyOffset += n;
        return size_t(n);
    }
    const qint64 n = request.bodySource(buffer, capacity);
    // A count above the capacity is refused like -1, as curl must not be told of more bytes than
    // its buffer holds. The flag lets perform() name the body as the cause.
    if (n < 0 || n > capacity) {
        transfer->bodyFailed = true;
        return CURL_READFUNC_ABORT;
    }
    return size_t(n);
}

// Setting curl's no-proxy list replaces the one from the environment, so the user's exclusions are kept and
// only the loopback names added: a host the user keeps away from the proxy must never see the bearer token
// go through it.
QByteArray noProxyList() {
    // The lower-case variable wins; the upper-case one is read only when the first is unset or
    // blank.
    QByteArray list = qgetenv("no_proxy");
    if (list.trimmed().isEmpty()) {
        list = qgetenv("NO_PROXY");
    }
    list = list.trimmed();
    // curl takes "*" as "no proxy for any host" only when it is the whole list, so adding names
    // would cancel it.
    if (list == "*") {
        return list;
    }
    return list.isEmpty() ? QByteArray("localhost,127.0.0.1,::1") : list + ",localhost,127.0.0.1,::1";
}

// Whole seconds are shown as such: 60000 ms gives "60 s", while 1500 ms stays "1500 ms".
std::string durationText(std::chrono::milliseconds duration) {
    const auto ms = duration.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// Uses the largest unit that divides the size exactly: 67108864 gives "64 MiB", but 1536 stays
// "1536 bytes". Zero divides by everything, hence the test for a positive size.
std::string sizeText(qint64 bytes) {
    constexpr qint64 kibibyte = 1024;
    if (bytes > 0 && bytes % (kibibyte * kibibyte) == 0) {
        return std::to_string(bytes / (kibibyte * kibibyte)) + " MiB";
    }
    if (bytes > 0 && bytes % kibibyte == 0) {
        return std::to_string(bytes / kibibyte) + " KiB";
    }
    return std::to_string(bytes) + " bytes";
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// curl copies the text, so `line` may be a temporary. If the append fails, the old list is
// untouched and still owned by `list`, which frees it as the exception unwinds.
void append(HeaderList& list, const QByteArray& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.constData());
    if (!grown) {
        throw TransportError("out of memory");
    }
    (void)list.release();
    // curl usually returns the same first node it was given. Without the release above, reset()
    // would free the very list it has just taken over.
    list.reset(grown);
}

} // namespace

// Returns a copy of the first match in arrival order; a field that is present but empty gives an
// empty value, not nullopt.
std::optional<QByteArray> HttpHeaders::value(QByteArrayView name) const {
    for (const auto& [field, value] : m_fields) {
        if (field.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

// DNS answers and TLS sessions are shared between threads through a curl share object; connections are
// not (curl does not allow that across threads), so each transfer borrows a multi handle, which owns a
// connection cache, from a pool and gives it back afterwards.
struct HttpSession::Shared {
    CURLSH* share = nullptr;
    // One mutex for each kind of shared data, indexed by curl's own constant, so a DNS lookup does
    // not wait for a TLS session lookup.
    std::mutex locks[CURL_LOCK_DATA_LAST];
    std::mutex poolMutex;
    std::vector<CURLM*> idle;

    Shared() {
        share = curl_share_init();
        // The lock callbacks and their user pointer are set before any data is shared, and the
        // pointer is this object, so it must stay at one address while the share exists.
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }

    ~Shared() {
        // Only idle handles need closing here: a transfer with a borrowed handle holds a reference
        // to this object, so the destructor cannot run before the handle is back.
        for (CURLM* multi : idle) {
            curl_multi_cleanup(multi);
        }
        curl_share_cleanup(share);
    }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Shared*>(user)->locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<Shared*>(user)->locks[data].unlock(); }

    // Hands out the handle returned last, with whatever connections it still keeps open. The pool
    // sets no limit on transfers: when it is empty a new handle is made.
    CURLM* borrow() {
        std::lock_guard guard(poolMutex);
        if (!idle.empty()) {
            CURLM* multi = idle.back();
            idle.pop_back();
            return multi;
        }
        CURLM* multi = curl_multi_init();
        if (!multi) {
            throw TransportError("out of memory");
        }
        return multi;
    }

    void giveBack(CURLM* multi) {
        std::lock_guard guard(poolMutex);
        constexpr size_t kMaxIdle = 8;
        // Caps the handles kept, not those in use. With ten transfers ending together, eight
        // handles are kept and two are closed along with their connections.
        if (idle.size() < kMaxIdle) {
            idle.push_back(multi);
        } else {
            curl_multi_cleanup(multi);
        }
    }
};

HttpSession::HttpSession(Options options) : m_options(std::move(options)) {
    ensureCurlReady();
    m_shared = std::make_shared<Shared>();
}

HttpSession::~HttpSession() = default;

bool HttpSession::isUsableURL(const QByteArray& url) {
    ensureCurlReady();
    CURLU* handle = curl_url();
    if (!handle) {
        return false;
    }
    bool usable = false;
    // With no flags set, curl adds no default scheme, so "example.org/x" is refused. curl reads up
    // to the first null byte, which is why the whole array is searched for one at the end.
    if (curl_url_set(handle, CURLUPART_URL, url.constData(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
            const QByteArray s(scheme);
            usable = (s == "http" || s == "https") && host[0] != '\0';
        }
        // Either pointer may still be null when a step above failed; curl_free accepts that.
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(handle);
    // curl accepts a few characters that are never part of a well-formed address.
    return usable && !url.contains('\0');
}

HttpSession::Response HttpSession::perform(const HttpRequest& request) const {
    Response response;
    bool tooLarge = false;
    perform(
        request,
        [&response](const HttpResponseHead& head) {
            response.head = head;
            return true;
        },
        [&response, &tooLarge, limit = m_options.maxReplyBytes](QByteArrayView chunk) {
            // Tested before appending, so the body in memory never exceeds the limit; a body of
            // exactly the limit passes. Returning false ends the streaming perform() without an
            // exception, so `tooLarge` has to carry the reason out.
            if (response.body.size() + chunk.size() > limit) {
                tooLarge = true;
                return false;
            }
            response.body.append(chunk);
            return true;
        });
    if (tooLarge) {
        throw TransportError("The reply is larger than " + sizeText(m_options.maxReplyBytes) +
                             " and was not read to its end");
    }
    return response;
}

void HttpSession::perform(const HttpRequest& request, const std::function<bool(const HttpResponseHead&)>& onHead,
                          const std::function<bool(QByteArrayView)>& onData) const {
    // Declared before the header list and the guard that returns the multi handle, so it is
    // destroyed after both: the easy handle must leave the multi handle before it is cleaned up.
    EasyHandle easy(curl_easy_init());
    if (!easy) {
        throw TransportError("out of memory");
    }
    CURL* h = easy.get();
    Transfer transfer;
    transfer.request = &request;
    transfer.onHead = &onHead;
    transfer.onData = &onData;
    // curl writes into this buffer during the transfer, so it has to live as long as the handle
    // uses it.
    char errorText[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(h, CURLOPT_URL, request.url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // A 3xx reply reaches the caller like any other, and the request's headers are not sent on to
    // another address.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps curl from using signals for time-outs, which is unsafe when several threads run
    // transfers.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // curl copies string options, so the temporary list may go at the end of this statement.
    curl_easy_setopt(h, CURLOPT_NOPROXY, noProxyList().constData());
    // Behind a proxy the tunnel's own "200 Connection established" would otherwise reach the header callback
    // as the first reply, and every refusal of the service would then be taken for a success.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(m_options.connectTimeout.count()));
    curl_easy_setopt(h, CURLOPT_USERAGENT, m_options.userAgent.constData());
    curl_easy_setopt(h, CURLOPT_SHARE, m_shared->share);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeaderLine);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBodyData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

    HeaderList headers;
    bool hasContentType = false;
    for (const auto& [name, value] : request.headers.fields()) {
        hasContentType = hasContentType || name.compare("Content-Type", Qt::CaseInsensitive) == 0;
        append(headers, name + ": " + value);
    }
    // No interim "100 Continue" round trip, and no form content type that curl would add to a bare POST.
    append(headers, "Expect:");
    if (!hasContentType) {
        // A name with a colon and no value tells curl to leave that header out.
        append(headers, "Content-Type:");
    }
    // Unlike strings, the list is not copied; `headers` must outlive the transfer.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    const bool hasBody = request.body.has_value() || static_cast<bool>(request.bodySource);
    if (hasBody || request.method == "POST") {
        // An in-memory body takes precedence over bodySource, as it does in onBodyRead; a POST
        // with neither has length 0.
        const qint64 length = request.body ? request.body->size() : (hasBody ? request.bodyLength : 0);
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, &onBodyRead);
        curl_easy_setopt(h, CURLOPT_READDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(length));
        if (!hasBody) {
            // Gives curl an empty body directly, so it does not ask onBodyRead, which would call
            // an empty bodySource.
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
        }
    } else if (request.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    // Replaces just the verb. A PUT with a body keeps the upload set up through CURLOPT_POST
    // above, and a DELETE without one keeps curl's default request without a body.
    if (request.method != "GET" && request.method != "POST") {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.constData());
    }

    CURLM* multi = m_shared->borrow();
    std::shared_ptr<Shared> shared = m_shared; // keeps the pool alive until the handle is back
    struct Return {
        std::shared_ptr<Shared> shared;
        CURLM* multi;
        CURL* easy;
        ~Return() {
            // The handle must be detached before the multi handle is returned, or the next
            // borrower would drive this transfer as well. The connection can stay in the multi
            // handle's cache for reuse.
            curl_multi_remove_handle(multi, easy);
            // The easy handle is cleaned up only after this, and the share may go with the last reference
            // below (the session was destroyed during the request): a share still in use cannot be freed, and
            // its lock callbacks would reach the freed pool.
            curl_easy_setopt(easy, CURLOPT_SHARE, nullptr);
            shared->giveBack(multi);
        }
    };
    curl_multi_add_handle(multi, h);
    // From here on every way out, exceptions included, detaches the transfer and returns the multi
    // handle.
    Return giveBack{shared, multi, h};

    const auto stall = m_options.stallTimeout;
    const std::optional<Clock::time_point> deadline =
        request.withoutDeadline ? std::nullopt : std::optional(Clock::now() + m_options.deadline);
    int running = 1;
    while (running) {
        const CURLMcode code = curl_multi_perform(multi, &running);
        if (code != CURLM_OK) {
            throw TransportError(curl_multi_strerror(code));
        }
        // Leaves before the time-out checks, so a transfer that finished in this very step is not
        // reported as timed out.
        if (!running) {
            break;
        }
        const auto now = Clock::now();
        // Any callback renews lastActivity, so an upload that keeps moving does not stall while
        // the server is silent.
        const auto idleFor = now - transfer.lastActivity;
        if (idleFor >= stall) {
            throw TransportError("The request timed out: no data for " + durationText(stall));
        }
        if (deadline && now >= *deadline) {
            throw TransportError("The request timed out: no complete reply within " + durationText(m_options.deadline));
        }
        // Sleeps no longer than the nearer limit: 10 s into a 60 s stall with 20 s left to the
        // deadline, `wait` is 20 s, which the clamp below then shortens.
        auto wait = stall - idleFor;
        if (deadline) {
            wait = std::min(wait, *deadline - now);
        }
        if (request.cancelled && request.cancelled()) {
            throw TransportError("The request was stopped");
        }
        const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
        // A request that can be stopped looks again soon, so a stop ends it well within a second.
        const long long longest = request.cancelled ? 200 : 1000;
        // The cast above rounds down, so a remainder of 0.4 ms would become 0 and spin; the added
        // millisecond prevents that. Socket activity ends the wait early.
        curl_multi_poll(multi, nullptr, 0, int(std::clamp<long long>(waitMs + 1, 1, longest)), nullptr);
    }

    CURLcode result = CURLE_OK;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == h) {
            result = message->data.result;
        }
    }
    // Must come before the result check: a callback that returned 0 leaves a write error in
    // `result`, though the caller merely chose to stop.
    if (transfer.stoppedByCaller) {
        return;
    }
    if (result != CURLE_OK) {
        if (transfer.bodyFailed) {
            throw TransportError("The request body could not be read");
        }
        // The buffer usually holds more detail, such as the host name; the generic text serves
        // when curl left it empty.
        const std::string detail = errorText[0] != '\0' ? std::string(errorText) : curl_easy_strerror(result);
        throw TransportError(detail);
    }
    if (!transfer.headDelivered) {
        // A reply without a body after its headers still has a head to deliver.
        transfer.headDelivered = true;
        onHead(transfer.head);
    }
}

QByteArray percentEncodeComponent(const QString& text) {
    // Dots are unreserved and normally stay, so "a.b" is unchanged, but ".." becomes "%2E%2E".
    // Empty text is not counted as dots and gives an empty result.
    const bool onlyDots = !text.isEmpty() && text.count(QLatin1Char('.')) == text.size();
    return QUrl::toPercentEncoding(text, QByteArray(), onlyDots ? QByteArray(".") : QByteArray());
}

} // namespace pellix
