#include <gtest/gtest.h>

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
