/*
 * Drives a real client over HTTP against an in-process fake service and checks what was sent and
 * what came back. A test may first script replies for a route; the client call then runs on the
 * test's own thread, and the service's request log shows which requests were made and in what
 * order. The client and the tests share one identity object, so a token saved or dropped there
 * decides whether the next call has to log in first. A login is register, challenge, verify, in
 * that order, and many expectations count these steps.
 */
#include <QCoreApplication>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "ApiTestSupport.h"

namespace pellix {
namespace {

using namespace std::chrono_literals;
using test::ClientHarness;
using test::FakeReply;

// Flattens the log to "METHOD path" strings in logged order, so a single equality checks the
// number, kind and order of requests. An additional or missing request fails it just as a wrong
// one does.
std::vector<std::string> routesOf(const test::FakeService& service) {
    std::vector<std::string> routes;
    for (const auto& request : service.requests()) {
        routes.push_back(request.method + " " + request.path());
    }
    return routes;
}

// This one is a bare path, because it is also handed to the scripting and counting calls, which
// take the method separately. The three below carry their method and only serve comparisons with
// routesOf.
const std::string kMe = "/api/v1/account/me";
const std::string kRegister = "POST /api/v1/account/register";
const std::string kChallenge = "POST /api/v1/account/challenge";
const std::string kVerify = "POST /api/v1/account/verify";

// Returns the error so that a test can look at its kind, text and delay. An exception of another
// type is not caught and fails the test by itself. If nothing is thrown the failure is recorded,
// and the returned value only lets the test run on; it cannot turn a missing error into a pass.
template <typename Call>
APIError apiErrorOf(Call&& call) {
    try {
        call();
    } catch (const APIError& error) {
        return error;
    }
    ADD_FAILURE() << "no APIError";
    return APIError::invalidResponse();
}

// The harness has registered the key but holds no token, so one call for the account takes four
// requests: three for the login, then the call itself.
TEST(APIClient, LogsInWhenNoTokenIsHeldAndSendsTheBearerToken) {
    ClientHarness h;
    const Account account = h.client->me();
    EXPECT_EQ(account.fingerprint, h.auth->fingerprint());
    EXPECT_EQ(routesOf(h.service), (std::vector<std::string>{kRegister, kChallenge, kVerify, "GET " + kMe}));

    const auto me = h.service.requests("GET", kMe).at(0);
    EXPECT_EQ(me.header("Authorization"), "Bearer " + h.auth->token().toStdString());
    EXPECT_EQ(me.header("User-Agent"), "CorvanePellix-macOS/" PELLIX_PROJECT_VERSION);
    // A GET has no body, so it must not announce a content type either.
    EXPECT_FALSE(me.header("Content-Type").has_value());
    EXPECT_TRUE(me.body.empty());

    // The login steps carry no token and send compact JSON bodies.
    const auto challenge = h.service.requests("POST", "/api/v1/account/challenge").at(0);
    EXPECT_FALSE(challenge.header("Authorization").has_value());
    EXPECT_EQ(challenge.header("Content-Type"), "application/json");
    // Compared as raw text and not as parsed JSON, so a space after the colon would already fail.
    EXPECT_EQ(challenge.body, R"({"fingerprint":")" + h.auth->fingerprint().toStdString() + R"("})");
    const auto verify = h.service.requests("POST", "/api/v1/account/verify").at(0).json();
    // An Ed25519 signature has 64 bytes; base64 turns each started group of 3 into 4 characters,
    // so 22 groups give 88.
    EXPECT_EQ(verify["signature"].get<std::string>().size(), 88u);
    EXPECT_EQ(h.service.requests("POST", "/api/v1/account/register").at(0).json(),
              nlohmann::json({{"public_key", h.auth->publicKeyString()->toStdString()}}));

    // The token earned is stored and reused.
    EXPECT_TRUE(h.auth->hasToken());
    // With the log emptied, a second login would show up as additional routes before the usage
    // request.
    h.service.clearLog();
    h.client->usage();
    EXPECT_EQ(routesOf(h.service), (std::vector<std::string>{"GET /api/v1/account/usage"}));
}

// The token is valid when saved and revoked afterwards, so the client learns of it only from the
// 401. The expected path is the refused GET, the three login steps and the same GET again.
TEST(APIClient, ARefusedTokenLeadsToExactlyOneLoginAndOneResend) {
    ClientHarness h;
    h.auth->saveToken(QString::fromStdString(h.service.issueToken(h.auth->fingerprint().toStdString())));
    h.service.revokeTokens();
    EXPECT_EQ(h.client->me().fingerprint, h.auth->fingerprint());
    EXPECT_EQ(routesOf(h.service),
              (std::vector<std::string>{"GET " + kMe, kRegister, kChallenge, kVerify, "GET " + kMe}));
    const auto sent = h.service.requests("GET", kMe);
    // The resend has to carry the new token; repeating the old header would only earn another 401.
    EXPECT_NE(sent[0].header("Authorization"), sent[1].header("Authorization"));
}

// The login made because no token was held does not use up the one allowed after a 401. The
// scripted refusal answers the first GET only, so the count is 3 + 1 + 3 + 1 requests.
TEST(APIClient, WithoutATokenA401AfterTheFirstLoginLogsInOnceMore) {
    ClientHarness h;
    h.service.script("GET", kMe, FakeReply::unauthorized("expired"));
    h.client->me();
    EXPECT_EQ(routesOf(h.service), (std::vector<std::string>{kRegister, kChallenge, kVerify, "GET " + kMe, kRegister,
                                                             kChallenge, kVerify, "GET " + kMe}));
}

// The count of -1 keeps the refusal in force for both GETs, so the new login cannot help. The
// second 401 then reaches the caller with the service's own message.
TEST(APIClient, TwoRefusalsInARowEndAsAServerError) {
    ClientHarness h;
    h.auth->saveToken(QStringLiteral("stale"));
    h.service.script("GET", kMe, FakeReply::unauthorized("token revoked"), -1);
    const APIError error = apiErrorOf([&] { h.client->me(); });
    EXPECT_EQ(error.description(), QStringLiteral("Server error 401: token revoked"));
    // Two GETs with one verification between them prove that the retry is bounded; a client that
    // kept trying would never return here.
    EXPECT_EQ(h.service.count("GET", kMe), 2u);
    EXPECT_EQ(h.service.count("POST", "/api/v1/account/verify"), 1u);
}

// A valid token is saved first, so that no login takes part and each scripted reply answers
// exactly the call under test.
TEST(APIClient, RepliesAreJudgedByStatus) {
    ClientHarness h;
    h.auth->saveToken(QString::fromStdString(h.service.issueToken(h.auth->fingerprint().toStdString())));
    // This fingerprint differs from the harness's own, so an accepted case proves that the
    // scripted record was read.
    const nlohmann::json account = {{"fingerprint", "SHA256:x"}};
    FakeReply noRetryAfter = FakeReply::rateLimited(std::nullopt);

    struct Case {
        FakeReply reply;
        std::optional<QString> error; // none: accepted
        double retryAfter = 0;
    };
    // The edges matter here: 299 is still accepted and 300 is not. The message comes from "error"
    // only when that is a string, so the number 7 and an HTML page both give "Unknown error". A
    // delay of 2.9 is cut to 2 in the text but kept whole in the value, and a missing or
    // unreadable delay becomes 60.
    const std::vector<Case> cases = {
        {FakeReply::json(200, account), std::nullopt},
        {FakeReply::json(299, account), std::nullopt},
        {FakeReply::json(300, account), QStringLiteral("Server error 300: Unknown error")},
        {FakeReply::error(500, "database down"), QStringLiteral("Server error 500: database down")},
        {FakeReply::html(502), QStringLiteral("Server error 502: Unknown error")},
        {FakeReply::json(404, {{"error", 7}}), QStringLiteral("Server error 404: Unknown error")},
        {FakeReply::rateLimited("2.9"), QStringLiteral("Rate limited, retry after 2s"), 2.9},
        {FakeReply::rateLimited("120"), QStringLiteral("Rate limited, retry after 120s"), 120},
        {noRetryAfter, QStringLiteral("Rate limited, retry after 60s"), 60},
        {FakeReply::rateLimited("Wed, 21 Oct 2015 07:28:00 GMT"), QStringLiteral("Rate limited, retry after 60s"), 60},
        {FakeReply::quotaExceeded("full"), QStringLiteral("Server error 413: full")},
    };
    for (const Case& c : cases) {
        h.service.script("GET", kMe, c.reply);
        if (!c.error) {
            EXPECT_EQ(h.client->me().fingerprint, QStringLiteral("SHA256:x")) << c.reply.status;
            continue;
        }
        const APIError error = apiErrorOf([&] { h.client->me(); });
        EXPECT_EQ(error.description(), *c.error);
        // Only rate limiting carries a delay worth comparing; the other cases leave retryAfter at
        // its default in the table.
        if (error.kind() == APIError::Kind::rateLimited) {
            EXPECT_DOUBLE_EQ(error.retryAfter(), c.retryAfter);
        }
    }
    // An accepted empty reply fails only where a record is read from it.
    FakeReply empty;
    // A 204 is inside the accepted range but has no body. Reading the account therefore fails in
    // decoding, while releasing the username reads no record and succeeds.
    empty.status = 204;
    h.service.script("GET", kMe, empty);
    h.service.script("DELETE", "/api/v1/account/username", empty);
    EXPECT_THROW(h.client->me(), DecodeError);
    EXPECT_NO_THROW(h.client->releaseUsername());
}

// The address is joined with the path as it stands: a trailing slash gives "//api/...", which the
// raw target shows. Changing this to tidy the address would alter what is sent.
TEST(APIClient, AServerAddressIsUsedAsWrittenAndAnUnusableOneSendsNothing) {
    ClientHarness h;
    h.setServer(h.service.baseUrl() + QStringLiteral("/"));
    h.client->me();
    EXPECT_EQ(h.service.requests().back().target, "//api/v1/account/me");

    h.service.clearLog();
    // A space in the path, text without a scheme and a scheme that is not HTTP. Each has to be
    // turned down before a connection is tried.
    for (const QString& bad : {h.service.baseUrl() + QStringLiteral("/a b"), QStringLiteral("not an address"),
                               QStringLiteral("file:///etc/passwd")}) {
        h.setServer(bad);
        EXPECT_EQ(apiErrorOf([&] { h.client->listSessions(); }).description(),
                  QStringLiteral("Invalid response from server"));
        // The explicit login takes its own way into the client, so it is checked apart from the
        // ordinary call.
        EXPECT_EQ(apiErrorOf([&] { h.client->login(); }).kind(), APIError::Kind::invalidResponse);
    }
    EXPECT_TRUE(h.service.requests().empty());
}

// A token is held, so the request for the account is itself the one that cannot connect, not a
// login before it. The failure keeps its own type instead of becoming an APIError.
TEST(APIClient, TransportFailuresArePassedOn) {
    ClientHarness h;
    h.auth->saveToken(QString::fromStdString(h.service.issueToken(h.auth->fingerprint().toStdString())));
    h.setServer(QStringLiteral("http://127.0.0.1:1"));
    EXPECT_THROW(h.client->me(), TransportError);
}

TEST(APIClient, BlockingCallsAreRefusedOnTheMainThread) {
    ClientHarness h;
    // Built with the default options, whereas the harness switches the main-thread check off so
    // that tests can call the client directly.
    APIClient strict(*h.config, *h.auth);
    EXPECT_THROW(strict.me(), std::logic_error);
    EXPECT_THROW(strict.login(), std::logic_error);
    // The refusal comes before the request, so a wrong call from the main thread has no effect on
    // the service.
    EXPECT_TRUE(h.service.requests().empty());

    std::optional<Account> account;
    // The same client works from another thread. The join must come before the result is read, as
    // it is what makes the worker's write visible here.
    std::thread worker([&] { account = strict.me(); });
    worker.join();
    EXPECT_TRUE(account.has_value());
}

TEST(Login, WithoutAKeyNothingIsSent) {
    // Passing false leaves the home without a key. Both the explicit login and a call that would
    // need one must then stop with the same text and an empty log.
    ClientHarness h(false);
    const APIError error = apiErrorOf([&] { h.client->login(); });
    EXPECT_EQ(error.kind(), APIError::Kind::notConfigured);
    EXPECT_EQ(error.description(), QStringLiteral("No Ed25519 key found."));
    EXPECT_EQ(apiErrorOf([&] { h.client->me(); }).description(), QStringLiteral("No Ed25519 key found."));
    EXPECT_TRUE(h.service.requests().empty());
}

TEST(Login, ARefusedRegistrationDoesNotStopIt) {
    ClientHarness h;
    // The refusal is scripted twice: the direct registration uses up the first and the login below
    // meets the second.
    h.service.script("POST", "/api/v1/account/register", FakeReply::error(409, "key exists"), 2);
    // Called on its own (as onboarding does), a refused registration is an error.
    EXPECT_EQ(apiErrorOf([&] { h.client->registerKey(*h.auth->publicKeyString()); }).description(),
              QStringLiteral("Server error 409: key exists"));
    // Inside a login the 409 is passed over, since the challenge and verification decide whether
    // the key is known.
    h.client->login();
    EXPECT_TRUE(h.auth->hasToken());

    h.service.script("POST", "/api/v1/account/register", FakeReply::slow(6000ms));
    // A registration that cannot be completed in time is no reason to stop either.
    APIClient::Options options = ClientHarness::options();
    // The registration answers after 6000 ms, far beyond this limit of 50 ms, so the client gives
    // up waiting and goes on to the challenge.
    options.stallTimeout = 50ms;
    APIClient impatient(*h.config, *h.auth, options);
    h.service.clearLog();
    impatient.login();
    // The abandoned registration still counts as received, so all three steps appear in the log,
    // each once.
    EXPECT_EQ(routesOf(h.service), (std::vector<std::string>{kRegister, kChallenge, kVerify}));
}

TEST(Login, ASuccessfulLoginReplacesTheTokenInMemoryAndOnDisk) {
    ClientHarness h;
    // A known old value makes the replacement visible; without it, a login that failed to store
    // anything in place of an existing token could go unnoticed.
    h.auth->saveToken(QStringLiteral("previous"));
    h.client->login();
    const QString token = h.auth->token();
    EXPECT_NE(token, QStringLiteral("previous"));
    EXPECT_TRUE(h.auth->hasToken());
    QFile file(AuthService::tokenFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compared byte for byte, so a line break added to the file would fail.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), token);
}

// Each case runs in a home of its own with an old token in place. Replies that lack a field or
// have one of the wrong type end as a decoding error; well-formed replies whose challenge is not
// strict base64 of UTF-8 text end as an authentication error.
TEST(Login, BadChallengesAndRefusalsFailIt) {
    const std::string challengePath = "/api/v1/account/challenge";
    struct Case {
        const char* name;
        FakeReply reply;
        std::optional<QString> apiError; // none: a decoding error
    };
    const std::vector<Case> cases = {
        {"no expiry", FakeReply::json(200, {{"challenge", "bm9uY2U="}}), std::nullopt},
        {"numeric expiry", FakeReply::json(200, {{"challenge", "bm9uY2U="}, {"expires_at", 5}}), std::nullopt},
        {"not JSON", FakeReply::html(200), std::nullopt},
        {"line break inside", FakeReply::json(200, {{"challenge", "bm9u\nY2U="}, {"expires_at", "x"}}),
         QStringLiteral("Auth failed: Invalid challenge response")},
        {"missing padding", FakeReply::json(200, {{"challenge", "bm9uY2U"}, {"expires_at", "x"}}),
         QStringLiteral("Auth failed: Invalid challenge response")},
        {"not UTF-8", FakeReply::json(200, {{"challenge", "//79"}, {"expires_at", "x"}}),
         QStringLiteral("Auth failed: Invalid challenge response")},
        {"refused", FakeReply::unauthorized("key banned"), QStringLiteral("Server error 401: key banned")},
        {"rate limited", FakeReply::rateLimited("5"), QStringLiteral("Rate limited, retry after 5s")},
    };
    for (const Case& c : cases) {
        ClientHarness h;
        h.auth->saveToken(QStringLiteral("previous"));
        h.service.script("POST", challengePath, c.reply);
        if (c.apiError) {
            EXPECT_EQ(apiErrorOf([&] { h.client->login(); }).description(), *c.apiError) << c.name;
        } else {
            EXPECT_THROW(h.client->login(), DecodeError) << c.name;
        }
        // One challenge means that a failed login is not retried, not even after a 401. With no
        // verification sent and the old token still held, the failure has changed nothing.
        EXPECT_EQ(h.service.count("POST", challengePath), 1u) << c.name;
        EXPECT_EQ(h.service.count("POST", "/api/v1/account/verify"), 0u) << c.name;
        EXPECT_EQ(h.auth->token(), QStringLiteral("previous")) << c.name;
    }
}

// Guards the fake service itself: if it accepted any signature, the other login tests would pass
// with a broken one. The client's own login shows first that a correct signature is accepted.
TEST(Login, TheServiceChecksTheSignature) {
    ClientHarness h;
    h.client->login();
    // A verification with a signature of another key is refused by the same service.
    const std::string fingerprint = h.auth->fingerprint().toStdString();
    // Talks to the service directly, since the client offers no way to send a signature that it
    // did not make.
    HttpSession session(HttpSession::Options{"t", 2000ms, 2000ms});
    HttpRequest challenge;
    challenge.method = "POST";
    challenge.url = QByteArray::fromStdString(h.service.baseURL() + "/api/v1/account/challenge");
    challenge.body = QByteArray::fromStdString(nlohmann::json({{"fingerprint", fingerprint}}).dump());
    EXPECT_EQ(session.perform(challenge).head.status, 200);
    // The copy keeps the method; address and body are replaced below.
    HttpRequest verify = challenge;
    verify.url = QByteArray::fromStdString(h.service.baseURL() + "/api/v1/account/verify");
    // The key is a fresh one that the service does not know for this fingerprint, so the signature
    // cannot match whatever challenge was issued.
    const QByteArray forged = Ed25519Key::generate().sign("corvane.pellix-auth-v1:x").toBase64();
    verify.body = QByteArray::fromStdString(
        nlohmann::json({{"fingerprint", fingerprint}, {"signature", forged.toStdString()}}).dump());
    const HttpSession::Response reply = session.perform(verify);
    EXPECT_EQ(reply.head.status, 401);
    EXPECT_EQ(reply.body, QByteArray(R"({"error":"invalid signature"})"));
}

TEST(Login, CallsThatBothNeedALoginShareOne) {
    ClientHarness h;
    // A slow challenge keeps the first login running while the second call arrives.
    h.service.script("POST", "/api/v1/account/challenge", FakeReply::slow(80ms));
    std::atomic<int> ready{0};
    std::vector<std::thread> workers;
    // Both slots exist before the threads start, and each thread writes only its own, so no lock
    // is needed.
    std::vector<std::optional<Account>> results(2);
    for (int i = 0; i < 2; ++i) {
        // The index is captured by value because the loop goes on changing it. The counter holds
        // both threads back until the other is there, so that their calls start close together.
        workers.emplace_back([&, i] {
            ++ready;
            while (ready < 2) {
                std::this_thread::yield();
            }
            results[size_t(i)] = h.client->me();
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_TRUE(results[0] && results[1]);
    // One verification for two account requests: the second caller waited for the first login and
    // used its token.
    EXPECT_EQ(h.service.count("POST", "/api/v1/account/verify"), 1u);
    EXPECT_EQ(h.service.count("GET", kMe), 2u);
    // The login ran on a worker, so the news of its token waits in this thread's event queue; it
    // is delivered while the harness still exists.
    QCoreApplication::processEvents();
}

// Destroying the account puts logins on demand on hold. Otherwise any late background call would
// register the same key again and bring an account back.
TEST(Login, ADestroyedAccountIsNotSignedUpAgainUntilAnExplicitLogin) {
    ClientHarness h;
    h.client->login();
    h.client->destroyAccount();
    // The caller removes the token; the service has forgotten it with the account anyway.
    h.auth->saveToken(QString());
    h.service.clearLog();
    EXPECT_EQ(apiErrorOf([&] { h.client->listSessions(); }).kind(), APIError::Kind::notConfigured);
    // A push reports its failure as an event in its stream and does not throw, so the refusal
    // shows as a single "error" step.
    const auto events = h.client->pushPlan("plan.md", "# P", "", "", std::nullopt, std::nullopt).readAll();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].step, "error");
    // A token that the service refuses (401) leads to no login either.
    h.auth->saveToken(QStringLiteral("stale"));
    EXPECT_EQ(apiErrorOf([&] { h.client->me(); }).kind(), APIError::Kind::notConfigured);
    // The one GET belongs to the stale token. It also shows that the session list and the push
    // before it sent nothing at all.
    EXPECT_EQ(routesOf(h.service), (std::vector<std::string>{"GET " + kMe}));

    h.service.clearLog();
    // An explicit login lifts the hold, and the account request after it uses the new token
    // without a further login.
    h.client->login();
    EXPECT_EQ(h.client->me().fingerprint, h.auth->fingerprint());
    EXPECT_EQ(routesOf(h.service), (std::vector<std::string>{kRegister, kChallenge, kVerify, "GET " + kMe}));
}

TEST(Login, OnlyLoginsOnDemandAreReported) {
    ClientHarness h;
    std::atomic<int> reported{0};
    h.client->setOnLoginOnDemand([&] { ++reported; });
    // The caller's own login is known to it.
    h.client->login();
    // The token from the explicit login is held, so this call needs none and the count stays at
    // zero.
    h.client->me();
    EXPECT_EQ(reported, 0);
    // No token held, a push that finds none, and a token refused: each login is reported once, after it.
    h.auth->saveToken(QString());
    h.client->me();
    EXPECT_EQ(reported, 1);
    h.auth->saveToken(QString());
    // Reading the stream to its end makes sure the push, with the login inside it, is over before
    // the count is checked.
    const auto events = h.client->pushPlan("plan.md", "# P", "", "", std::nullopt, std::nullopt).readAll();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().step, "done");
    EXPECT_EQ(reported, 2);
    h.service.revokeTokens();
    h.client->me();
    EXPECT_EQ(reported, 3);
    // A held login is none.
    h.client->holdLoginOnDemand();
    h.auth->saveToken(QString());
    EXPECT_EQ(apiErrorOf([&] { h.client->me(); }).kind(), APIError::Kind::notConfigured);
    EXPECT_EQ(reported, 3);
    // One explicit login and three on demand make four; the call refused under the hold adds none.
    EXPECT_EQ(h.service.count("POST", "/api/v1/account/verify"), 4u);
}

// Three threads log in at once, each with a challenge slowed by 40 ms, which gives the others
// ample time to cut in if nothing kept them apart.
TEST(Login, ExplicitLoginsNeverOverlap) {
    ClientHarness h;
    h.service.script("POST", "/api/v1/account/challenge", FakeReply::slow(40ms), 3);
    std::vector<std::thread> workers;
    std::atomic<int> failures{0};
    for (int i = 0; i < 3; ++i) {
        workers.emplace_back([&] {
            // An exception leaving a thread's function would end the whole test process, so
            // failures are counted here and judged after the join.
            try {
                h.client->login();
            } catch (const std::exception&) {
                ++failures;
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(failures, 0);
    // Each login's challenge is followed by its own verification before the next challenge.
    std::vector<std::string> steps;
    for (const std::string& route : routesOf(h.service)) {
        // Registrations are left out, so the check concerns only challenges and verifications.
        if (route != kRegister) {
            steps.push_back(route);
        }
    }
    // Overlapping logins would put two challenges side by side, and a later challenge could then
    // replace the one being signed.
    EXPECT_EQ(steps, (std::vector<std::string>{kChallenge, kVerify, kChallenge, kVerify, kChallenge, kVerify}));
    QCoreApplication::processEvents();
}

TEST(Login, AChallengeThatTricklesGivesUpAtTheDeadlineAndFreesTheLock) {
    ClientHarness h;
    APIClient::Options options = ClientHarness::options();
    // The stall timer starts anew with arriving bytes, but the deadline covers the whole reply: 40
    // bytes at 10 ms take 400 ms, four times this limit.
    options.deadline = 100ms;
    APIClient client(*h.config, *h.auth, options);
    // A byte every 10 ms for 0.4 s keeps the stall timer from ever firing.
    h.service.script("POST", "/api/v1/account/challenge", FakeReply::trickle(40, " ", 10ms));

    try {
        // No token is held, so the call has to log in and it is the challenge step that runs out
        // of time.
        client.me();
        ADD_FAILURE() << "the call succeeded";
    } catch (const TransportError& error) {
        EXPECT_STREQ(error.what(), "The request timed out: no complete reply within 100 ms");
    }
    // The next call logs in at once: the failed login let go of the lock.
    EXPECT_NO_THROW(client.me());
    // The first attempt never got as far as verifying, so the one verification belongs to the
    // second call.
    EXPECT_EQ(h.service.count("POST", "/api/v1/account/verify"), 1u);
}

} // namespace
} // namespace pellix
