#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <httplib.h>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pellix::test {

// One piece of a streamed reply body, sent once its delay has passed.
struct FakeChunk {
    std::string text;
    std::chrono::milliseconds delay{0};
};

// One scripted answer of the fake service, given in place of what the route would answer.
struct FakeReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    // Waited before answering; a stopping service cuts the wait short.
    std::chrono::milliseconds delay{0};
    // Answer as the route would, after `delay` (a slow reply).
    bool passThrough = false;
    // A body sent piece by piece as it is written (chunked), in place of `body`.
    std::optional<std::vector<FakeChunk>> chunks;
    // After the pieces, the connection is dropped without ending the reply.
    bool cut = false;
    // The last piece is sent again and again, with its delay, until the client stops reading.
    bool endless = false;

    static FakeReply json(int status, const nlohmann::json& body);
    // {"error": message}
    static FakeReply error(int status, const std::string& message);
    static FakeReply unauthorized(const std::string& message = "invalid token");
    // 429, with "Retry-After" when given.
    static FakeReply rateLimited(const std::optional<std::string>& retryAfter);
    // 413 with an error object.
    static FakeReply quotaExceeded(const std::string& message);
    // A reply whose body is an HTML page rather than JSON.
    static FakeReply html(int status);
    // The route's own answer, `delay` late.
    static FakeReply slow(std::chrono::milliseconds delay);
    // Status 200 with the pieces as a streamed body of push events ("application/x-ndjson").
    static FakeReply stream(std::vector<FakeChunk> chunks, bool cut = false);
    // Status 200 whose body is `piece` sent `count` times, one every `every`: slow, but never idle for long.
    static FakeReply trickle(int count, const std::string& piece, std::chrono::milliseconds every);
    // Status 200 with one line per event, each ending in a line feed.
    static FakeReply events(const std::vector<nlohmann::json>& events);
};

// A session upload as the service received it: the metadata record and the transcript lines after it.
struct ReceivedSessionUpload {
    nlohmann::json metadata;
    std::vector<std::string> lines;
};

struct RecordedRequest {
    std::string method;
    // The request target exactly as sent, percent-encoding intact.
    std::string target;
    httplib::Headers headers;
    std::string body;

    // The target without its query.
    std::string path() const;
    std::optional<std::string> header(const std::string& name) const;
    nlohmann::json json() const;
};

// The service on 127.0.0.1 (a free port), holding accounts, keys, tokens, items, projects and the export in
// memory. Logins check real Ed25519 signatures. Every request is recorded, and answers can be scripted per
// method and path (401 once or always, 429 with a wait, 413, 5xx, a non-JSON body, a slow reply, event lines
// with delays, a reply cut off). Pushes answer with event lines: a session upload is unpacked and kept, plans
// and skills are stored as items. The version manifest is served when one is set.
class FakeService {
public:
    FakeService();
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    // "http://127.0.0.1:<port>"
    std::string baseURL() const;
    QString baseUrl() const { return QString::fromStdString(baseURL()); }
    int port() const { return m_port; }

    // Answers the next `times` requests (every request when `times` is negative) whose method and path
    // (without query, as sent) match with `reply`; an empty method or path matches any. Scripts are tried in
    // the order they were added.
    void script(const std::string& method, const std::string& path, FakeReply reply, int times = 1);
    void clearScripts();

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(const std::string& method, const std::string& path) const;
    size_t count(const std::string& method, const std::string& path) const;
    void clearLog();

    // Registers a public-key line as the service's register route does; returns its fingerprint.
    std::string registerKey(const std::string& publicKeyLine);
    // A bearer token for a registered fingerprint, as a login would give.
    std::string issueToken(const std::string& fingerprint);
    // Every token issued so far is refused from now on.
    void revokeTokens();
    size_t registeredKeyCount() const;
    size_t issuedTokenCount() const;

    void setSessions(nlohmann::json list);
    void setPlans(nlohmann::json list);
    void setSkills(nlohmann::json list);
    void setProjects(nlohmann::json list);
    nlohmann::json sessions() const;
    nlohmann::json plans() const;
    nlohmann::json skills() const;
    nlohmann::json projects() const;
    void setUsage(nlohmann::json usage);
    void setWebLoginCode(std::string code);
    void setExport(std::optional<nlohmann::json> record);
    std::optional<nlohmann::json> exportRecord() const;
    // Session uploads in the order they arrived (the gzip encoding already undone).
    std::vector<ReceivedSessionUpload> sessionUploads() const;
    // The reply to "GET /api/v1/version"; without one the route answers 404.
    void setVersionManifest(std::optional<nlohmann::json> manifest);
    // The account of a fingerprint, as "GET /api/v1/account/me" gives it; none after its destruction.
    std::optional<nlohmann::json> account(const std::string& fingerprint) const;

    // Complete records as the service lists them, with `overrides` merged over the defaults.
    static nlohmann::json sessionRecord(const std::string& nanoid, const nlohmann::json& overrides = nullptr);
    static nlohmann::json planRecord(const std::string& nanoid, const std::string& name,
                                     const nlohmann::json& overrides = nullptr);
    static nlohmann::json skillRecord(const std::string& nanoid, const std::string& name,
                                      const nlohmann::json& overrides = nullptr);
    static nlohmann::json projectRecord(const std::string& nanoid, const std::string& label,
                                        const nlohmann::json& overrides = nullptr);

    // The text the service puts in front of the nonce when it checks a login signature.
    static const std::string authMessagePrefix;
    // The word the account destruction must carry.
    static const std::string destroyConfirmation;

private:
    struct Script {
        std::string method;
        std::string path;
        FakeReply reply;
        int remaining;
    };
    struct Account {
        std::string publicKey; // 32 raw bytes
        std::optional<std::string> username;
    };

    void handle(const httplib::Request& request, httplib::Response& response);
    std::optional<FakeReply> takeScript(const std::string& method, const std::string& path);
    void waitFor(std::chrono::milliseconds delay);
    bool stopped() const;
    // The route's own answer; called with m_mutex held.
    FakeReply route(const std::string& method, const std::vector<std::string>& segments,
                    const RecordedRequest& request);
    FakeReply routeItems(const std::string& method, const std::string& kind, const std::vector<std::string>& segments,
                         const nlohmann::json& body);
    FakeReply routeProjects(const std::string& method, const std::vector<std::string>& segments,
                            const nlohmann::json& body);
    FakeReply routeSessionUpload(const std::string& body);
    FakeReply routeItemPush(const std::string& kind, const nlohmann::json& body);
    void sendReply(const FakeReply& reply, httplib::Response& response);
    std::string registerKeyLocked(const std::string& publicKeyLine);
    std::string issueTokenLocked(const std::string& fingerprint);

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_stopping;
    bool m_stopped = false;
    std::vector<RecordedRequest> m_log;
    std::deque<Script> m_scripts;
    std::map<std::string, Account> m_accounts;   // by fingerprint
    std::map<std::string, std::string> m_nonces; // fingerprint -> the one outstanding nonce
    std::map<std::string, std::string> m_tokens; // token -> fingerprint
    size_t m_issued = 0;
    std::map<std::string, nlohmann::json> m_items; // "sessions", "plans", "skills", "projects"
    nlohmann::json m_usage;
    std::string m_webLoginCode = "wl-code-1";
    std::optional<nlohmann::json> m_export;
    std::vector<ReceivedSessionUpload> m_sessionUploads;
    std::optional<nlohmann::json> m_versionManifest;
    size_t m_pushed = 0;
};

} // namespace pellix::test
