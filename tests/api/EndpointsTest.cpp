/*
 * Drives the API client against an in-process fake service and compares both directions of the
 * traffic: the exact request that leaves the client, and the record or exception that comes back.
 * Each test builds its own logged-in harness, so seeded records and changes made by calls do not
 * carry over between tests. Within a test the calls share the service's state, so their order
 * matters. Scripted replies stand in for the service's own where a test needs a faulty or unusual
 * answer.
 */
#include <functional>
#include <gtest/gtest.h>

#include "ApiTestSupport.h"

namespace pellix {
namespace {

using nlohmann::json;
using test::ClientHarness;
using test::FakeReply;

// A harness already logged in, so each call sends exactly one request.
struct LoggedIn : ClientHarness {
    // The token is issued for the harness's own fingerprint and stored before the first call, so
    // no login request shows up in the log. Only "s1" is seeded with the project label "proj", and
    // the second session's identifier is itself a path, which the encoding test relies on.
    LoggedIn() {
        auth->saveToken(QString::fromStdString(service.issueToken(auth->fingerprint().toStdString())));
        service.setSessions(json::array({test::FakeService::sessionRecord("s1", {{"project_label", "proj"}}),
                                         test::FakeService::sessionRecord("x/../../account/me")}));
        service.setPlans(json::array({test::FakeService::planRecord("p1", "plan.md")}));
        service.setSkills(json::array({test::FakeService::skillRecord("k1", "my-skill")}));
        service.setProjects(json::array({test::FakeService::projectRecord("pr1", "proj")}));
    }
};

// The table runs in order against one service, so later rows see what earlier ones did. Records
// are patched before they are deleted, the username is set before it is released, and the account
// is destroyed last because the other calls need it.
TEST(Endpoints, EachCallSendsItsMethodPathAndBody) {
    LoggedIn h;
    APIClient& c = *h.client;
    const std::optional<QString> none;
    struct Case {
        std::function<void()> call;
        std::string method;
        std::string target;
        // No value means that neither a body nor a Content-Type may be sent. That differs from an
        // empty JSON object, which the update without changes must send as "{}".
        std::optional<json> body;
    };
    const std::vector<Case> cases = {
        {[&] { c.me(); }, "GET", "/api/v1/account/me", std::nullopt},
        {[&] { c.usage(); }, "GET", "/api/v1/account/usage", std::nullopt},
        {[&] { c.listSessions(); }, "GET", "/api/v1/sessions", std::nullopt},
        {[&] { c.listPlans(); }, "GET", "/api/v1/plans", std::nullopt},
        {[&] { c.listSkills(); }, "GET", "/api/v1/skills", std::nullopt},
        {[&] { c.listProjects(); }, "GET", "/api/v1/projects", std::nullopt},
        {[&] { c.updateSession("s1", QStringLiteral("New"), none, none); }, "PATCH", "/api/v1/sessions/s1",
         json{{"title", "New"}}},
        {[&] { c.updateSession("s1", none, none, none); }, "PATCH", "/api/v1/sessions/s1", json::object()},
        {[&] { c.updatePlan("p1", none, QStringLiteral("secret"), none); }, "PATCH", "/api/v1/plans/p1",
         json{{"privacy", "secret"}}},
        {[&] { c.updateSkill("k1", none, none, QString("")); }, "PATCH", "/api/v1/skills/k1", json{{"expires_at", ""}}},
        {[&] { c.updateSession("s1", none, none, QStringLiteral("7d")); }, "PATCH", "/api/v1/sessions/s1",
         json{{"expires_at", "7d"}}},
        {[&] { c.updateProject("pr1", none, none, QStringLiteral("About")); }, "PATCH", "/api/v1/projects/pr1",
         json{{"description", "About"}}},
        {[&] { c.updateProject("pr1", QStringLiteral("L"), QStringLiteral("public"), QStringLiteral("D")); }, "PATCH",
         "/api/v1/projects/pr1", json{{"label", "L"}, {"privacy", "public"}, {"description", "D"}}},
        {[&] { c.setProjectPrivacy("pr1", QStringLiteral("private"), false); }, "POST", "/api/v1/projects/pr1/privacy",
         json{{"privacy", "private"}, {"recursive", false}}},
        {[&] { c.setUsername(QStringLiteral("ada")); }, "POST", "/api/v1/account/username", json{{"username", "ada"}}},
        {[&] { c.releaseUsername(); }, "DELETE", "/api/v1/account/username", std::nullopt},
        {[&] { c.requestExport(QStringLiteral("zip")); }, "POST", "/api/v1/account/export", json{{"format", "zip"}}},
        {[&] { c.exportStatus(); }, "GET", "/api/v1/account/export", std::nullopt},
        {[&] { c.deleteExport(); }, "DELETE", "/api/v1/account/export", std::nullopt},
        {[&] { c.webLogin(); }, "POST", "/api/v1/account/web-login", std::nullopt},
        {[&] { c.deleteSession("s1"); }, "DELETE", "/api/v1/sessions/s1", std::nullopt},
        {[&] { c.deletePlan("p1"); }, "DELETE", "/api/v1/plans/p1", std::nullopt},
        {[&] { c.deleteSkill("k1"); }, "DELETE", "/api/v1/skills/k1", std::nullopt},
        {[&] { c.deleteProject("pr1"); }, "DELETE", "/api/v1/projects/pr1", std::nullopt},
        {[&] { c.destroyAccount(); }, "DELETE", "/api/v1/account/me", json{{"confirm", "DESTROY"}}},
    };
    for (const Case& k : cases) {
        // Clearing the log before each call makes the size check below count this call's requests
        // alone, so a retry or an extra lookup would fail it.
        h.service.clearLog();
        EXPECT_NO_THROW(k.call()) << k.method << " " << k.target;
        const auto log = h.service.requests();
        // Fatal, because log[0] below would be out of range if nothing had been sent.
        ASSERT_EQ(log.size(), 1u) << k.target;
        const auto& sent = log[0];
        EXPECT_EQ(sent.method, k.method);
        EXPECT_EQ(sent.target, k.target);
        // The stored token is read after the call, so this also requires that the call left it in
        // place, even when it destroyed the account.
        EXPECT_EQ(sent.header("Authorization"), "Bearer " + h.auth->token().toStdString()) << k.target;
        // The body is compared twice: first as parsed JSON, which gives a readable difference,
        // then as text. nlohmann::json sorts its keys, so the project update must go out as
        // {"description":"D","label":"L","privacy":"public"}.
        if (k.body) {
            EXPECT_EQ(sent.json(), *k.body) << k.target;
            EXPECT_EQ(sent.header("Content-Type"), "application/json") << k.target;
            // Compact: no blank between members.
            EXPECT_EQ(sent.body, k.body->dump()) << k.target;
        } else {
            EXPECT_TRUE(sent.body.empty()) << k.target;
            EXPECT_FALSE(sent.header("Content-Type").has_value()) << k.target;
        }
    }
    // The service took the changes.
    EXPECT_FALSE(h.service.account(h.auth->fingerprint().toStdString()).has_value());
    // Two sessions were seeded and only "s1" was deleted, so one remains.
    EXPECT_EQ(h.service.sessions().size(), 1u);
    EXPECT_TRUE(h.service.plans().empty());
}

// Calls here build on each other: the username is absent at first and present once it is set, and
// the export status is empty until an export is requested.
TEST(Endpoints, RepliesAreDecodedIntoTheirRecords) {
    LoggedIn h;
    APIClient& c = *h.client;
    const Account account = c.me();
    EXPECT_EQ(account.fingerprint, h.auth->fingerprint());
    EXPECT_FALSE(account.username.has_value());

    // The extra braces around the category make an array holding one object. With one pair fewer,
    // the pairs would form a single object and there would be no element 0 to read.
    h.service.setUsage({{"used_bytes", 2048},
                        {"used", "2 KB"},
                        {"limit_bytes", 4096},
                        {"limit", "4 KB"},
                        {"categories", {{{"name", "sessions"}, {"bytes", 2048}, {"human", "2 KB"}, {"percent", 50}}}}});
    const StorageUsage usage = c.usage();
    EXPECT_EQ(usage.usedBytes, 2048);
    // Categories are optional in the record, so their presence is asserted before they are
    // dereferenced.
    ASSERT_TRUE(usage.categories.has_value());
    EXPECT_EQ(usage.categories->at(0).percent, 50);

    const auto sessions = c.listSessions();
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].nanoid, QStringLiteral("s1"));
    EXPECT_EQ(sessions[1].nanoid, QStringLiteral("x/../../account/me"));
    EXPECT_EQ(c.listPlans().at(0).name, QStringLiteral("plan.md"));
    EXPECT_EQ(c.listSkills().at(0).name, QStringLiteral("my-skill"));
    EXPECT_EQ(c.listProjects().at(0).label, QStringLiteral("proj"));

    // A recursive change reports how many records it touched: one session, matching the single one
    // seeded with the label "proj", and no plan.
    const auto privacy = c.setProjectPrivacy("pr1", QStringLiteral("public"), true);
    EXPECT_EQ(privacy.status, QStringLiteral("ok"));
    EXPECT_EQ(privacy.sessionsUpdated, 1);
    EXPECT_EQ(privacy.plansUpdated, 0);

    const UsernameResponse name = c.setUsername(QStringLiteral("ada"));
    EXPECT_EQ(name.username, QStringLiteral("ada"));
    EXPECT_EQ(name.profileURL, QString::fromStdString(h.service.baseURL() + "/u/ada"));
    EXPECT_FALSE(name.warning.has_value());
    EXPECT_EQ(c.me().username, QStringLiteral("ada"));

    h.service.script("POST", "/api/v1/account/username",
                     FakeReply::json(200, {{"username", "ada"}, {"profile_url", "u"}, {"warning", "Taken soon"}}));
    EXPECT_EQ(c.setUsername(QStringLiteral("ada")).warning, QStringLiteral("Taken soon"));
    // Unlike the warning, which may be absent, the profile address is required: a 200 reply
    // without it must raise DecodeError instead of yielding an empty address.
    h.service.script("POST", "/api/v1/account/username", FakeReply::json(200, {{"username", "ada"}}));
    EXPECT_THROW(c.setUsername(QStringLiteral("ada")), DecodeError);

    EXPECT_FALSE(c.exportStatus().has_value());
    const ExportStatus requested = c.requestExport(QStringLiteral("zip"));
    EXPECT_EQ(requested.format, QStringLiteral("zip"));
    EXPECT_EQ(requested.status, QStringLiteral("pending"));
    // The status must describe the export just requested, so both replies carry the same token.
    EXPECT_EQ(c.exportStatus()->token, requested.token);
}

// Two kinds of failure are kept apart: an error status becomes APIError with the service's message
// in its description, while a successful status with an unusable body becomes DecodeError.
TEST(Endpoints, ReplyFailuresReachTheCaller) {
    LoggedIn h;
    APIClient& c = *h.client;
    h.service.script("GET", "/api/v1/account/export", FakeReply::error(500, "export broken"));
    try {
        c.exportStatus();
        // Reached only if the call returns. It records a failure without throwing, so the handler
        // below does not swallow it.
        ADD_FAILURE() << "no error";
    } catch (const APIError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("Server error 500: export broken"));
    }
    h.service.script("GET", "/api/v1/account/export", FakeReply::json(200, {{"token", "t"}, {"status", "ready"}}));
    EXPECT_THROW(c.exportStatus(), DecodeError);

    // The list sits under the wrong key. A missing "sessions" member must be an error, not an
    // empty list, or the caller would believe that there are no sessions.
    h.service.script("GET", "/api/v1/sessions", FakeReply::json(200, {{"plans", json::array()}}));
    EXPECT_THROW(c.listSessions(), DecodeError);
    // A single record with a number as its title makes the whole list fail; it is not skipped.
    h.service.script("GET", "/api/v1/plans",
                     FakeReply::json(200, {{"plans", {test::FakeService::planRecord("p", "a.md", {{"title", 5}})}}}));
    EXPECT_THROW(c.listPlans(), DecodeError);
    // A count of 1.5 must be refused, not cut down to 1.
    h.service.script("POST", "/api/v1/projects/pr1/privacy",
                     FakeReply::json(200, {{"status", "ok"}, {"sessions_updated", 1.5}, {"plans_updated", 0}}));
    EXPECT_THROW(c.setProjectPrivacy("pr1", QStringLiteral("public"), true), DecodeError);
    h.service.script("DELETE", "/api/v1/sessions/gone", FakeReply::error(404, "no such session"));
    EXPECT_THROW(c.deleteSession("gone"), APIError);
}

TEST(Endpoints, IdentifiersReachTheServiceAsOneSegment) {
    LoggedIn h;
    // Sent unencoded, /api/v1/sessions/x/../../account/me would resolve to /api/v1/account/me, and
    // a DELETE there destroys the account. Encoding the slashes keeps the identifier a single
    // segment below sessions.
    h.client->deleteSession(QStringLiteral("x/../../account/me"));
    EXPECT_EQ(h.service.requests().back().target, "/api/v1/sessions/x%2F..%2F..%2Faccount%2Fme");
    // The odd session is gone, and the account it pointed at is untouched.
    EXPECT_EQ(h.service.sessions().size(), 1u);
    EXPECT_TRUE(h.service.account(h.auth->fingerprint().toStdString()).has_value());

    h.service.clearLog();
    // An identifier of two dots has no slash to encode, so the dots themselves are encoded;
    // otherwise the path would step up out of projects. No such project exists, hence the
    // APIError.
    EXPECT_THROW(h.client->updateProject(QStringLiteral(".."), std::nullopt, std::nullopt, QStringLiteral("d")),
                 APIError);
    // A raw "?" would start the query and a raw "#" the fragment, and either would cut off the
    // "/privacy" ending.
    EXPECT_THROW(h.client->setProjectPrivacy(QStringLiteral("a b?c=d#e"), QStringLiteral("public"), false), APIError);
    const auto log = h.service.requests();
    // Both calls failed, yet both must have reached the service, since their targets are what is
    // checked.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].target, "/api/v1/projects/%2E%2E");
    EXPECT_EQ(log[1].target, "/api/v1/projects/a%20b%3Fc%3Dd%23e/privacy");
}

TEST(Endpoints, BrowserAddressesCarryTheServerAddressAndAnEncodedCode) {
    LoggedIn h;
    const std::string base = h.service.baseURL();
    EXPECT_EQ(h.client->webLogin().toEncoded().toStdString(), base + "/login?code=wl-code-1");
    // A raw "&" would end the code after "a b" and start another query parameter.
    h.service.setWebLoginCode("a b&c");
    EXPECT_EQ(h.client->webLogin().toEncoded().toStdString(), base + "/login?code=a%20b%26c");

    EXPECT_EQ(h.client->exportDownloadURL(QStringLiteral("exp-1"))->toEncoded().toStdString(),
              base + "/api/v1/account/export/download/exp-1");
    // Only the slash is encoded here: once it is, "..%2Fme" is an ordinary segment name and its
    // dots no longer mean a parent folder.
    EXPECT_EQ(h.client->exportDownloadURL(QStringLiteral("../me"))->toEncoded().toStdString(),
              base + "/api/v1/account/export/download/..%2Fme");
    // Tokens that would name the download path itself or a folder above it give no address.
    for (const QString& token : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
        EXPECT_FALSE(h.client->exportDownloadURL(token).has_value()) << token.toStdString();
    }
    // With a query in the server address, an appended path would land inside "next=" and not in
    // the path, so no download address is given.
    h.setServer(QString::fromStdString(base) + QStringLiteral("/?next="));
    EXPECT_FALSE(h.client->exportDownloadURL(QStringLiteral("exp-1")).has_value());
    // The earlier web logins were logged. Clearing them lets the last check show that a download
    // address is built without sending a request.
    h.service.clearLog();
    h.setServer(QStringLiteral("not an address"));
    EXPECT_FALSE(h.client->exportDownloadURL(QStringLiteral("exp-1")).has_value());
    EXPECT_TRUE(h.service.requests().empty());
}

} // namespace
} // namespace pellix
