#pragma once

#include <QByteArray>
#include <QString>
#include <exception>
#include <optional>
#include <string>

namespace pellix {

// The failures the service client reports itself. `description()` (also `what()`, in UTF-8) is the text the
// views show and the push relay passes on.
class APIError : public std::exception {
public:
    enum class Kind { notConfigured, authFailed, serverError, rateLimited, quotaExceeded, invalidResponse };

    static APIError notConfigured(const QString& message);
    static APIError authFailed(const QString& message);
    static APIError serverError(int status, const QString& message);
    static APIError rateLimited(double retryAfter);
    static APIError quotaExceeded(const QString& message);
    static APIError invalidResponse();

    Kind kind() const { return m_kind; }
    // The payload text of notConfigured, authFailed, serverError and quotaExceeded.
    const QString& message() const { return m_message; }
    // The HTTP status of serverError.
    int status() const { return m_status; }
    // The seconds of rateLimited.
    double retryAfter() const { return m_retryAfter; }

    QString description() const;
    const char* what() const noexcept override { return m_what.c_str(); }

    // The wait of a 429 reply: the whole "Retry-After" text when it is a finite number in the C `strtod`
    // syntax with nothing around it, otherwise 60 seconds.
    static double parseRetryAfter(const std::optional<QByteArray>& header);
    // Seconds as a whole number: truncated toward zero, clamped to the signed 64-bit range, 0 for NaN.
    static qint64 wholeSeconds(double seconds);

private:
    APIError(Kind kind, const QString& message, int status, double retryAfter);

    Kind m_kind;
    QString m_message;
    int m_status = 0;
    double m_retryAfter = 0;
    std::string m_what;
};

} // namespace pellix
