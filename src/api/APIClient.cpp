/*
 * Carries out the service's API calls as blocking HTTP requests, turning JSON replies into records
 * and failures into exceptions. Account calls pass through authenticatedRequest, which finds a
 * token, sends, logs in again and retries once on a 401, and then checks the status. The login
 * steps use the plain request path instead, so a login never starts another one. Logins run one at
 * a time under m_loginMutex, and m_loginOnDemandHeld stops the automatic ones once the account has
 * been destroyed. Observers are copied under their own lock and called with neither lock held by
 * the calling code.
 */
#include "api/APIClient.h"

#include <QCoreApplication>
#include <QStringDecoder>
#include <QThread>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "api/AuthService.h"
#include "api/Base64.h"
#include "common/BuildVersion.h"
#include "records/JsonFields.h"
#include "settings/ConfigService.h"

namespace pellix {

namespace {

using nlohmann::json;

// An empty body is not JSON either and throws as well, so calls that expect nothing back ignore
// the body instead of decoding it.
json parseReply(const QByteArray& body) {
    try {
        return json::parse(body.constBegin(), body.constEnd());
    } catch (const json::parse_error& error) {
        throw DecodeError(std::string("the reply is not JSON: ") + error.what());
    }
}

// Works for any type with a static fromJson that takes the parsed value, both the small replies
// here and the shared records.
template <typename Record>
Record decodeReply(const QByteArray& body) {
    return Record::fromJson(parseReply(body));
}

// The challenge is Base64 text; loginHoldingLock decodes it before signing.
struct ChallengeResponse {
    QString challenge;
    QString expiresAt;

    static ChallengeResponse fromJson(const json& value) {
        const json& object = json_fields::object(value, "challenge reply");
        return {json_fields::requiredText(object, "challenge"), json_fields::requiredText(object, "expires_at")};
    }
};

struct VerifyResponse {
    QString token;
    QString expiresAt;

    static VerifyResponse fromJson(const json& value) {
        const json& object = json_fields::object(value, "verify reply");
        return {json_fields::requiredText(object, "token"), json_fields::requiredText(object, "expires_at")};
    }
};

struct WebLoginResponse {
    QString code;

    static WebLoginResponse fromJson(const json& value) {
        return {json_fields::requiredText(json_fields::object(value, "web-login reply"), "code")};
    }
};

// dump() throws on text that is not valid UTF-8; the QString values put into bodies go through
// toStdString, which yields UTF-8.
QByteArray encode(const json& body) {
    return QByteArray::fromStdString(body.dump());
}

// A missing value leaves the key out of the body, while an empty string is sent as "". The service
// can therefore tell a field left alone from one set to nothing.
void addIfGiven(json& body, const char* key, const std::optional<QString>& value) {
    if (value) {
        body[key] = value->toStdString();
    }
}

// The collection is one of the fixed words passed by the callers below and goes in as it is; the
// nanoid is data and is encoded as a single path component.
QByteArray itemPath(const QByteArray& collection, const QString& nanoid) {
    return "/api/v1/" + collection + "/" + percentEncodeComponent(nanoid);
}

// An empty token counts as none. Both the first look in authenticatedRequest and the second under
// the login lock use this rule, so they cannot disagree.
bool usable(const std::optional<QString>& token) {
    return token.has_value() && !token->isEmpty();
}

} // namespace

std::optional<QString> APIClient::errorResponseMessage(const QByteArray& body) {
    // With exceptions switched off, malformed text gives a discarded value. The body of a failed
    // request is often not JSON, and a parse error thrown here would hide the status.
    // {"error":"taken"} gives "taken"; {"error":{"code":1}} gives nothing.
    const json value = json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) {
        return std::nullopt;
    }
    const auto found = value.find("error");
    if (found == value.end() || !found->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(found->get<std::string>());
}

APIClient::SetProjectPrivacyResponse APIClient::SetProjectPrivacyResponse::fromJson(const json& value) {
    const json& object = json_fields::object(value, "project privacy reply");
    return {json_fields::requiredText(object, "status"), json_fields::requiredInt(object, "sessions_updated"),
            json_fields::requiredInt(object, "plans_updated")};
}

APIClient::APIClient(ConfigService& config, AuthService& auth) : APIClient(config, auth, Options()) {}

APIClient::APIClient(ConfigService& config, AuthService& auth, Options options)
    : m_config(config), m_auth(auth), m_options(options),
      m_session(HttpSession::Options{userAgent(), options.connectTimeout, options.stallTimeout, options.deadline,
                                     options.maxReplyBytes}) {}

QByteArray APIClient::userAgent() {
    const QString version = buildVersion();
    return "CorvanePellix-macOS/" + (version.isEmpty() ? QByteArray("1.0") : version.toUtf8());
}

// Without an application object there is no main thread to compare with, so the call passes. The
// options can switch the refusal off.
void APIClient::refuseOnMainThread() const {
    const QCoreApplication* app = QCoreApplication::instance();
    if (m_options.refuseMainThread && app && QThread::currentThread() == app->thread()) {
        throw std::logic_error("a blocking service request was made on the main thread");
    }
}

QByteArray APIClient::addressFor(const QByteArray& path) const {
    // The path is appended as it is: no separator is added or removed.
    const QByteArray address = m_config.snapshot().serverURL.toUtf8() + path;
    if (!HttpSession::isUsableURL(address)) {
        throw APIError::invalidResponse();
    }
    return address;
}

// Returns the reply whatever its status; the caller must pass it to checkResponse. A missing token
// leaves out the Authorization header, whereas an empty one still sends the header.
HttpSession::Response APIClient::send(const QByteArray& method, const QByteArray& path,
                                      const std::optional<QString>& token, const std::optional<QByteArray>& body) {
    HttpRequest request;
    request.method = method;
    request.url = addressFor(path);
    if (token) {
        request.headers.add("Authorization", "Bearer " + token->toUtf8());
    }
    if (body) {
        request.headers.add("Content-Type", "application/json");
        request.body = *body;
    }
    // The predicate reads the flag each time it is called, so closing can also be noticed while
    // the request is under way. The test after it stops a request that has not started yet.
    request.cancelled = [this] { return m_closing.load(); };
    if (m_closing) {
        throw TransportError("The request was stopped because the program is closing");
    }
    return m_session.perform(request);
}

void APIClient::checkResponse(const HttpSession::Response& response) const {
    const int status = response.head.status;
    if (status <= 0) {
        // Without a status nothing says the service accepted the request.
        throw APIError::invalidResponse();
    }
    // Any 2xx passes, with or without a body. What falls through the tests below becomes a
    // serverError, including a 3xx that reaches this point.
    if (status >= 200 && status <= 299) {
        return;
    }
    // Kept apart from the other errors so that the caller also gets the wait named in Retry-After.
    if (status == 429) {
        throw APIError::rateLimited(APIError::parseRetryAfter(response.head.headers.value("Retry-After")));
    }
    throw APIError::serverError(status, errorResponseMessage(response.body).value_or(QStringLiteral("Unknown error")));
}

// Sends without a token and without a retry. The login steps depend on that: they run while
// m_loginMutex is held, and going through authenticatedRequest could ask for the same lock again.
QByteArray APIClient::request(const QByteArray& method, const QByteArray& path, const std::optional<TextBody>& body) {
    refuseOnMainThread();
    std::optional<QByteArray> encoded;
    if (body) {
        json object = json::object();
        for (const auto& [key, value] : *body) {
            object[key.toStdString()] = value.toStdString();
        }
        encoded = encode(object);
    }
    const HttpSession::Response response = send(method, path, std::nullopt, encoded);
    checkResponse(response);
    return response.body;
}

// Sends at most twice. With an expired token the first send gets a 401, a login replaces the token
// and the same body goes out again; a second 401 is not retried and leaves checkResponse as a
// serverError with status 401.
QByteArray APIClient::authenticatedRequest(const QByteArray& method, const QByteArray& path,
                                           const std::optional<QByteArray>& body, bool announceAccepted) {
    refuseOnMainThread();
    // This copy is kept because loginUnlessReplaced needs to know exactly which token failed, not
    // which one is stored by then.
    std::optional<QString> token = m_auth.currentToken();
    if (!usable(token)) {
        loginUnlessReplaced(token);
        token = m_auth.currentToken();
    }
    HttpSession::Response response = send(method, path, token.value_or(QString()), body);
    if (response.head.status == 401) {
        loginUnlessReplaced(token);
        token = m_auth.currentToken();
        response = send(method, path, token.value_or(QString()), body);
    }
    checkResponse(response);
    // Reached only after a 2xx, so a refused token is never announced as accepted.
    if (announceAccepted) {
        tokenAccepted();
    }
    return response.body;
}

// Suppose two threads both get a 401 for token A. The first takes the lock, logs in and stores B;
// the second then finds B, which differs from its A, and returns without another login.
void APIClient::loginUnlessReplaced(const std::optional<QString>& refusedToken) {
    {
        std::lock_guard lock(m_loginMutex);
        const std::optional<QString> current = m_auth.currentToken();
        if (usable(current) && current != refusedToken) {
            return; // a login that ran while this caller waited has already brought a fresh token
        }
        // Tested after the search for a fresh token, so a token stored by an explicit login still
        // serves while the hold is on.
        if (m_loginOnDemandHeld) {
            // A login would register the key again and so bring a destroyed account back.
            throw APIError::notConfigured(loginHeldMessage);
        }
        loginHoldingLock();
    }
    // Outside the login lock: the observer's own requests may need a login too.
    callObserver(m_onLoginOnDemand);
}

// Unlike the login on demand, this one runs even when a usable token is stored, and it does not
// call the login observer. The hold is lifted first and stays lifted if the login then fails.
void APIClient::login() {
    refuseOnMainThread();
    std::lock_guard lock(m_loginMutex);
    m_loginOnDemandHeld = false;
    loginHoldingLock();
}

void APIClient::resumeLoginOnDemand() {
    m_loginOnDemandHeld = false;
}

// The flag is looked at only before a login on demand starts; one that is already running goes on
// to its end.
void APIClient::holdLoginOnDemand() {
    m_loginOnDemandHeld = true;
}

void APIClient::setOnLoginOnDemand(std::function<void()> observer) {
    std::lock_guard lock(m_observerMutex);
    m_onLoginOnDemand = std::move(observer);
}

void APIClient::setOnTokenAccepted(std::function<void()> observer) {
    std::lock_guard lock(m_observerMutex);
    m_onTokenAccepted = std::move(observer);
}

// The slot is passed by reference and read only under the lock, because a setter may replace it at
// the same moment. Calling the copy after the lock is released lets an observer set observers
// itself; a replaced observer may still finish a call already begun.
void APIClient::callObserver(const std::function<void()>& slot) {
    std::function<void()> observer;
    {
        std::lock_guard lock(m_observerMutex);
        observer = slot;
    }
    if (observer) {
        observer();
    }
}

void APIClient::tokenAccepted() {
    callObserver(m_onTokenAccepted);
}

void APIClient::registerKey(const QString& publicKey) {
    request("POST", "/api/v1/account/register", TextBody{{QStringLiteral("public_key"), publicKey}});
}

// The caller must hold m_loginMutex. The steps build on each other: register the key, fetch a
// challenge, sign it, and trade the signature for a token. The token is saved last, so a failure
// at any step leaves the stored one as it was.
void APIClient::loginHoldingLock() {
    const std::optional<QString> fingerprint = m_auth.currentFingerprint();
    if (!fingerprint) {
        throw APIError::notConfigured(QStringLiteral("No Ed25519 key found."));
    }
    // Without a public key only the registration is skipped; the fingerprint alone is enough to
    // ask for a challenge.
    if (const std::optional<QString> publicKey = m_auth.publicKeyString()) {
        try {
            registerKey(*publicKey);
        } catch (const std::exception&) {
            // The key is usually known already; whether it is shows in the challenge.
        }
    }
    const ChallengeResponse challenge = decodeReply<ChallengeResponse>(
        request("POST", "/api/v1/account/challenge", TextBody{{QStringLiteral("fingerprint"), *fingerprint}}));

    // The service sends the nonce as Base64, but the signature is made over the decoded text, so a
    // challenge that does not decode ends the login here.
    const std::optional<QByteArray> nonceBytes = decodeBase64Strict(challenge.challenge.toUtf8());
    if (!nonceBytes) {
        throw APIError::authFailed(QStringLiteral("Invalid challenge response"));
    }
    // Stateless makes a sequence cut off at the end an error rather than a remainder kept for the
    // next call: a nonce ending in a lone 0xC3 byte is refused.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy result that does its work when converted to QString. The type must
    // stay spelled out, since with auto hasError() would be asked before anything was decoded.
    const QString nonce = decoder.decode(*nonceBytes);
    if (decoder.hasError()) {
        throw APIError::authFailed(QStringLiteral("Invalid challenge response"));
    }
    const std::optional<QString> signature = m_auth.signChallenge(nonce);
    if (!signature) {
        throw APIError::authFailed(QStringLiteral("Failed to sign challenge"));
    }
    const VerifyResponse verified = decodeReply<VerifyResponse>(
        request("POST", "/api/v1/account/verify",
                TextBody{{QStringLiteral("fingerprint"), *fingerprint}, {QStringLiteral("signature"), *signature}}));
    m_auth.saveToken(verified.token);
}

Account APIClient::me() {
    return decodeReply<Account>(authenticatedRequest("GET", "/api/v1/account/me", std::nullopt));
}

StorageUsage APIClient::usage() {
    return decodeReply<StorageUsage>(authenticatedRequest("GET", "/api/v1/account/usage", std::nullopt));
}

// The list arrives inside a reply object. Taking the member of the temporary record moves the
// vector out instead of copying it; the other list calls do the same.
std::vector<RemoteSession> APIClient::listSessions() {
    return decodeReply<SessionListResponse>(authenticatedRequest("GET", "/api/v1/sessions", std::nullopt)).sessions;
}

std::vector<RemotePlan> APIClient::listPlans() {
    return decodeReply<PlanListResponse>(authenticatedRequest("GET", "/api/v1/plans", std::nullopt)).plans;
}

std::vector<RemoteSkill> APIClient::listSkills() {
    return decodeReply<SkillListResponse>(authenticatedRequest("GET", "/api/v1/skills", std::nullopt)).skills;
}

std::vector<RemoteProject> APIClient::listProjects() {
    return decodeReply<ProjectListResponse>(authenticatedRequest("GET", "/api/v1/projects", std::nullopt)).projects;
}

// The three item kinds share this body. Giving only a title sends just that key, and giving
// nothing still sends an empty object. The reply's content is dropped, but an error status throws.
void APIClient::updateItem(const QByteArray& collection, const QString& nanoid, const std::optional<QString>& title,
                           const std::optional<QString>& privacy, const std::optional<QString>& expiresAt) {
    json body = json::object();
    addIfGiven(body, "title", title);
    addIfGiven(body, "privacy", privacy);
    addIfGiven(body, "expires_at", expiresAt);
    authenticatedRequest("PATCH", itemPath(collection, nanoid), encode(body));
}

void APIClient::updateSession(const QString& nanoid, const std::optional<QString>& title,
                              const std::optional<QString>& privacy, const std::optional<QString>& expiresAt) {
    updateItem("sessions", nanoid, title, privacy, expiresAt);
}

void APIClient::updatePlan(const QString& nanoid, const std::optional<QString>& title,
                           const std::optional<QString>& privacy, const std::optional<QString>& expiresAt) {
    updateItem("plans", nanoid, title, privacy, expiresAt);
}

void APIClient::updateSkill(const QString& nanoid, const std::optional<QString>& title,
                            const std::optional<QString>& privacy, const std::optional<QString>& expiresAt) {
    updateItem("skills", nanoid, title, privacy, expiresAt);
}

void APIClient::deleteSession(const QString& nanoid) {
    authenticatedRequest("DELETE", itemPath("sessions", nanoid), std::nullopt);
}

void APIClient::deletePlan(const QString& nanoid) {
    authenticatedRequest("DELETE", itemPath("plans", nanoid), std::nullopt);
}

void APIClient::deleteSkill(const QString& nanoid) {
    authenticatedRequest("DELETE", itemPath("skills", nanoid), std::nullopt);
}

void APIClient::updateProject(const QString& nanoid, const std::optional<QString>& label,
                              const std::optional<QString>& privacy, const std::optional<QString>& description) {
    json body = json::object();
    addIfGiven(body, "label", label);
    addIfGiven(body, "privacy", privacy);
    addIfGiven(body, "description", description);
    authenticatedRequest("PATCH", itemPath("projects", nanoid), encode(body));
}

// The suffix is added after itemPath has encoded the nanoid, so its slash stays a path separator.
APIClient::SetProjectPrivacyResponse APIClient::setProjectPrivacy(const QString& nanoid, const QString& privacy,
                                                                  bool recursive) {
    const json body = {{"privacy", privacy.toStdString()}, {"recursive", recursive}};
    return decodeReply<SetProjectPrivacyResponse>(
        authenticatedRequest("POST", itemPath("projects", nanoid) + "/privacy", encode(body)));
}

void APIClient::deleteProject(const QString& nanoid) {
    authenticatedRequest("DELETE", itemPath("projects", nanoid), std::nullopt);
}

UsernameResponse APIClient::setUsername(const QString& username) {
    const json body = {{"username", username.toStdString()}};
    return decodeReply<UsernameResponse>(authenticatedRequest("POST", "/api/v1/account/username", encode(body)));
}

void APIClient::releaseUsername() {
    authenticatedRequest("DELETE", "/api/v1/account/username", std::nullopt);
}

// A refused request throws before the hold is set, so a failed attempt leaves login on demand
// working. After a success the hold lasts until login() or resumeLoginOnDemand() lifts it; until
// then a request needing a new token ends in notConfigured.
void APIClient::destroyAccount() {
    const json body = {{"confirm", destroyConfirmation}};
    // Its acceptance means the account is gone, not that one is signed in.
    authenticatedRequest("DELETE", "/api/v1/account/me", encode(body), false);
    // Held from the moment the service has taken it, so that no request already under way signs up again.
    m_loginOnDemandHeld = true;
}

ExportStatus APIClient::requestExport(const QString& format) {
    const json body = {{"format", format.toStdString()}};
    return decodeReply<ExportStatus>(authenticatedRequest("POST", "/api/v1/account/export", encode(body)));
}

// A 404 is an answer here, meaning there is no export, and gives an empty optional. Other
// failures, a 429 among them, go on to the caller.
std::optional<ExportStatus> APIClient::exportStatus() {
    QByteArray reply;
    try {
        reply = authenticatedRequest("GET", "/api/v1/account/export", std::nullopt);
    } catch (const APIError& error) {
        if (error.kind() == APIError::Kind::serverError && error.status() == 404) {
            return std::nullopt;
        }
        throw;
    }
    // Decoded outside the try block, which is there for the request's errors alone.
    return decodeReply<ExportStatus>(reply);
}

void APIClient::deleteExport() {
    authenticatedRequest("DELETE", "/api/v1/account/export", std::nullopt);
}

// Only builds the address and sends nothing, so it has no main-thread check. An address that
// cannot be used gives an empty optional rather than an exception.
std::optional<QUrl> APIClient::exportDownloadURL(const QString& token) const {
    // Browsers read "%2E" as a dot, so a token of one or two dots would still climb out of the download
    // path; an empty one would name the path itself.
    if (token.isEmpty() || token == QLatin1String(".") || token == QLatin1String("..")) {
        return std::nullopt;
    }
    const QByteArray downloadPath = "/api/v1/account/export/download/" + percentEncodeComponent(token);
    const QByteArray address = m_config.snapshot().serverURL.toUtf8() + downloadPath;
    // The text is already percent-encoded, and fromEncoded keeps it from being encoded twice.
    // Strict mode gives an invalid URL for malformed text instead of mending it.
    const QUrl url = QUrl::fromEncoded(address, QUrl::StrictMode);
    // A server address with a query or a fragment of its own would swallow the path.
    if (!HttpSession::isUsableURL(address) || !url.isValid() || url.hasQuery() || url.hasFragment() ||
        !url.path(QUrl::FullyEncoded).toUtf8().endsWith(downloadPath)) {
        return std::nullopt;
    }
    return url;
}

// Uses the client's token to obtain a code and puts that code, encoded, into the login page's
// address. The query is intended here, so the check exportDownloadURL makes against one is absent,
// and an unusable address throws.
QUrl APIClient::webLogin() {
    const WebLoginResponse reply =
        decodeReply<WebLoginResponse>(authenticatedRequest("POST", "/api/v1/account/web-login", std::nullopt));
    const QByteArray address =
        m_config.snapshot().serverURL.toUtf8() + "/login?code=" + percentEncodeComponent(reply.code);
    const QUrl url = QUrl::fromEncoded(address, QUrl::StrictMode);
    if (!HttpSession::isUsableURL(address) || !url.isValid()) {
        throw APIError::invalidResponse();
    }
    return url;
}

} // namespace pellix
