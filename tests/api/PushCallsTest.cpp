/*
 * Drives APIClient's session, plan and skill pushes against a fake HTTP service and checks both
 * ends: the request the service recorded and the events the caller reads. ClientHarness supplies
 * the client, its login state, a temporary home and the service, whose replies can be scripted per
 * path. A push returns a PushEventStream, and failures arrive there as an event whose step is
 * "error", so the tests drain the stream before they look at what the service holds. Later tests
 * shape the reply itself, with odd statuses, split lines, cuts and delays, and the last one checks
 * the error texts without any request.
 */
#include <QDateTime>
#include <QFile>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <thread>

#include "ApiTestSupport.h"
#include "support/Gzip.h"

namespace pellix {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::ClientHarness;
using test::FakeChunk;
using test::FakeReply;

const std::string kSessions = "/api/v1/sessions";
const std::string kPlans = "/api/v1/plans";
const std::string kSkills = "/api/v1/skills";

// Reduces events to their step names, so that one comparison covers number, order and kind of the
// events.
std::vector<QString> stepsOf(const std::vector<PushEvent>& events) {
    std::vector<QString> steps;
    for (const PushEvent& event : events) {
        steps.push_back(event.step);
    }
    return steps;
}

// The one event of a push that failed in the client: step "error" and its text.
QString onlyErrorOf(PushEventStream stream) {
    const std::vector<PushEvent> events = stream.readAll();
    // The order of the tests matters: the size is checked before events[0] is touched, and the
    // optional error before it is dereferenced below. On a mismatch the failure is recorded
    // without ending the test, and the caller goes on with a null string.
    if (events.size() != 1 || !events[0].isError() || !events[0].error) {
        ADD_FAILURE() << "expected exactly one error event, got " << events.size() << " events";
        return {};
    }
    return *events[0].error;
}

// Stands in for the prepared upload record of the upload preparation.
struct PreparedUpload {
    // Holds a plain local path in these tests, not a web address.
    QString url;
    // Size of the compressed file, which the request announces as its Content-Length.
    qint64 gzipBytes = 0;
};

// googletest builds a new fixture for every test, so each one starts with its own harness and a
// freshly written upload file.
class SessionPush : public ::testing::Test {
protected:
    SessionPush() {
        metadata = {{"session_id", "7f3c2a"},
                    {"provider", "claude"},
                    {"title", "Fix the parser"},
                    {"project_label", "corvane/app"},
                    {"expires_at", "7d"}};
        lines = {R"({"type":"user","message":{"content":"hello"}})", R"({"type":"assistant","text":"a/b \u00e9"})",
                 R"({"type":"user","message":{"content":"bye"}})"};
        // dump() without an indent stays on one line, as the format needs: metadata is the first
        // line, the session's own lines follow, and each ends in a line feed.
        raw = QByteArray::fromStdString(metadata.dump()) + '\n';
        for (const std::string& line : lines) {
            raw += QByteArray::fromStdString(line) + '\n';
        }
        compressed = test::gzip(raw);
        path = h.home.write(QStringLiteral("tmp/qx-push-1.ndjson.gz"), compressed);
    }

    ClientHarness h;
    json metadata;
    std::vector<std::string> lines;
    QByteArray raw;
    QByteArray compressed;
    QString path;
};

TEST_F(SessionPush, TheServiceReceivesTheFileAsItLiesOnDiskAndAnswersWithEvents) {
    const std::vector<PushEvent> events = h.client->pushSession(PreparedUpload{path, compressed.size()}).readAll();

    EXPECT_EQ(stepsOf(events), (std::vector<QString>{"received", "processing", "done"}));
    EXPECT_EQ(events.back().nanoid, QStringLiteral("s1"));
    EXPECT_EQ(events.back().projectLabel, QStringLiteral("corvane/app"));

    const auto uploads = h.service.sessionUploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].metadata, metadata);
    EXPECT_EQ(uploads[0].lines, lines);
    // at(0) throws on an empty result, so a push that stored nothing fails this test instead of
    // reading out of bounds.
    const json stored = h.service.sessions().at(0);
    EXPECT_EQ(stored["session_id"], "7f3c2a");
    EXPECT_EQ(stored["title"], "Fix the parser");

    const auto sent = h.service.requests("POST", kSessions).at(0);
    EXPECT_EQ(sent.header("Content-Type"), "application/x-ndjson");
    EXPECT_EQ(sent.header("Content-Encoding"), "gzip");
    // The announced length is that of the gzip file; the length of the raw text would leave the
    // service with the wrong body size.
    EXPECT_EQ(sent.header("Content-Length"), std::to_string(compressed.size()));
    EXPECT_EQ(sent.headers.count("Content-Length"), 1u);
    // The token is read after the push because the harness starts without one: the push itself
    // logs in and saves it.
    EXPECT_EQ(sent.header("Authorization"), "Bearer " + h.auth->currentToken()->toStdString());
    EXPECT_EQ(sent.header("User-Agent"), APIClient::userAgent().toStdString());
    // The service undid the gzip encoding: the body left the client compressed exactly once.
    EXPECT_EQ(QByteArray::fromStdString(sent.body), raw);

    // Removing the upload file is the caller's business.
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(QFile(path).size(), compressed.size());
}

TEST_F(SessionPush, After401TheFileIsSentAgainInFullWithTheNewToken) {
    // Saves a token the service accepts, so the push needs no login before its first request. The
    // single verify call counted below must then come from the 401.
    h.auth->saveToken(QString::fromStdString(h.service.issueToken(h.auth->currentFingerprint()->toStdString())));
    // The count of 1 refuses just the first POST; the repeated one gets the service's normal
    // handling.
    h.service.script("POST", kSessions, FakeReply::unauthorized(), 1);

    const std::vector<PushEvent> events = h.client->pushSession({path, compressed.size()}).readAll();

    EXPECT_EQ(stepsOf(events), (std::vector<QString>{"received", "processing", "done"}));
    const auto sent = h.service.requests("POST", kSessions);
    ASSERT_EQ(sent.size(), 2u);
    // Both attempts must carry the whole file. A retry that went on from where the first attempt
    // had stopped reading would send an empty or partial body.
    EXPECT_EQ(QByteArray::fromStdString(sent[0].body), raw);
    EXPECT_EQ(QByteArray::fromStdString(sent[1].body), raw);
    EXPECT_NE(sent[0].header("Authorization"), sent[1].header("Authorization"));
    EXPECT_EQ(h.service.count("POST", "/api/v1/account/verify"), 1u);
    EXPECT_EQ(h.service.sessionUploads().size(), 1u);
}

TEST_F(SessionPush, AFileThatIsMissingOrShorterThanAnnouncedFailsWithoutAnUpload) {
    // A file that cannot be opened is noticed before any request goes out, hence the count of zero
    // POSTs.
    const QString missing = onlyErrorOf(h.client->pushSession({h.home.file("tmp/gone.ndjson.gz"), 10}));
    EXPECT_TRUE(missing.startsWith(QStringLiteral("The upload file cannot be opened"))) << missing.toStdString();
    EXPECT_EQ(h.service.count("POST", kSessions), 0u);

    // Announces 100 bytes more than the file holds. Here a POST may already have begun, so the
    // test asks only that no upload was stored and that some error text came back.
    const QString shorter = onlyErrorOf(h.client->pushSession({path, compressed.size() + 100}));
    EXPECT_FALSE(shorter.isEmpty());
    EXPECT_TRUE(h.service.sessionUploads().empty());
}

// Uses EXPECT because the ASSERT macros need a function returning void. With no request it returns
// a null json, which then fails the caller's comparison; with several it reports the count and
// returns the first body.
json bodyOfOnly(const test::FakeService& service, const std::string& path) {
    const auto sent = service.requests("POST", path);
    EXPECT_EQ(sent.size(), 1u);
    if (sent.empty()) {
        return json();
    }
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    return sent[0].json();
}

TEST(PushPlan, SendsTheKeysWhoseValuesAreGiven) {
    // TimePoint takes seconds, so the 750 ms become a fraction of .75. The expected text 09:05:00Z
    // shows that the fraction is dropped; rounding would give 09:05:01Z.
    const TimePoint startedAt(QDateTime(QDate(2025, 3, 7), QTime(9, 5, 0, 750), Qt::UTC).toMSecsSinceEpoch() / 1000.0);
    // 11:05 at two hours ahead of UTC is 09:05 UTC, so both values must produce the same
    // started_at.
    const TimePoint sameInstantElsewhere =
        TimePoint::fromDateTime(QDateTime(QDate(2025, 3, 7), QTime(11, 5, 0, 750), QTimeZone(2 * 3600)));
    // An empty privacy or expires means "not given". For the label, both nullopt and an optional
    // holding an empty QString leave the key out, as the second case shows.
    struct Case {
        const char* name;
        QString privacy;
        QString expires;
        std::optional<QString> projectLabel;
        std::optional<TimePoint> startedAt;
        json expected;
    };
    const std::vector<Case> cases = {
        {"nothing optional", "", "", std::nullopt, std::nullopt, {{"name", "plan.md"}, {"content", "# Plan a/b"}}},
        {"privacy and expiry",
         "secret",
         "7d",
         QString(),
         std::nullopt,
         {{"name", "plan.md"}, {"content", "# Plan a/b"}, {"privacy", "secret"}, {"expires_at", "7d"}}},
        {"label and start",
         "",
         "",
         QStringLiteral("corvane/app"),
         startedAt,
         {{"name", "plan.md"},
          {"content", "# Plan a/b"},
          {"project_label", "corvane/app"},
          {"started_at", "2025-03-07T09:05:00Z"}}},
        {"start given in another zone",
         "",
         "",
         std::nullopt,
         sameInstantElsewhere,
         {{"name", "plan.md"}, {"content", "# Plan a/b"}, {"started_at", "2025-03-07T09:05:00Z"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness per case keeps the service's request list at one entry, which bodyOfOnly
        // requires.
        ClientHarness h;
        const std::vector<PushEvent> events =
            h.client->pushPlan("plan.md", "# Plan a/b", c.privacy, c.expires, c.projectLabel, c.startedAt).readAll();
        EXPECT_EQ(stepsOf(events), (std::vector<QString>{"received", "done"}));
        EXPECT_EQ(bodyOfOnly(h.service, kPlans), c.expected);
    }
}

TEST(PushPlan, WritesCompactUnescapedJsonAndTheServiceStoresThePlan) {
    ClientHarness h;
    h.client->pushPlan("plan.md", "a/b \u00e9", "", "", std::nullopt, std::nullopt).readAll();
    const auto sent = h.service.requests("POST", kPlans).at(0);
    EXPECT_EQ(sent.body, "{\"content\":\"a/b \u00e9\",\"name\":\"plan.md\"}");
    const json stored = h.service.plans().at(0);
    EXPECT_EQ(stored["name"], "plan.md");
    EXPECT_EQ(stored["content"], "a/b \u00e9");
}

TEST(PushSkill, SendsFilesDescriptionAndHintAlwaysAndTheRestWhenGiven) {
    {
        ClientHarness h;
        h.client->pushSkill("review", "# Review", {}, "", "", "", std::nullopt).readAll();
        // files, description and argument_hint are sent even when empty, while an empty privacy
        // and an absent label drop their keys.
        EXPECT_EQ(bodyOfOnly(h.service, kSkills), json({{"name", "review"},
                                                        {"content", "# Review"},
                                                        {"files", json::array()},
                                                        {"description", ""},
                                                        {"argument_hint", ""}}));
    }
    {
        ClientHarness h;
        const std::vector<std::map<QString, QString>> files = {
            {{"path", "SKILL.md"}, {"content", "IyBSZXZpZXc="}},
            {{"path", "scripts/run.sh"}, {"content", "ZWNobw=="}, {"mode", "755"}},
        };
        const auto events =
            h.client->pushSkill("review", "# Review", files, "Reviews code", "[file]", "public", "corvane/app")
                .readAll();
        EXPECT_EQ(stepsOf(events), (std::vector<QString>{"received", "done"}));
        // nlohmann::json turns a braced list of pairs that start with a string into an object and
        // other lists into an array. So files becomes an array of two objects, and mode appears
        // only in the entry that was given one.
        const json expected = {{"name", "review"},
                               {"content", "# Review"},
                               {"files",
                                {{{"path", "SKILL.md"}, {"content", "IyBSZXZpZXc="}},
                                 {{"path", "scripts/run.sh"}, {"content", "ZWNobw=="}, {"mode", "755"}}}},
                               {"description", "Reviews code"},
                               {"argument_hint", "[file]"},
                               {"privacy", "public"},
                               {"project_label", "corvane/app"}};
        EXPECT_EQ(bodyOfOnly(h.service, kSkills), expected);
        EXPECT_EQ(h.service.skills().at(0)["files"], expected["files"]);
    }
}

// Pushes a fixed plan for tests that care about the reply, and returns the stream unread so the
// caller decides how to consume it.
PushEventStream pushAnyPlan(APIClient& client) {
    return client.pushPlan("plan.md", "text", "", "", std::nullopt, std::nullopt);
}

TEST(PushRefusals, EachBecomesExactlyOneErrorEvent) {
    // Pairs a body that would count as success with status 201, to show that the status decides
    // and the events in such a reply are not passed on.
    FakeReply createdWithEvents = FakeReply::events({{{"step", "done"}}});
    createdWithEvents.status = 201;
    FakeReply quotaWithoutBody;
    quotaWithoutBody.status = 413;
    quotaWithoutBody.contentType.clear();
    // A valid error object, but longer than what is read of a refusal.
    const FakeReply longError = FakeReply::error(500, std::string(10000, 'x'));

    struct Case {
        const char* name;
        FakeReply reply;
        QString expected;
    };
    // A wait that parses as a finite number is cut to whole seconds and held between 0 and 3600:
    // 2.9 gives 2, -5 gives 0, 3600.5 gives 3600. Missing or other text, including "30s" and
    // "inf", gives 60. For other refusals the service's message is used if it can be read, else
    // "Push failed".
    const std::vector<Case> cases = {
        {"fractional wait", FakeReply::rateLimited("2.9"), "rate_limited:2"},
        {"no wait", FakeReply::rateLimited(std::nullopt), "rate_limited:60"},
        {"a date", FakeReply::rateLimited("Wed, 21 Oct 2015 07:28:00 GMT"), "rate_limited:60"},
        {"a unit", FakeReply::rateLimited("30s"), "rate_limited:60"},
        {"infinity", FakeReply::rateLimited("inf"), "rate_limited:60"},
        {"huge", FakeReply::rateLimited("1" + std::string(300, '0')), "rate_limited:3600"},
        {"huge exponent", FakeReply::rateLimited("1e300"), "rate_limited:3600"},
        {"just above the bound", FakeReply::rateLimited("3600.5"), "rate_limited:3600"},
        {"negative", FakeReply::rateLimited("-5"), "rate_limited:0"},
        {"quota", FakeReply::quotaExceeded("Storage limit of 1 GB reached."),
         "quota_exceeded:Storage limit of 1 GB reached."},
        {"quota without body", quotaWithoutBody, "quota_exceeded:Push failed"},
        {"server error", FakeReply::error(500, "database down"), "Server error 500: database down"},
        {"html", FakeReply::html(502), "Server error 502: Push failed"},
        {"201 is no success", createdWithEvents, "Server error 201: Push failed"},
        {"long error body", longError, "Server error 500: Push failed"},
    };
    ClientHarness h;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Scripted for one request, so each case uses up its own reply and leaves nothing behind
        // for the next one on this shared harness.
        h.service.script("POST", kPlans, c.reply, 1);
        EXPECT_EQ(onlyErrorOf(pushAnyPlan(*h.client)), c.expected);
    }
    EXPECT_TRUE(h.service.plans().empty());
}

TEST(PushRefusals, TwoRefusedTokensGiveOneLoginAndTheSecondRefusal) {
    ClientHarness h;
    h.auth->saveToken(QString::fromStdString(h.service.issueToken(h.auth->currentFingerprint()->toStdString())));
    // Refuses both the first attempt and the one after the new login. The client must then stop,
    // which the counts of two POSTs and one verify confirm.
    h.service.script("POST", kPlans, FakeReply::unauthorized("token expired"), 2);
    EXPECT_EQ(onlyErrorOf(pushAnyPlan(*h.client)), "Server error 401: token expired");
    EXPECT_EQ(h.service.count("POST", kPlans), 2u);
    EXPECT_EQ(h.service.count("POST", "/api/v1/account/verify"), 1u);
}

TEST(PushRefusals, FailuresBeforeSendingAreErrorEventsToo) {
    {
        ClientHarness h(/*withKey=*/false);
        EXPECT_EQ(onlyErrorOf(pushAnyPlan(*h.client)), "No Ed25519 key found.");
        EXPECT_EQ(h.service.count("POST", kPlans), 0u);
    }
    {
        ClientHarness h;
        // The space makes the address invalid. The request list is checked without a path, so a
        // login attempt would be noticed as well.
        h.setServer(h.service.baseUrl() + " x");
        EXPECT_EQ(onlyErrorOf(pushAnyPlan(*h.client)), "Invalid response from server");
        EXPECT_TRUE(h.service.requests().empty());
    }
    {
        ClientHarness h;
        // With a token already saved no login is needed, so the failing connection is met by the
        // push itself.
        h.auth->saveToken("some-token");
        h.setServer("http://127.0.0.1:1");
        const QString error = onlyErrorOf(pushAnyPlan(*h.client));
        EXPECT_FALSE(error.isEmpty());
        // A network failure must not carry the rate limit prefix, or the two could not be told
        // apart by their text.
        EXPECT_FALSE(error.startsWith(PushEvent::rateLimitedPrefix));
    }
}

TEST(PushReply, EventsArriveInOrderWhileTheReplyIsStillComing) {
    ClientHarness h;
    // Chunk borders fall inside a word and between \r and \n, so the reader has to join pieces
    // before it splits lines. "proc" and "essing" must give one event, and the split line end must
    // not produce an extra one.
    h.service.script("POST", kPlans,
                     FakeReply::stream({
                         {"{\"step\":\"received\"}\n", 0ms},
                         {"{\"step\":\"proc", 20ms},
                         {"essing\",\"detail\":\"1/2\"}\r", 20ms},
                         {"\n{\"step\":\"processing\",\"detail\":\"2/2\"}\r\n", 20ms},
                         {"{\"step\":\"done\",\"nanoid\":\"p9\"}\n", 300ms},
                     }));
    PushEventStream stream = pushAnyPlan(*h.client);
    // Blocks until the first line is in, which proves that events are handed over before the reply
    // is complete.
    const std::optional<PushEvent> first = stream.next();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->step, "received");
    EXPECT_FALSE(stream.hasEnded()); // the last line is still 300 ms away

    // Returns what next() has not yet taken, so "received" does not show up again.
    const std::vector<PushEvent> rest = stream.readAll();
    EXPECT_EQ(stepsOf(rest), (std::vector<QString>{"processing", "processing", "done"}));
    EXPECT_EQ(rest[0].detail, QStringLiteral("1/2"));
    EXPECT_EQ(rest[1].detail, QStringLiteral("2/2"));
    EXPECT_EQ(rest[2].nanoid, QStringLiteral("p9"));
    EXPECT_FALSE(stream.next().has_value());
}

TEST(PushReply, LinesThatAreNotEventsAreSkippedAndAnEmptyReplyHasNone) {
    ClientHarness h;
    // Skipped are the empty line, the plain text, the object without a step, the array, and the
    // "done" whose version is 1.5. That is why two "done" lines yield a single event.
    h.service.script("POST", kPlans,
                     FakeReply::stream({{"\nplain text\n{}\n{\"step\":\"done\",\"version\":1.5}\n[1]\n", 0ms},
                                        {"{\"step\":\"done\"}\n", 0ms}}));
    EXPECT_EQ(stepsOf(pushAnyPlan(*h.client).readAll()), (std::vector<QString>{"done"}));

    // A reply that ends properly without any data is no failure: the stream is empty and has no
    // error event.
    h.service.script("POST", kPlans, FakeReply::stream({}));
    EXPECT_TRUE(pushAnyPlan(*h.client).readAll().empty());

    // The service's own error events are passed on as they are.
    h.service.script("POST", kPlans, FakeReply::events({{{"step", "error"}, {"error", "rate_limited:99999"}}}));
    const auto events = pushAnyPlan(*h.client).readAll();
    ASSERT_EQ(events.size(), 1u);
    // The value stays 99999: the bound of 3600 applies to waits the client reads from a refusal,
    // not to error events sent by the service.
    EXPECT_EQ(events[0].error, QStringLiteral("rate_limited:99999"));
}

TEST(PushReply, AReplyCutOffEndsWithOneErrorAfterTheEventsReadSoFar) {
    struct Case {
        const char* name;
        std::vector<FakeChunk> chunks;
        bool cut;
        std::vector<QString> steps;
    };
    // A cut is an error even when it falls right after a complete line. Without a cut, the
    // leftover text decides: half an object gives an error, while a complete one counts as an
    // event although its line feed is missing.
    const std::vector<Case> cases = {
        {"cut between lines", {{"{\"step\":\"a\"}\n{\"step\":\"b\"}\n", 0ms}}, true, {"a", "b", "error"}},
        {"cut inside a line", {{"{\"step\":\"a\"}\n{\"step\":\"do", 0ms}}, true, {"a", "error"}},
        {"ended inside a line", {{"{\"step\":\"a\"}\n{\"step\":\"do", 0ms}}, false, {"a", "error"}},
        {"last line without a break", {{"{\"step\":\"a\"}\n{\"step\":\"done\"}", 0ms}}, false, {"a", "done"}},
    };
    ClientHarness h;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.service.script("POST", kPlans, FakeReply::stream(c.chunks, c.cut));
        const std::vector<PushEvent> events = pushAnyPlan(*h.client).readAll();
        EXPECT_EQ(stepsOf(events), c.steps);
        if (!events.empty() && events.back().isError()) {
            EXPECT_FALSE(events.back().error.value_or(QString()).isEmpty());
        }
    }
}

TEST(PushReply, AnEndlessLineFailsThePushAfterTheEventsBeforeIt) {
    ClientHarness h;
    APIClient::Options options = ClientHarness::options();
    // 64 * 1024 is the 65536 that the error text below names.
    options.maxPushLineBytes = 64 * 1024;
    APIClient client(*h.config, *h.auth, options);
    // One block of 4096 bytes is far below the limit, as it takes 16 to make 65536. The endless
    // flag is what lets this line, which has no line feed, grow past it.
    FakeReply endless = FakeReply::stream({{"{\"step\":\"received\"}\n", 0ms}, {std::string(4096, 'x'), 0ms}});
    endless.endless = true;
    h.service.script("POST", kPlans, endless);

    const std::vector<PushEvent> events = pushAnyPlan(client).readAll();
    EXPECT_EQ(stepsOf(events), (std::vector<QString>{"received", "error"}));
    EXPECT_EQ(events.back().error, QStringLiteral("A line of the push reply is longer than 65536 bytes"));
}

TEST_F(SessionPush, OnlyTheSessionUploadMayOutlastTheDeadline) {
    APIClient::Options options = ClientHarness::options();
    // The trickle below takes 40 times 10 ms, about four times this deadline.
    options.deadline = 100ms;
    APIClient client(*h.config, *h.auth, options);
    // A reply that trickles for 0.4 s, never idle long enough to stall.
    FakeReply trickle = FakeReply::trickle(40, " ", 10ms);
    // The 40 blanks hold no line feed, so they form one line with this object; blanks before an
    // event must therefore be accepted.
    trickle.chunks->push_back({"{\"step\":\"done\"}\n", 0ms});
    h.service.script("POST", kSessions, trickle);
    h.service.script("POST", kPlans, trickle);

    EXPECT_EQ(stepsOf(client.pushSession({path, compressed.size()}).readAll()), (std::vector<QString>{"done"}));
    // The same reply fails for a plan. No line was complete at 100 ms, so the timeout is the only
    // event.
    EXPECT_EQ(onlyErrorOf(pushAnyPlan(client)),
              QStringLiteral("The request timed out: no complete reply within 100 ms"));
}

TEST(PushConcurrency, FourPushesWithoutATokenShareOneLogin) {
    ClientHarness h;
    std::vector<PushEventStream> streams;
    // All four pushes are started before any stream is read, so they can meet the missing token at
    // the same time. One issued token then shows that they shared a login.
    for (int i = 0; i < 4; ++i) {
        streams.push_back(
            h.client->pushPlan(QStringLiteral("plan-%1.md").arg(i), "text", "", "", std::nullopt, std::nullopt));
    }
    for (PushEventStream& stream : streams) {
        EXPECT_EQ(stepsOf(stream.readAll()), (std::vector<QString>{"received", "done"}));
    }
    EXPECT_EQ(h.service.issuedTokenCount(), 1u);
    EXPECT_EQ(h.service.plans().size(), 4u);
}

TEST(PushConcurrency, TheClientWaitsForItsPushesAndStopsThemWhenItGoes) {
    ClientHarness h;
    h.service.script("POST", kPlans,
                     FakeReply::stream({{"{\"step\":\"received\"}\n", 0ms}, {"{\"step\":\"done\"}\n", 400ms}}));
    PushEventStream stream = pushAnyPlan(*h.client);
    // Waiting for the first event makes sure the push is under way when the client is destroyed.
    ASSERT_EQ(stream.next()->step, "received");
    // Destroying the client must end the push though "done" is still to come. The stream outlives
    // the client and can still be read; what remains in it is one error event.
    h.client.reset();
    EXPECT_TRUE(stream.hasEnded());
    const std::vector<PushEvent> rest = stream.readAll();
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_TRUE(rest[0].isError());
}

TEST(PushErrorString, PrefixesTheTwoSpecialFailuresAndDescribesTheRest) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Covers values that a reply header may not produce. NaN and infinity fall back to 60, while
    // the finite 1e300 is held at 3600, and 3599.99 is cut to 3599, not rounded up to the bound.
    // An empty quota message leaves the bare prefix, so the "Push failed" text seen for a quota
    // reply without a body is filled in before this function.
    const std::vector<std::pair<APIError, QString>> cases = {
        {APIError::quotaExceeded("Full."), "quota_exceeded:Full."},
        {APIError::quotaExceeded(""), "quota_exceeded:"},
        {APIError::rateLimited(2.9), "rate_limited:2"},
        {APIError::rateLimited(-1.5), "rate_limited:0"},
        {APIError::rateLimited(3599.99), "rate_limited:3599"},
        {APIError::rateLimited(1e300), "rate_limited:3600"},
        {APIError::rateLimited(nan), "rate_limited:60"},
        {APIError::rateLimited(infinity), "rate_limited:60"},
        {APIError::serverError(500, "boom"), "Server error 500: boom"},
        {APIError::authFailed("Invalid challenge response"), "Auth failed: Invalid challenge response"},
        {APIError::invalidResponse(), "Invalid response from server"},
    };
    for (const auto& [error, expected] : cases) {
        EXPECT_EQ(APIClient::pushErrorString(error), expected);
    }
}

} // namespace
} // namespace pellix
