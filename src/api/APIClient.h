#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

#include "api/APIError.h"
#include "api/HttpSession.h"
#include "api/UsernameResponse.h"
#include "records/ServiceRecords.h"

namespace pellix {

class AuthService;
class ConfigService;

// The client of the service's HTTP interface under /api/v1/.
//
// Every operation that talks to the service blocks until the reply is judged, so it runs on a worker thread
// (runInBackground), never on the main thread. It reads the server address and the token afresh, as
// consistent copies, for every request. Failures are thrown: APIError, TransportError, DecodeError (a reply
// that does not match its record), or the login's failure.
class APIClient {
public:
    // The word the service requires before it destroys an account.
    static constexpr char destroyConfirmation[] = "DESTROY";

    struct Options {
        std::chrono::milliseconds connectTimeout{30000};
        // A request fails when no byte moves for this long.
        std::chrono::milliseconds stallTimeout{60000};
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

    // Login and registration.
    void registerKey(const QString& publicKey);
    // Proves possession of the key by a signed challenge and stores the token it earns. Never runs two at once.
    void login();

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
    void destroyAccount();

    ExportStatus requestExport(const QString& format);
    // None when no export exists (the service answers 404).
    std::optional<ExportStatus> exportStatus();
    void deleteExport();
    // The address of the export file; sends nothing. None when it does not form an address.
    std::optional<QUrl> exportDownloadURL(const QString& token) const;
    // The address of the browser log-in page for a fresh one-time code.
    QUrl webLogin();

    // "CorvanePellix-macOS/" and the application version ("1.0" when none is set).
    static QByteArray userAgent();

private:
    using TextBody = std::map<QString, QString>;

    // Requests without a token: the key registration and the two login steps.
    QByteArray request(const QByteArray& method, const QByteArray& path, const std::optional<TextBody>& body);
    // Requests with the bearer token: a login first when none is held, one login and resend after a 401.
    QByteArray authenticatedRequest(const QByteArray& method, const QByteArray& path,
                                    const std::optional<QByteArray>& body);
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

    ConfigService& m_config;
    AuthService& m_auth;
    Options m_options;
    HttpSession m_session;
    // Held for a whole login, so logins never overlap.
    std::mutex m_loginMutex;
};

} // namespace pellix
