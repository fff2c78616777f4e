#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <functional>

#include "records/PushEvent.h"

namespace pellix {

// Turns the body of an accepted push reply into events while it arrives. A line ends at a line feed, a
// carriage return, or both together; the break is not part of the line. Empty lines and lines that do not
// decode as a push event are skipped.
class PushReplyReader {
public:
    using Sink = std::function<void(PushEvent)>;

    // A line longer than `maxLineBytes` is no event of the service; it is refused rather than held in memory
    // while it grows without end.
    explicit PushReplyReader(Sink sink, qint64 maxLineBytes = 1024 * 1024)
        : m_sink(std::move(sink)), m_maxLineBytes(maxLineBytes) {}

    // The next piece of the body, split anywhere (inside a line or between a carriage return and its line
    // feed); every line it completes is decoded and handed on at once. Throws std::length_error when a line
    // grows beyond the limit.
    void feed(QByteArrayView bytes);

    // The reply has ended. A last line without a line break is decoded like any other; false when that line
    // holds more than blanks and does not decode, which means the reply stopped in the middle of a line.
    bool finish();

private:
    void completeLine();

    Sink m_sink;
    qint64 m_maxLineBytes;
    QByteArray m_line;
    bool m_afterCarriageReturn = false;
};

} // namespace pellix
