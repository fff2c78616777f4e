#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <utility>

namespace pellix {

// Cuts a stream of byte chunks into lines at every 0x0A. The part of a line that has begun but not ended
// is held back until a later chunk ends it, up to `maxLineBytes`: a longer unfinished line fails the
// preparation instead of growing without bound.
class LineSplitter {
public:
    static constexpr qsizetype kMaxLineBytes = 0x4000000; // 64 MiB

    explicit LineSplitter(qsizetype maxLineBytes = kMaxLineBytes) : m_maxLineBytes(maxLineBytes) {}

    // Returns the lines (without their 0x0A) that `chunk` completes, empty lines included. Throws
    // UploadError::recordTooLarge when more than the limit are held back after the chunk.
    QList<QByteArray> push(QByteArrayView chunk);

    // The same, handing each completed line to `onLine` as it is found instead of collecting copies. The
    // view is valid during the call only.
    template <typename OnLine>
    void push(QByteArrayView chunk, OnLine&& onLine);

    qsizetype pendingBytes() const { return m_pendingBytes; }

    // The held-back start of an unfinished line as one buffer; empties the splitter. A source whose
    // last line has no newline ends with this.
    QByteArray takePending() { return joinPending({}); }

private:
    QByteArray joinPending(QByteArrayView finalPiece);

    void holdBack(QByteArrayView rest);

    QList<QByteArray> m_pending;
    qsizetype m_pendingBytes = 0;
    qsizetype m_maxLineBytes;
};

template <typename OnLine>
void LineSplitter::push(QByteArrayView chunk, OnLine&& onLine) {
    qsizetype start = 0;
    while (start < chunk.size()) {
        const qsizetype end = chunk.indexOf('\n', start);
        if (end < 0) {
            break;
        }
        const QByteArrayView piece = chunk.sliced(start, end - start);
        if (m_pendingBytes > 0) {
            const QByteArray joined = joinPending(piece);
            onLine(QByteArrayView(joined));
        } else {
            onLine(piece);
        }
        start = end + 1;
    }
    holdBack(chunk.sliced(start));
}

} // namespace pellix
