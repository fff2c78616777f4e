// The push side of the service client: streamed uploads whose replies are read as lines of events.
#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "api/APIClient.h"
#include "api/AuthService.h"
#include "api/PushReplyReader.h"

namespace pellix {

namespace {

using nlohmann::json;

// Reading the body of a refused push stops as soon as more than this has arrived.
constexpr qsizetype errorBodyLimit = 4096;

// An empty token counts as none, so a push logs in first instead of sending a bearer header with
// nothing in it.
bool usableToken(const std::optional<QString>& token) {
    return token.has_value() && !token->isEmpty();
}

// ISO 8601 in UTC with the letter Z, whole seconds only: a fraction of a second is dropped.
QString startedAtText(const TimePoint& time) {
    constexpr double limit = 9.2e15; // far beyond any date, well inside the 64-bit range
    // Rounding down before the cast keeps times before 1970 in the right second: -0.5 becomes -1,
    // which is 23:59:59 on the last day of 1969, where a plain cast would give 0. The clamp has to
    // come first, because casting a double outside the 64-bit range is undefined behaviour.
    const double seconds = std::clamp(std::floor(time.secondsSinceEpoch()), -limit, limit);
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds), Qt::UTC).toString(Qt::ISODate);
}

QByteArray encode(const json& body) {
    return QByteArray::fromStdString(body.dump());
}

} // namespace

// What one send of a push request came to, when it was not accepted.
struct APIClient::StreamReply {
    // Stays 0 until a response head arrives; authenticatedStreamRequest turns a status of 0 or
    // less into an invalid response.
    int status = 0;
    HttpHeaders headers;
    // The start of a refusal's body, at most errorBodyLimit + 1 bytes.
    QByteArray errorBody;
};

APIClient::~APIClient() {
    // The flag must be set before the wait, since running pushes end early only when they see it.
    // Their threads are detached and use `this`, so the members have to stay alive until the count
    // is back at zero.
    stopRequests();
    std::unique_lock lock(m_pushMutex);
    m_pushesEnded.wait(lock, [this] { return m_runningPushes == 0; });
}

void APIClient::stopRequests() {
    // Nothing is interrupted here. sendStream looks at the flag in its cancel hook, in both
    // transfer callbacks and after the transfer, and the file source looks at it before each read.
    m_closing = true;
}

QString APIClient::pushErrorString(const APIError& error) {
    switch (error.kind()) {
    case APIError::Kind::quotaExceeded:
        return PushEvent::quotaExceededPrefix + error.message();
    case APIError::Kind::rateLimited: {
        const double seconds = error.retryAfter();
        // The finite test comes first because wholeSeconds would turn NaN into 0 and infinity into
        // the largest integer, giving a wait of 0 or 3600 instead of 60. For finite values, 12.9
        // gives 12, -5 gives 0 and 86400 gives 3600.
        const qint64 whole = std::isfinite(seconds)
                                 ? std::clamp(APIError::wholeSeconds(seconds), qint64(0), maxRateLimitWaitSeconds)
                                 : 60;
        return PushEvent::rateLimitedPrefix + QString::number(whole);
    }
    default:
        return error.description();
    }
}

PushEventStream APIClient::makePushStream(PushSend send) {
    auto [stream, writer] = PushEventStream::create();
    // Shared by the thread and the catch block below: when the thread cannot be started, this
    // function still needs the writer to report that.
    auto events = std::make_shared<PushEventStream::Writer>(std::move(writer));
    {
        std::lock_guard lock(m_pushMutex);
        // Counted before the thread exists, so a destructor that runs right afterwards already
        // waits for this push.
        ++m_runningPushes;
    }
    const auto ended = [this] {
        // Notified under the lock: the destructor cannot go on before this thread is done with the members.
        std::lock_guard lock(m_pushMutex);
        --m_runningPushes;
        m_pushesEnded.notify_all();
    };
    try {
        std::thread([events, send = std::move(send), ended] {
            try {
                // An exception that leaves a thread function terminates the program, so the
                // handlers below turn every one into an event.
                send(*events);
            } catch (const APIError& error) {
                // Caught ahead of std::exception, its base class, whose handler would lose the
                // "quota_exceeded:" and "rate_limited:" prefixes.
                events->yield(PushEvent::failure(pushErrorString(error)));
            } catch (const std::exception& error) {
                events->yield(PushEvent::failure(QString::fromUtf8(error.what())));
            } catch (...) {
                events->yield(PushEvent::failure(QStringLiteral("Unknown error")));
            }
            events->finish();
            // Has to be the last step: once the count is zero the destructor can return, and
            // `this` may no longer be used.
            ended();
        }).detach();
    } catch (const std::exception& error) {
        // std::thread throws when the system cannot start one. The count taken above must be given
        // back here too, or the destructor would wait for ever.
        events->yield(PushEvent::failure(QString::fromUtf8(error.what())));
        events->finish();
        ended();
    }
    // A structured binding is not moved implicitly on return, so the move is spelled out.
    return std::move(stream);
}

// Sends the push once. The head callback chooses what the body callback does with the chunks:
// those of a 200 go to the reader, whose events reach the caller during the transfer, and those of
// a refusal collect in errorBody. Refusals are returned rather than thrown, so that the caller can
// log in and send again.
APIClient::StreamReply APIClient::sendStream(const QByteArray& method, const QByteArray& path,
                                             const std::optional<QString>& token, const BodyStep& applyBody,
                                             bool mayRetryAfter401, PushEventStream::Writer& events) {
    HttpRequest request;
    request.method = method;
    request.url = addressFor(path);
    request.headers.add("Authorization", "Bearer " + token.value_or(QString()).toUtf8());
    // The callbacks below see the flag only when the service sends something; this hook covers a
    // transfer that has gone quiet.
    request.cancelled = [this] { return m_closing.load(); };
    // May throw, for example when the upload file cannot be opened; nothing has been sent at that
    // point.
    applyBody(request);

    enum class Reading { nothing, events, errorBody };
    Reading reading = Reading::nothing;
    StreamReply reply;
    PushReplyReader reader([&events](PushEvent event) { events.yield(std::move(event)); }, m_options.maxPushLineBytes);
    // Nothing may be thrown through curl; a failure inside a callback stops the transfer and is thrown after.
    std::exception_ptr failure;

    m_session.perform(
        request,
        [&](const HttpResponseHead& head) {
            reply.status = head.status;
            reply.headers = head.headers;
            if (m_closing) {
                return false;
            }
            if (head.status == 200) {
                reading = Reading::events;
                return true;
            }
            // A 429 needs only its header, and the first 401 leads to a resend. A 401 on the
            // resend is final, so its body is read for the error message.
            if (head.status == 429 || (head.status == 401 && mayRetryAfter401)) {
                return false; // dropped unread
            }
            reading = Reading::errorBody;
            return true;
        },
        [&](QByteArrayView chunk) {
            if (m_closing) {
                return false;
            }
            if (reading == Reading::events) {
                try {
                    reader.feed(chunk);
                } catch (...) {
                    failure = std::current_exception();
                    return false;
                }
                return true;
            }
            // Room for one byte beyond the limit makes an overlong body recognisable. With 4000
            // bytes held and 500 arriving, room is 97, the size becomes 4097 and the transfer
            // stops; a body of exactly 4096 bytes is read to its end.
            const qsizetype room = errorBodyLimit + 1 - reply.errorBody.size();
            reply.errorBody.append(chunk.first(std::min(room, chunk.size())));
            return reply.errorBody.size() <= errorBodyLimit;
        });

    if (failure) {
        std::rethrow_exception(failure);
    }
    // Checked before the status is used: a 200 may already be recorded when the flag stops the
    // body, and returning it would count the push as accepted.
    if (m_closing) {
        throw TransportError("The push was stopped because the program is closing");
    }
    // Events of the complete lines have already been delivered by now, so the caller sees them
    // followed by the "error" event.
    if (reading == Reading::events && !reader.finish()) {
        throw TransportError("The reply ended in the middle of a line");
    }
    return reply;
}

// Sends at most twice: a second 401 falls through to the server error at the end instead of
// looping. The resend cannot repeat events, because the body of a 401 is never fed to the reader.
void APIClient::authenticatedStreamRequest(const QByteArray& method, const QByteArray& path, const BodyStep& applyBody,
                                           PushEventStream::Writer& events) {
    std::optional<QString> token = m_auth.currentToken();
    if (!usableToken(token)) {
        loginUnlessReplaced(token);
        token = m_auth.currentToken();
    }
    StreamReply reply = sendStream(method, path, token, applyBody, true, events);
    if (reply.status == 401) {
        // Passes the token that was refused, not the current one, so that pushes refused together
        // share one login: the first replaces the token and the others find it replaced.
        loginUnlessReplaced(token);
        token = m_auth.currentToken();
        reply = sendStream(method, path, token, applyBody, false, events);
    }

    if (reply.status == 200) {
        // Reached only after the whole reply was read, since sendStream throws for one that breaks
        // off.
        tokenAccepted();
        return;
    }
    if (reply.status <= 0) {
        // Without a status nothing says the service accepted the push.
        throw APIError::invalidResponse();
    }
    if (reply.status == 429) {
        // A missing or malformed header counts as 60 seconds. The value is not capped here but in
        // pushErrorString, so a header of 7200 reaches the stream as 3600.
        throw APIError::rateLimited(APIError::parseRetryAfter(reply.headers.value("Retry-After")));
    }
    // The fallback serves bodies without the service's error text, such as a proxy's HTML page.
    const QString message = errorResponseMessage(reply.errorBody).value_or(QStringLiteral("Push failed"));
    if (reply.status == 413) {
        throw APIError::quotaExceeded(message);
    }
    throw APIError::serverError(reply.status, message);
}

void APIClient::authenticatedStreamRequest(const QByteArray& method, const QByteArray& path, const QByteArray& body,
                                           PushEventStream::Writer& events) {
    authenticatedStreamRequest(
        method, path,
        [&body](HttpRequest& request) {
            request.headers.add("Content-Type", "application/json");
            // Copied, not moved, because the step runs again for a resend.
            request.body = body;
        },
        events);
}

void APIClient::authenticatedStreamRequest(const QByteArray& method, const QByteArray& path, const QString& bodyFile,
                                           qint64 contentLength, PushEventStream::Writer& events) {
    // Refused before any login or send, since the size becomes both the announced length and the
    // byte budget of the source. Zero is allowed and gives an empty body.
    if (contentLength < 0) {
        throw std::invalid_argument("The upload file has no valid size");
    }
    authenticatedStreamRequest(
        method, path,
        [this, &bodyFile, contentLength](HttpRequest& request) {
            // A new file object for each send puts the resend back at the first byte. QFile cannot
            // be copied, so the shared pointer keeps the lambda that holds it copyable.
            auto file = std::make_shared<QFile>(bodyFile);
            if (!file->open(QIODevice::ReadOnly)) {
                throw std::runtime_error(
                    QStringLiteral("The upload file cannot be opened: %1").arg(file->errorString()).toStdString());
            }
            request.headers.add("Content-Type", "application/x-ndjson");
            request.headers.add("Content-Encoding", "gzip");
            request.headers.add("Content-Length", QByteArray::number(contentLength));
            request.bodyLength = contentLength;
            // The time needed grows with the file, so the fixed deadline is lifted; the stall
            // timeout still applies.
            request.withoutDeadline = true;
            // Exactly the announced length: a file that has become shorter fails the push rather than sending
            // a body that ends early.
            request.bodySource = [this, file, left = contentLength](char* buffer, qint64 size) mutable -> qint64 {
                if (m_closing) {
                    return -1;
                }
                // A file that has grown is cut at the announced length: with 1000 bytes announced
                // and 1200 on disk, `left` reaches 0 after 1000 and the rest stays unread.
                if (left == 0) {
                    return 0;
                }
                const qint64 read = file->read(buffer, std::min(size, left));
                // A read of 0 bytes means end of file while `left` is still positive, so it is a
                // failure like a read error and must not be reported as the regular end, which is
                // 0.
                if (read <= 0) {
                    return -1;
                }
                left -= read;
                return read;
            };
        },
        events);
}

PushEventStream APIClient::pushSession(const SessionUploadFile& upload) {
    // `upload` is captured by value, because the push outlives this call.
    return makePushStream([this, upload](PushEventStream::Writer& events) {
        authenticatedStreamRequest("POST", "/api/v1/sessions", upload.path, upload.size, events);
    });
}

PushEventStream APIClient::pushPlan(const QString& name, const QString& content, const QString& privacy,
                                    const QString& expires, const std::optional<QString>& projectLabel,
                                    const std::optional<TimePoint>& startedAt) {
    // Copies the arguments, those passed by reference included, for use after this call has
    // returned. The body is built on the push thread, so a failure there also becomes an "error"
    // event.
    return makePushStream([=, this](PushEventStream::Writer& events) {
        json body = {{"name", name.toStdString()}, {"content", content.toStdString()}};
        if (!privacy.isEmpty()) {
            body["privacy"] = privacy.toStdString();
        }
        if (!expires.isEmpty()) {
            body["expires_at"] = expires.toStdString();
        }
        if (projectLabel && !projectLabel->isEmpty()) {
            body["project_label"] = projectLabel->toStdString();
        }
        if (startedAt) {
            body["started_at"] = startedAtText(*startedAt).toStdString();
        }
        authenticatedStreamRequest("POST", "/api/v1/plans", encode(body), events);
    });
}

PushEventStream APIClient::pushSkill(const QString& name, const QString& content,
                                     const std::vector<std::map<QString, QString>>& files, const QString& description,
                                     const QString& argumentHint, const QString& privacy,
                                     const std::optional<QString>& projectLabel) {
    return makePushStream([=, this](PushEventStream::Writer& events) {
        // Without files this is sent as an empty array; a default-constructed json would be null.
        json fileList = json::array();
        for (const auto& file : files) {
            json entry = json::object();
            for (const auto& [key, value] : file) {
                entry[key.toStdString()] = value.toStdString();
            }
            fileList.push_back(std::move(entry));
        }
        // The description and the argument hint are sent even when empty, unlike the two members
        // below.
        json body = {{"name", name.toStdString()},
                     {"content", content.toStdString()},
                     {"files", std::move(fileList)},
                     {"description", description.toStdString()},
                     {"argument_hint", argumentHint.toStdString()}};
        if (!privacy.isEmpty()) {
            body["privacy"] = privacy.toStdString();
        }
        if (projectLabel && !projectLabel->isEmpty()) {
            body["project_label"] = projectLabel->toStdString();
        }
        authenticatedStreamRequest("POST", "/api/v1/skills", encode(body), events);
    });
}

} // namespace pellix
