/*
 * Compares the running version with the manifest the server publishes and keeps the outcome in two
 * properties with change signals. A check reads the server address from the current settings, lets
 * fetchEntry request and decode the manifest on a worker, and passes a decoded entry to apply back
 * on the service's thread. The worker's function captures no pointer to the service, just shared
 * ownership of the session and the stop flag. Nothing here clears that flag once stop() has set
 * it.
 */
#include "api/UpdateService.h"

#include <QTimer>
#include <limits>
#include <nlohmann/json.hpp>

#include "api/HttpSession.h"
#include "common/BuildVersion.h"
#include "common/MainThread.h"
#include "common/Worker.h"
#include "records/JsonFields.h"
#include "settings/ConfigService.h"

namespace pellix {

namespace {

using nlohmann::json;

// A decimal integer with an optional sign and nothing else; none when it is not one or does not fit.
std::optional<qint64> wholeNumber(const QString& text) {
    qsizetype at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == QLatin1Char('+') || text[at] == QLatin1Char('-'))) {
        negative = text[at] == QLatin1Char('-');
        ++at;
    }
    // Empty text and a lone sign both end here, so the loop below has at least one character to
    // read.
    if (at == text.size()) {
        return std::nullopt;
    }
    // Accumulated as a negative number, whose range reaches one further than the positive one.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; at < text.size(); ++at) {
        const char16_t c = text[at].unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        const int digit = c - u'0';
        // Tests before multiplying, since signed overflow is undefined. With value
        // -922337203685477580, digit 8 passes and gives exactly the lowest number, while digit 9
        // makes the bound -922337203685477579 and is refused.
        if (value < (lowest + digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 - digit;
    }
    if (negative) {
        return value;
    }
    // The lowest number has no positive counterpart, so 9223372036854775808 without a minus does
    // not fit and negating it would overflow.
    if (value == lowest) {
        return std::nullopt;
    }
    return -value;
}

} // namespace

UpdateService::UpdateService(ConfigService& config, QObject* parent) : UpdateService(config, Options(), parent) {}

UpdateService::UpdateService(ConfigService& config, Options options, QObject* parent)
    : QObject(parent), m_config(config), m_options(options),
      // No User-Agent and no authorization: the manifest is public.
      m_session(std::make_shared<HttpSession>(HttpSession::Options{QByteArray(), options.timeout, options.timeout})),
      m_stopped(std::make_shared<std::atomic<bool>>(false)) {}

UpdateService::~UpdateService() {
    stop();
}

void UpdateService::stop() {
    *m_stopped = true;
    if (m_checkTimer) {
        // A QTimer may only be stopped from its own thread, so once start() has created it, stop()
        // belongs on the main thread.
        m_checkTimer->stop();
    }
}

QString UpdateService::appVersion() {
    const QString version = buildVersion();
    return version.isEmpty() ? QStringLiteral("0.0.0") : version;
}

// Missing pieces and pieces that are not whole numbers count as 0, and pieces after the third are
// ignored: "v1.4+77" gives {1, 4, 0} and "1.x.3" gives {1, 0, 3}.
std::array<qint64, 3> UpdateService::parseVersion(const QString& text) {
    QString rest = text.startsWith(QLatin1Char('v')) ? text.mid(1) : text;
    const QStringList beforeBuild = rest.split(QLatin1Char('+'), Qt::SkipEmptyParts);
    if (!beforeBuild.isEmpty()) {
        rest = beforeBuild.front();
    }
    const QStringList pieces = rest.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    std::array<qint64, 3> numbers{0, 0, 0};
    for (qsizetype i = 0; i < pieces.size() && i < 3; ++i) {
        numbers[i] = wholeNumber(pieces[i]).value_or(0);
    }
    return numbers;
}

bool UpdateService::isNewer(const QString& version, const QString& other) {
    // Arrays compare element by element from the front, so 1.10.0 is newer than 1.9.5, which a
    // text comparison would order the other way. Equal versions are not newer.
    return parseVersion(version) > parseVersion(other);
}

std::optional<QUrl> UpdateService::downloadURL() const {
    const QByteArray address = m_config.snapshot().serverURL.toUtf8() + "/dl/macos";
    const QUrl url = QUrl::fromEncoded(address, QUrl::StrictMode);
    if (!HttpSession::isUsableURL(address) || !url.isValid()) {
        return std::nullopt;
    }
    return url;
}

void UpdateService::start() {
    // The timer has to be created and started on the thread this object lives on. It first fires
    // after a full interval, hence the direct check before it; a repeated start() checks again but
    // keeps the existing timer.
    invokeOn(this, [this] {
        check();
        if (!m_checkTimer) {
            m_checkTimer = new QTimer(this);
            m_checkTimer->setTimerType(Qt::VeryCoarseTimer);
            connect(m_checkTimer, &QTimer::timeout, this, &UpdateService::check);
            m_checkTimer->start(m_options.checkInterval);
        }
    });
}

void UpdateService::check() {
    // The address is the server address and the path joined as text, nothing added or removed.
    const QByteArray address = m_config.snapshot().serverURL.toUtf8() + "/api/v1/version";
    if (!HttpSession::isUsableURL(address)) {
        invokeOn(this, [this] { emit checkFinished(); });
        return;
    }
    // The result is dropped when the service is gone by the time the check ends.
    runInBackground(
        this, [session = m_session, stopped = m_stopped, address] { return fetchEntry(*session, address, stopped); },
        [this](const std::optional<Entry>& entry) {
            if (entry) {
                apply(*entry);
            }
            emit checkFinished();
        });
}

std::optional<UpdateService::Entry> UpdateService::fetchEntry(const HttpSession& session, const QByteArray& address,
                                                              const std::shared_ptr<std::atomic<bool>>& stopped) {
    HttpRequest request;
    request.method = "GET";
    request.url = address;
    request.cancelled = [stopped] { return stopped->load(); };
    HttpSession::Response response;
    try {
        response = session.perform(request);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (response.head.status != 200) {
        return std::nullopt;
    }
    // The last argument turns parse exceptions off: malformed text yields a discarded value,
    // tested next.
    const json manifest = json::parse(response.body.constBegin(), response.body.constEnd(), nullptr, false);
    if (manifest.is_discarded()) {
        return std::nullopt;
    }
    try {
        const json& object = json_fields::object(manifest, "version manifest");
        const auto macos = object.find("macos");
        if (macos == object.end() || macos->is_null()) {
            return std::nullopt;
        }
        const json& entry = json_fields::object(*macos, "macos");
        Entry result{json_fields::requiredText(entry, "version"), json_fields::requiredText(entry, "min_version")};
        // Decoded only so that a malformed manifest is refused as a whole; nothing here is downloaded.
        if (const auto download = entry.find("download"); download != entry.end() && !download->is_null()) {
            const json& downloadObject = json_fields::object(*download, "download");
            json_fields::requiredText(downloadObject, "url");
            json_fields::requiredText(downloadObject, "sha256");
        }
        json_fields::optionalText(entry, "notes");
        return result;
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

void UpdateService::apply(const Entry& entry) {
    const QString running = appVersion();
    // With 1.4.0 running, a manifest with version 1.5.0 and min_version 1.4.1 offers 1.5.0 and
    // marks the running one unsupported. A version that is not newer withdraws an earlier offer,
    // and an empty min_version sets no lower limit.
    setAvailableVersion(isNewer(entry.version, running) ? entry.version : QString());
    setIsUnsupported(!entry.minVersion.isEmpty() && isNewer(entry.minVersion, running));
}

// Qt's == treats a null and an empty text as equal, so the null state is compared separately.
void UpdateService::setAvailableVersion(const QString& version) {
    // A null text means none; an empty version that is newer still counts as one.
    if (version == m_availableVersion && version.isNull() == m_availableVersion.isNull()) {
        return;
    }
    m_availableVersion = version;
    emit availableVersionChanged();
}

void UpdateService::setIsUnsupported(bool unsupported) {
    if (unsupported == m_isUnsupported) {
        return;
    }
    // Stored before the signal, so that a slot reading the property sees the new value.
    m_isUnsupported = unsupported;
    emit isUnsupportedChanged();
}

} // namespace pellix
