/*
 * Stores the unfinished end of each chunk as its own piece and joins the pieces once, when the
 * line ends or takePending asks for them.
 */
#include "discovery/LineSplitter.h"

#include "discovery/UploadError.h"

namespace pellix {

QList<QByteArray> LineSplitter::push(QByteArrayView chunk) {
    QList<QByteArray> lines;
    push(chunk, [&lines](QByteArrayView line) { lines.append(line.toByteArray()); });
    return lines;
}

void LineSplitter::holdBack(QByteArrayView rest) {
    if (rest.isEmpty()) {
        return;
    }
    m_pending.append(rest.toByteArray());
    m_pendingBytes += rest.size();
    // Exactly the limit still passes; when this throws, the piece is already stored and counted.
    if (m_pendingBytes > m_maxLineBytes) {
        throw UploadError::recordTooLarge();
    }
}

QByteArray LineSplitter::joinPending(QByteArrayView finalPiece) {
    QByteArray joined;
    joined.reserve(m_pendingBytes + finalPiece.size());
    for (const QByteArray& piece : std::as_const(m_pending)) {
        joined.append(piece);
    }
    joined.append(finalPiece);
    m_pending.clear();
    // A zero count lets push hand the next line over as a view of its chunk, without joining.
    m_pendingBytes = 0;
    return joined;
}

} // namespace pellix
