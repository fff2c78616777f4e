#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

#include "api/APIError.h"
#include "api/HttpSession.h"
#include "api/PushEventStream.h"
#include "api/SessionUploadFile.h"
#include "api/UsernameResponse.h"
#include "records/ServiceRecords.h"
#include "records/TimePoint.h"

namespace pellix {

class AuthService;
class ConfigService;

// The client of the service's HTTP interface under /api/v1/.
//
// Every operation that talks to the service blocks until the reply is judged, so it runs on a worker thread
// (runInBackground), never on the main thread. It reads the server address and the token afresh, as
// consistent copies, for every request. Failures are thrown: APIError, TransportError, DecodeError (a reply
// that does not match its record), or the login's failure.
//
// The three pushes are the exception: they return their event stream at once, on any thread, and run on a
// thread of their own; they never throw, and every failure arrives as the stream's last event, step "error".
class APIClient {
public:
    // The word the service requires before it destroys an account.
    static constexpr char destroyConfirmation[] = "DESTROY";
    // The longest rate-limit wait a push reports in its "rate_limited:" event. A service that names an absurd
    // or negative wait must neither hold the retry for days nor make a time computation overflow.
    static constexpr qint64 maxRateLimitWaitSeconds = 3600;

    struct Options {
        std::chrono::milliseconds connectTimeout{30000};
        // A request fails when no byte moves for this long.
        std::chrono::milliseconds stallTimeout{60000};
        // Every call but the session upload fails when its reply is not complete within this time, so a
        // server that trickles its reply cannot hold a call, or the login lock, for ever.
        std::chrono::milliseconds deadline{std::chrono::minutes(5)};
        // The largest reply body read into memory, and the longest line of a push reply.
        qint64 maxReplyBytes = 64 * 1024 * 1024;
        qint64 maxPushLineBytes = 1024 * 1024;
        // A blocking call on the main thread would freeze every view, so it is refused with std::logic_error.
        // Tests that drive the client synchronously from their own thread turn the check off.
        bool refuseMainThread = true;
    };

    struct SetProjectPrivacyResponse {
        QString status;
        qint64 sessionsUpdated = 0;
        qint64 plansUpdated = 0;

        static SetProjectPrivacyResponse fromJson(const nlohmann::json& json);
    };

    APIClient(ConfigService& config, AuthService& auth);
    APIClient(ConfigService& config, AuthService& auth, Options options);
    APIClient(const APIClient&) = delete;
    APIClient& operator=(const APIClient&) = delete;
    // Stops every request still running and refuses later ones, within about a second also when the service
    // is silent: a call fails with a TransportError, a push ends with an "error" event. For the program's end,
    // when nobody waits for the outcome.
    void stopRequests();
    // Stops the requests still running and waits for the pushes.
    ~APIClient();

    // Login and registration.
    void registerKey(const QString& publicKey);
    // Proves possession of the key by a signed challenge and stores the token it earns. Never runs two at once.
    // Also ends a hold on the logins on demand.
    void login();
    // After a destroyed account, requests that find no usable token fail with APIError::notConfigured instead
    // of logging in (which would register the key anew), until this is called or login() runs.
    void resumeLoginOnDemand();
    // Starts such a hold, as a destroyed account does (also one destroyed before this start).
    void holdLoginOnDemand();
    // The text of the error that a held login gives, so that whatever the hold stops tells the user why.
    static inline const QString loginHeldMessage =
        QStringLiteral("Not logged in: the account was destroyed. Log in, or push an item to sign up again.");
    // Called on the request's worker thread after every login that a request made by itself (no token held, or
    // the token refused), so that the owner can show the account it signed in; it must return at once.
    void setOnLoginOnDemand(std::function<void()> observer);
    // Called on the request's worker thread after every request or push whose token the service accepted, so
    // that the owner can tell that it is signed in; it must return at once.
    void setOnTokenAccepted(std::function<void()> observer);

    Account me();
    StorageUsage usage();
    std::vector<RemoteSession> listSessions();
    std::vector<RemotePlan> listPlans();
    std::vector<RemoteSkill> listSkills();
    std::vector<RemoteProject> listProjects();

    // A member is sent only when its argument is given; the empty text is sent as it is.
    void updateSession(const QString& nanoid, const std::optional<QString>& title,
                       const std::optional<QString>& privacy, const std::optional<QString>& expiresAt);
    void updatePlan(const QString& nanoid, const std::optional<QString>& title, const std::optional<QString>& privacy,
                    const std::optional<QString>& expiresAt);
    void updateSkill(const QString& nanoid, const std::optional<QString>& title, const std::optional<QString>& privacy,
                     const std::optional<QString>& expiresAt);
    void deleteSession(const QString& nanoid);
    void deletePlan(const QString& nanoid);
    void deleteSkill(const QString& nanoid);

    void updateProject(const QString& nanoid, const std::optional<QString>& label,
                       const std::optional<QString>& privacy, const std::optional<QString>& description);
    SetProjectPrivacyResponse setProjectPrivacy(const QString& nanoid, const QString& privacy, bool recursive);
    void deleteProject(const QString& nanoid);

    UsernameResponse setUsername(const QString& username);
    void releaseUsername();
    // Once the service has taken the deletion, logins on demand are held (see resumeLoginOnDemand).
    void destroyAccount();

    ExportStatus requestExport(const QString& format);
    // None when no export exists (the service answers 404).
    std::optional<ExportStatus> exportStatus();
    void deleteExport();
    // The address of the export file; sends nothing. None when it does not form an address.
    std::optional<QUrl> exportDownloadURL(const QString& token) const;
    // The address of the browser log-in page for a fresh one-time code.
    QUrl webLogin();

    // Pushes, each answered by a stream of progress events. The caller reads the stream to its end; step
    // "done" means the item is on the service, step "error" carries the failure, with "rate_limited:" and
    // whole seconds for a rate limit and "quota_exceeded:" and the service's message for a full quota.
    //
    // The session's upload file is sent as it lies on disk, read from its start at every send (also at the
    // resend after a 401). It must stay in place until the stream has ended; removing it then is the caller's
    // task.
    PushEventStream pushSession(const SessionUploadFile& upload);
    // An empty `privacy`, `expires` or `projectLabel` is left out; `startedAt` goes up in whole seconds, UTC.
    PushEventStream pushPlan(const QString& name, const QString& content, const QString& privacy,
                             const QString& expires, const std::optional<QString>& projectLabel,
                             const std::optional<TimePoint>& startedAt);
    // `files` go up in the given order with the given keys; an empty `privacy` or `projectLabel` is left out.
    PushEventStream pushSkill(const QString& name, const QString& content,
                              const std::vector<std::map<QString, QString>>& files, const QString& description,
                              const QString& argumentHint, const QString& privacy,
                              const std::optional<QString>& projectLabel);

    // The text of the "error" event for a failure of the client: "quota_exceeded:" and the message,
    // "rate_limited:" and the wait in whole seconds (truncated, kept within 0 to maxRateLimitWaitSeconds, 60
    // when it is not a finite number), otherwise the error's description.
    static QString pushErrorString(const APIError& error);

    // "CorvanePellix-macOS/" and the version the program was built as ("1.0" when the build gave none).
    static QByteArray userAgent();

private:
    using TextBody = std::map<QString, QString>;
    // Adds the body and its headers to a push request; runs once for every send.
    using BodyStep = std::function<void(HttpRequest&)>;
    using PushSend = std::function<void(PushEventStream::Writer&)>;
    struct StreamReply;

    // Requests without a token: the key registration and the two login steps.
    QByteArray request(const QByteArray& method, const QByteArray& path, const std::optional<TextBody>& body);
    // Requests with the bearer token: a login first when none is held, one login and resend after a 401. An
    // accepted reply is announced to the token observer unless `announceAccepted` is false.
    QByteArray authenticatedRequest(const QByteArray& method, const QByteArray& path,
                                    const std::optional<QByteArray>& body, bool announceAccepted = true);
    HttpSession::Response send(const QByteArray& method, const QByteArray& path, const std::optional<QString>& token,
                               const std::optional<QByteArray>& body);
    void checkResponse(const HttpSession::Response& response) const;
    // The server address followed by `path`; throws APIError::invalidResponse when that is no usable address.
    QByteArray addressFor(const QByteArray& path) const;
    // Logs in unless another login has replaced `refusedToken` with a usable token in the meantime.
    void loginUnlessReplaced(const std::optional<QString>& refusedToken);
    void loginHoldingLock();
    void updateItem(const QByteArray& collection, const QString& nanoid, const std::optional<QString>& title,
                    const std::optional<QString>& privacy, const std::optional<QString>& expiresAt);
    void refuseOnMainThread() const;
    // Calls the observer held in `slot` (one of the members below) outside the observer lock.
    void callObserver(const std::function<void()>& slot);
    void tokenAccepted();
    // The service's error body {"error": "..."}: its text, or none.
    static std::optional<QString> errorResponseMessage(const QByteArray& body);

    // A push request: logs in first when no token is held and once more after a 401, judges the reply, and
    // hands the events of an accepted reply to `events` while they arrive. Refusals and failures are thrown.
    void authenticatedStreamRequest(const QByteArray& method, const QByteArray& path, const BodyStep& applyBody,
                                    PushEventStream::Writer& events);
    // A JSON body held in memory.
    void authenticatedStreamRequest(const QByteArray& method, const QByteArray& path, const QByteArray& body,
                                    PushEventStream::Writer& events);
    // A gzip-compressed JSON-lines body streamed from a file, opened anew at every send.
    void authenticatedStreamRequest(const QByteArray& method, const QByteArray& path, const QString& bodyFile,
                                    qint64 contentLength, PushEventStream::Writer& events);
    StreamReply sendStream(const QByteArray& method, const QByteArray& path, const std::optional<QString>& token,
                           const BodyStep& applyBody, bool mayRetryAfter401, PushEventStream::Writer& events);
    // Returns the stream at once and runs `send` on a thread of its own; a thrown failure becomes the
    // stream's one last "error" event.
    PushEventStream makePushStream(PushSend send);

    ConfigService& m_config;
    AuthService& m_auth;
    Options m_options;
    HttpSession m_session;
    // Held for a whole login, so logins never overlap.
    std::mutex m_loginMutex;
    std::atomic<bool> m_loginOnDemandHeld{false};
    std::mutex m_observerMutex;
    std::function<void()> m_onLoginOnDemand;
    std::function<void()> m_onTokenAccepted;

    // Pushes still running; the client waits for them before it goes.
    std::mutex m_pushMutex;
    std::condition_variable m_pushesEnded;
    int m_runningPushes = 0;
    std::atomic<bool> m_closing{false};
};

} // namespace pellix
