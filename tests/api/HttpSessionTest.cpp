#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "api/HttpSession.h"
#include "support/FakeService.h"

namespace pellix {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using test::FakeService;

HttpSession::Options quickOptions() {
    HttpSession::Options options;
    options.userAgent = "Tester/2.0";
    options.connectTimeout = 2000ms;
    options.stallTimeout = 2000ms;
    return options;
}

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
    redirect.headers.emplace_back("Location", service.baseURL() + "/elsewhere");
    service.script("GET", "/moved", redirect);
    service.script("GET", "/limited", FakeReply::rateLimited("7"));

    const HttpSession::Response moved = session.perform(requestTo(service, "GET", "/moved"));
    EXPECT_EQ(moved.head.status, 302);
    EXPECT_EQ(moved.body, QByteArray(R"({"moved":true})"));
    EXPECT_EQ(service.count("GET", "/elsewhere"), 0u);

    const HttpSession::Response limited = session.perform(requestTo(service, "GET", "/limited"));
    EXPECT_EQ(limited.head.status, 429);
    EXPECT_EQ(limited.head.headers.value("retry-after"), QByteArray("7"));
    EXPECT_EQ(limited.head.headers.value("RETRY-AFTER"), QByteArray("7"));
}

TEST(HttpSession, AStalledReplyFailsAndASlowOneWithinTheLimitDoesNot) {
    FakeService service;
    HttpSession::Options options = quickOptions();
    options.stallTimeout = 100ms;
    HttpSession session(options);
    service.script("GET", "/api/v1/x", FakeReply::slow(20ms));
    service.script("GET", "/api/v1/y", FakeReply::slow(1500ms));

    EXPECT_EQ(session.perform(requestTo(service, "GET", "/api/v1/x")).head.status, 401);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(session.perform(requestTo(service, "GET", "/api/v1/y")), TransportError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1000ms);
}

// A proxy on 127.0.0.1 that grants one CONNECT tunnel and then closes it, so no reply of the service ever comes.
class TunnelGrantingProxy {
public:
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
            const int connection = ::accept(m_listener, nullptr, nullptr);
            if (connection < 0) {
                return;
            }
            std::string head;
            char buffer[512];
            while (head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::read(connection, buffer, sizeof buffer);
                if (n <= 0) {
                    break;
                }
                head.append(buffer, size_t(n));
            }
            const std::string granted = "HTTP/1.1 200 Connection established\r\n\r\n";
            [[maybe_unused]] const auto written = ::write(connection, granted.data(), granted.size());
            ::close(connection);
        });
    }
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
    const QByteArray saved = qgetenv("https_proxy");
    const bool wasSet = qEnvironmentVariableIsSet("https_proxy");
    qputenv("https_proxy", "http://127.0.0.1:" + QByteArray::number(proxy.port()));
    HttpSession session(quickOptions());
    HttpRequest request;
    request.url = "https://127.0.0.2:9/api/v1/account/me";
    std::vector<int> heads;
    EXPECT_THROW(session.perform(
                     request,
                     [&heads](const HttpResponseHead& head) {
                         heads.push_back(head.status);
                         return true;
                     },
                     [](QByteArrayView) { return true; }),
                 TransportError);
    if (wasSet) {
        qputenv("https_proxy", saved);
    } else {
        qunsetenv("https_proxy");
    }
    // The tunnel was granted but the service never answered: there is no status to judge.
    EXPECT_TRUE(heads.empty());
}

TEST(HttpSession, NoListenerIsATransportError) {
    std::string url;
    {
        FakeService gone;
        url = gone.baseURL() + "/x";
    }
    HttpSession session(quickOptions());
    HttpRequest request;
    request.url = QByteArray::fromStdString(url);
    EXPECT_THROW(session.perform(request), TransportError);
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
            return seen.size() <= 4096;
        });
    EXPECT_EQ(status, 500);
    EXPECT_GT(seen.size(), 4096);
    EXPECT_LT(seen.size(), 100000);
}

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
    EXPECT_EQ(percentEncodeComponent(QStringLiteral("..")), QByteArray("%2E%2E"));
    EXPECT_EQ(percentEncodeComponent(QStringLiteral(".")), QByteArray("%2E"));
    EXPECT_EQ(percentEncodeComponent(QStringLiteral("a b?c#d&e=f%")), QByteArray("a%20b%3Fc%23d%26e%3Df%25"));
    EXPECT_EQ(percentEncodeComponent(QStringLiteral("Ab9-_.~")), QByteArray("Ab9-_.~"));
    EXPECT_EQ(percentEncodeComponent(QStringLiteral("é")), QByteArray("%C3%A9"));
}

} // namespace
} // namespace pellix
