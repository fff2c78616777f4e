#pragma once

#include <QString>
#include <stdexcept>

namespace pellix {

// A failure of the upload preparation itself. The text of `what()` is what the sync engine prints after
// "Push preparation failed for <id>: ".
class UploadError : public std::runtime_error {
public:
    enum class Kind {
        // A line still without its newline held more bytes than the splitter's limit.
        recordTooLarge,
        // A redaction rule could not finish (it hit its time or stack limit), so the text cannot be
        // shown to be clean.
        redactionFailed,
        // The caller asked the preparation to stop (the program is ending).
        cancelled,
    };

    UploadError(Kind kind, const QString& message) : std::runtime_error(message.toStdString()), m_kind(kind) {}

    Kind kind() const { return m_kind; }

    static UploadError recordTooLarge() { return {Kind::recordTooLarge, QStringLiteral("recordTooLarge")}; }
    static UploadError cancelled() { return {Kind::cancelled, QStringLiteral("cancelled")}; }

private:
    Kind m_kind;
};

} // namespace pellix
