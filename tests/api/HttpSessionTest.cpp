/*
 * Exercises the HTTP session over real sockets on loopback addresses: what it sends, what it
 * returns, and when it gives up. Most tests script a fake service, perform a request and compare
 * the reply or the TransportError; small servers defined here play the proxies and a second host.
 * Time limits are short, and several checks depend on how they relate to the scripted delays.
 * Proxy settings come from environment variables, which are changed only for the length of a test.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "api/HttpSession.h"
#include "support/FakeService.h"

namespace pellix {
namespace {

using namespace std::chrono_literals;
using test::FakeChunk;
using test::FakeReply;
using test::FakeService;

// Two seconds bound connecting and stalling, so a broken exchange fails soon instead of hanging
// the run. Tests that examine one limit lower it on their own copy.
HttpSession::Options quickOptions() {
    HttpSession::Options options;
    options.userAgent = "Tester/2.0";
    options.connectTimeout = 2000ms;
    options.stallTimeout = 2000ms;
    return options;
}

// The path is appended as it stands, so it must start with a slash. No headers are set, which
// means that such a request carries no credentials.
HttpRequest requestTo(const FakeService& service, const QByteArray& method, const QByteArray& path) {
    HttpRequest request;
    request.method = method;
    request.url = QByteArray::fromStdString(service.baseURL()) + path;
    return request;
}

TEST(HttpSession, SendsMethodHeadersAndBodyExactly) {
    FakeService service;
    HttpSession session(quickOptions());

    HttpRequest withBody = requestTo(service, "PATCH", "/echo");
    withBody.headers.add("Content-Type", "application/json");
    withBody.body = QByteArray(R"({"title":"a/b"})");
    // The two requests without a body check that PATCH's Content-Type is not carried over on the
    // same session, and that a bare POST gets none of its own.
    HttpRequest bareDelete = requestTo(service, "DELETE", "/echo");
    HttpRequest barePost = requestTo(service, "POST", "/echo");
    for (const HttpRequest* request : {&withBody, &bareDelete, &barePost}) {
        session.perform(*request);
    }

    const auto log = service.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].method, "PATCH");
    EXPECT_EQ(log[0].body, R"({"title":"a/b"})");
    EXPECT_EQ(log[0].header("Content-Type"), "application/json");
    EXPECT_EQ(log[0].header("User-Agent"), "Tester/2.0");
    // An Expect header would announce that the client waits for an interim answer before it sends
    // the body.
    EXPECT_FALSE(log[0].header("Expect").has_value());
    for (size_t i : {1u, 2u}) {
        EXPECT_TRUE(log[i].body.empty());
        EXPECT_FALSE(log[i].header("Content-Type").has_value()) << log[i].method;
        EXPECT_EQ(log[i].header("User-Agent"), "Tester/2.0");
    }
    EXPECT_EQ(log[1].method, "DELETE");
    EXPECT_EQ(log[2].method, "POST");
}

TEST(HttpSession, ReturnsStatusHeadersAndBodyAndNeverFollowsRedirects) {
    FakeService service;
    HttpSession session(quickOptions());
    FakeReply redirect = FakeReply::json(302, {{"moved", true}});
    // The redirect leads back to the same service, so following it would show up in the count for
    // /elsewhere below.
    redirect.headers.emplace_back("Location", service.baseURL() + "/elsewhere");
    service.script("GET", "/moved", redirect);
    service.script("GET", "/limited", FakeReply::rateLimited("7"));

    const HttpSession::Response moved = session.perform(requestTo(service, "GET", "/moved"));
    EXPECT_EQ(moved.head.status, 302);
    EXPECT_EQ(moved.body, QByteArray(R"({"moved":true})"));
    EXPECT_EQ(service.count("GET", "/elsewhere"), 0u);

    const HttpSession::Response limited = session.perform(requestTo(service, "GET", "/limited"));
    EXPECT_EQ(limited.head.status, 429);
    // Header names are case-insensitive in HTTP, so both spellings must find the same value.
    EXPECT_EQ(limited.head.headers.value("retry-after"), QByteArray("7"));
    EXPECT_EQ(limited.head.headers.value("RETRY-AFTER"), QByteArray("7"));
}

TEST(HttpSession, AStalledReplyFailsAndASlowOneWithinTheLimitDoesNot) {
    FakeService service;
    HttpSession::Options options = quickOptions();
    // The limit lies between the two delays: 20 ms of silence must pass and 1500 ms must fail.
    options.stallTimeout = 100ms;
    HttpSession session(options);
    service.script("GET", "/api/v1/x", FakeReply::slow(20ms));
    service.script("GET", "/api/v1/y", FakeReply::slow(1500ms));

    // The request carries no token, so the 401 is the service's real answer and shows that the
    // delayed reply was read.
    EXPECT_EQ(session.perform(requestTo(service, "GET", "/api/v1/x")).head.status, 401);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(session.perform(requestTo(service, "GET", "/api/v1/y")), TransportError);
    // The reply would start only after 1500 ms, so ending within 1000 ms shows that the stall
    // limit ended the wait and not the reply.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1000ms);
}

// The message of the TransportError that `call` throws, or a failure when it throws none.
template <typename Call>
std::string transportErrorOf(Call&& call) {
    try {
        call();
    } catch (const TransportError& error) {
        return error.what();
    }
    // Reached only when the call returned normally. The empty text then fails the caller's
    // comparison too. Exceptions of other types are not caught and go on to the test framework.
    ADD_FAILURE() << "no TransportError";
    return {};
}

TEST(HttpSession, ATrickleThatNeverStallsEndsAtTheDeadlineUnlessTheRequestIsExempt) {
    FakeService service;
    HttpSession::Options options = quickOptions();
    // The stall limit stays at two seconds, far above the 10 ms between bytes, so only this
    // deadline can end the 400 ms reply. The reply is scripted for two requests: one that times
    // out and one that is exempt.
    options.deadline = 100ms;
    HttpSession session(options);
    // A byte every 10 ms for 0.4 s: never idle long enough to stall.
    service.script("GET", "/trickle", FakeReply::trickle(40, "x", 10ms), 2);

    EXPECT_EQ(transportErrorOf([&] { session.perform(requestTo(service, "GET", "/trickle")); }),
              "The request timed out: no complete reply within 100 ms");
    HttpRequest upload = requestTo(service, "GET", "/trickle");
    // Without the deadline the same reply runs to its end, and all 40 bytes must arrive.
    upload.withoutDeadline = true;
    EXPECT_EQ(session.perform(upload).body, QByteArray(40, 'x'));
}

TEST(HttpSession, AReplyBodyBeyondTheCapIsRefused) {
    FakeService service;
    HttpSession::Options options = quickOptions();
    // The cap is 65536 bytes and inclusive. The scripted JSON strings gain two quotes, so 65534
    // characters make exactly 65536 bytes and pass, while 65535 make 65537 and are refused.
    options.maxReplyBytes = 64 * 1024;
    HttpSession session(options);
    FakeReply endless;
    endless.contentType = "text/plain";
    endless.chunks = std::vector<FakeChunk>{{std::string(4096, 'x'), 0ms}};
    // This reply has no end, so the session has to count bytes while reading; a check made after
    // the last byte would never run.
    endless.endless = true;
    service.script("GET", "/endless", endless);
    service.script("GET", "/full", FakeReply::json(200, std::string(64 * 1024 - 2, 'x')));
    service.script("GET", "/over", FakeReply::json(200, std::string(64 * 1024 - 1, 'x')));

    EXPECT_EQ(session.perform(requestTo(service, "GET", "/full")).body.size(), 64 * 1024);
    for (const char* path : {"/over", "/endless"}) {
        EXPECT_EQ(transportErrorOf([&] { session.perform(requestTo(service, "GET", path)); }),
                  "The reply is larger than 64 KiB and was not read to its end")
            << path;
    }
}

// Sets (or, with none, removes) an environment variable for the life of the object.
class ScopedEnv {
public:
    // The old value is saved in the initialiser list, before the body changes the variable.
    // Objects for the same name may be nested, since they are destroyed in reverse order and each
    // puts back what it found.
    ScopedEnv(const char* name, const std::optional<QByteArray>& value)
        : m_name(name), m_saved(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt) {
        set(value);
    }
    ~ScopedEnv() { set(m_saved); }
    // A copy would restore the variable a second time, possibly after a newer value had been set.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<QByteArray>& value) {
        // An empty value and no value are different states: the first leaves the variable set to
        // nothing, the second removes it.
        if (value) {
            qputenv(m_name, *value);
        } else {
            qunsetenv(m_name);
        }
    }
    // Only the pointer is kept and the destructor uses it again, so the name must outlive the
    // object. The string literals used here do.
    const char* m_name;
    std::optional<QByteArray> m_saved;
};

// A proxy on 127.0.0.1 that grants one CONNECT tunnel and then closes it, so no reply of the service ever comes.
class TunnelGrantingProxy {
public:
    // The address starts zeroed, so binding to port 0 lets the system choose a free port, and
    // getsockname reads it back. Listening starts before the thread does, so a client can connect
    // as soon as the constructor returns.
    TunnelGrantingProxy() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 1) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("the test proxy cannot listen");
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            // Fails when the destructor shuts the listener down before any client has come, and
            // the thread then ends.
            const int connection = ::accept(m_listener, nullptr, nullptr);
            if (connection < 0) {
                return;
            }
            std::string head;
            char buffer[512];
            // A CONNECT request has no body, so the blank line ends it. It may arrive in several
            // pieces, which is why the search covers all that was read so far.
            while (head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::read(connection, buffer, sizeof buffer);
                if (n <= 0) {
                    break;
                }
                head.append(buffer, size_t(n));
            }
            const std::string granted = "HTTP/1.1 200 Connection established\r\n\r\n";
            // The result is ignored on purpose: the connection is closed next whether or not the
            // client took the answer.
            [[maybe_unused]] const auto written = ::write(connection, granted.data(), granted.size());
            ::close(connection);
        });
    }
    // Shutting the listener down wakes a thread still waiting in accept, without which the join
    // could block forever. The descriptor is closed only after the join, while no thread uses it.
    ~TunnelGrantingProxy() {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    int port() const { return m_port; }

private:
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
};

TEST(HttpSession, AProxysTunnelAnswerIsNeverTakenForTheServicesReply) {
    TunnelGrantingProxy proxy;
    // Declared after the proxy, so the variable is restored before the proxy goes away.
    const ScopedEnv proxyVariable("https_proxy", "http://127.0.0.1:" + QByteArray::number(proxy.port()));
    HttpSession session(quickOptions());
    HttpRequest request;
    // The proxy closes the tunnel itself and never connects onwards, so nothing needs to listen at
    // this address.
    request.url = "https://127.0.0.2:9/api/v1/account/me";
    // Collects each status handed to the head callback. The proxy's own 200 must not appear, or a
    // caller would take the tunnel's answer for a successful reply.
    std::vector<int> heads;
    EXPECT_THROW(session.perform(
                     request,
                     [&heads](const HttpResponseHead& head) {
                         heads.push_back(head.status);
                         return true;
                     },
                     [](QByteArrayView) { return true; }),
                 TransportError);
    // The tunnel was granted but the service never answered: there is no status to judge.
    EXPECT_TRUE(heads.empty());
}

// A small HTTP server on a loopback address, run on a thread of its own.
class LoopbackServer {
public:
    // Handlers are installed before the port is bound, so no request can arrive ahead of them. The
    // constructor returns only once the server loop runs, which also keeps the destructor's stop
    // from coming before the loop has started.
    LoopbackServer(const char* host, const std::function<void(httplib::Server&)>& setUp) : m_host(host) {
        setUp(m_server);
        m_port = m_server.bind_to_any_port(host);
        if (m_port <= 0) {
            throw std::runtime_error("the test server cannot listen");
        }
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) {
            std::this_thread::sleep_for(1ms);
        }
    }
    // The thread stays in listen_after_bind until the server is stopped, so stop has to come
    // before join.
    ~LoopbackServer() {
        m_server.stop();
        m_thread.join();
    }
    QByteArray address() const { return "http://" + m_host + ":" + QByteArray::number(m_port); }

private:
    QByteArray m_host;
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

TEST(HttpSession, HostsTheUserKeepsFromTheProxyNeverGoThroughIt) {
    // A plain HTTP proxy that records every request it is asked to forward and answers it with 502.
    std::mutex mutex;
    // Written on the proxy's server threads and read by the test, so each access takes the mutex.
    size_t proxied = 0;
    const LoopbackServer proxy("127.0.0.1", [&](httplib::Server& server) {
        // Runs before any route lookup, and Handled ends the request there. That way the 502
        // stands for whatever path is asked for.
        server.set_pre_routing_handler([&](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex);
            ++proxied;
            response.status = 502;
            return httplib::Server::HandlerResponse::Handled;
        });
    });
    const auto proxiedSoFar = [&] {
        std::lock_guard lock(mutex);
        return proxied;
    };
    // Another loopback address stands in for a host of the user's own network: nothing leaves the machine.
    const LoopbackServer host("127.0.0.2", [](httplib::Server& server) {
        server.Get("/x", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("direct", "text/plain");
        });
    });
    FakeService service;
    const ScopedEnv proxyVariable("http_proxy", proxy.address());
    struct Case {
        const char* name;
        std::optional<QByteArray> value;
        // Chooses the target: true sends the request to the fake service, false to the second
        // loopback host.
        bool viaLoopbackName;
        bool proxied;
    };
    const Case cases[] = {
        {"NO_PROXY", "127.0.0.2", false, false},
        {"NO_PROXY", " example.test, 127.0.0.2 ", false, false},
        {"no_proxy", "127.0.0.2", false, false},
        {"NO_PROXY", "*", false, false},
        // The service on 127.0.0.1 stays direct whatever the user's list holds.
        {"NO_PROXY", "example.test", true, false},
        {"NO_PROXY", std::nullopt, true, false},
        // Without an exclusion the proxy is used, which shows that it is in effect at all.
        {"NO_PROXY", "example.test", false, true},
        {"NO_PROXY", std::nullopt, false, true},
    };
    // One session serves all the cases while the variables change between them, so the exclusions
    // must take effect per request and not be fixed when the session is built.
    HttpSession session(quickOptions());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value.value_or("(unset)").toStdString());
        // Both spellings are removed first, so a value from the surrounding environment cannot
        // decide the case. Only the spelling under test is then set, or left unset when the case
        // has no value.
        const ScopedEnv upper("NO_PROXY", std::nullopt);
        const ScopedEnv lower("no_proxy", std::nullopt);
        const ScopedEnv exclusions(c.name, c.value);
        HttpRequest request;
        request.url = c.viaLoopbackName ? QByteArray::fromStdString(service.baseURL()) + "/api/v1/version"
                                        : host.address() + "/x";
        // The counter runs on through all cases, so each one looks at its increase: 1 if the proxy
        // was asked, 0 if not.
        const size_t before = proxiedSoFar();
        const int status = session.perform(request).head.status;
        EXPECT_EQ(proxiedSoFar() - before, c.proxied ? 1u : 0u);
        // The status tells who answered: 502 is the proxy, 200 the second host, and 404 the fake
        // service, which does not know this path.
        EXPECT_EQ(status, c.proxied ? 502 : (c.viaLoopbackName ? 404 : 200));
    }
}

TEST(HttpSession, NoListenerIsATransportError) {
    std::string url;
    {
        // The service lives only in this block. Its address is kept, and once it is destroyed
        // nothing listens there.
        FakeService gone;
        url = gone.baseURL() + "/x";
    }
    HttpSession session(quickOptions());
    HttpRequest request;
    request.url = QByteArray::fromStdString(url);
    EXPECT_THROW(session.perform(request), TransportError);
}

// Quitting can let the session go while a request of a worker thread still runs: the request ends normally,
// and the connection pool and shared caches go with it, without a leak or a late lock of freed memory.
TEST(HttpSession, ARequestOutlivingItsSessionEndsCleanly) {
    FakeService service;
    // The delay keeps the request running while the session is destroyed below.
    service.script("GET", "/slow", FakeReply::slow(150ms));
    auto session = std::make_unique<HttpSession>(quickOptions());
    std::optional<int> status;
    // The worker holds a plain pointer, so it does not keep the session alive. The request is
    // built here and captured by value.
    std::thread worker([&, request = requestTo(service, "GET", "/slow"), running = session.get()] {
        status = running->perform(request).head.status;
    });
    // Waits up to 400 times 5 ms, two seconds, until the service has seen the request. Without
    // this the session could be destroyed before the worker had started using it.
    for (int i = 0; i < 400 && service.count("GET", "/slow") == 0; ++i) {
        std::this_thread::sleep_for(5ms);
    }
    session.reset();
    // Joining before the read makes the worker's write to the status visible here. An exception in
    // the worker would not leave it empty but end the whole program.
    worker.join();
    EXPECT_TRUE(status.has_value()) << "the reply still arrives";
}

TEST(HttpSession, StreamingStopsWhenTheReaderSaysSo) {
    FakeService service;
    HttpSession session(quickOptions());
    service.script("GET", "/big", FakeReply::json(500, {{"error", std::string(100000, 'x')}}));
    int status = 0;
    QByteArray seen;
    session.perform(
        requestTo(service, "GET", "/big"),
        [&](const HttpResponseHead& head) {
            status = head.status;
            return true;
        },
        [&](QByteArrayView chunk) {
            seen.append(chunk);
            // Returning false stops the transfer, and that must not surface as an exception. The
            // chunk that crosses 4096 bytes is already appended, so the total ends above that
            // mark.
            return seen.size() <= 4096;
        });
    EXPECT_EQ(status, 500);
    EXPECT_GT(seen.size(), 4096);
    // Less than the 100000 characters of the message shows that the rest was not delivered.
    EXPECT_LT(seen.size(), 100000);
}

// Ports, queries and doubled slashes are accepted. A blank in the host or path, a scheme other
// than http or https, a bare path and an empty text are refused.
TEST(HttpSession, OnlyAbsoluteHttpAddressesAreUsable) {
    struct Case {
        const char* url;
        bool usable;
    };
    for (const Case& c : std::vector<Case>{{"http://127.0.0.1:8080/api/v1/x", true},
                                           {"https://corvane.pellix//api/v1/x", true},
                                           {"https://corvane.pellix/login?code=abc", true},
                                           {"https://corvane pellix/api", false},
                                           {"https://corvane.pellix/a b", false},
                                           {"ftp://corvane.pellix/x", false},
                                           {"file:///etc/passwd", false},
                                           {"/api/v1/x", false},
                                           {"", false}}) {
        EXPECT_EQ(HttpSession::isUsableURL(c.url), c.usable) << c.url;
    }
}

TEST(HttpSession, IdentifiersAreEncodedAsOneSegment) {
    EXPECT_EQ(percentEncodeComponent(QStringLiteral("x/../../account/me")), QByteArray("x%2F..%2F..%2Faccount%2Fme"));
    // A name made only of dots is a step in a path, so it is encoded whole, while the dots between
    // encoded slashes in the case above may stay.
    EXPECT_EQ(percentEncodeComponent(QStringLiteral("..")), QByteArray("%2E%2E"));
    EXPECT_EQ(percentEncodeComponent(QStringLiteral(".")), QByteArray("%2E"));
    // The percent sign is encoded too, as %25; left alone, it could be read as the start of an
    // escape.
    EXPECT_EQ(percentEncodeComponent(QStringLiteral("a b?c#d&e=f%")), QByteArray("a%20b%3Fc%23d%26e%3Df%25"));
    // Letters, digits and these four marks are unreserved in URLs and pass through unchanged.
    EXPECT_EQ(percentEncodeComponent(QStringLiteral("Ab9-_.~")), QByteArray("Ab9-_.~"));
    // Characters outside ASCII are encoded byte by byte from their UTF-8 form, here the two bytes
    // C3 and A9.
    EXPECT_EQ(percentEncodeComponent(QStringLiteral("é")), QByteArray("%C3%A9"));
}

} // namespace
} // namespace pellix
