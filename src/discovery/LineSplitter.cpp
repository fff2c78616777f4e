#include "discovery/LineSplitter.h"

#include <cstring>

#include "discovery/UploadError.h"

namespace pellix {

QList<QByteArray> LineSplitter::push(QByteArrayView chunk) {
    QList<QByteArray> lines;
    const char* data = chunk.data();
    const qsizetype size = chunk.size();
    qsizetype start = 0;
    while (start < size) {
        const void* found = std::memchr(data + start, '\n', static_cast<size_t>(size - start));
        if (!found) {
            break;
        }
        const qsizetype end = static_cast<const char*>(found) - data;
        const QByteArrayView piece(data + start, end - start);
        lines.append(m_pendingBytes > 0 ? joinPending(piece) : piece.toByteArray());
        start = end + 1;
    }
    if (start < size) {
        m_pending.append(QByteArray(data + start, size - start));
        m_pendingBytes += size - start;
        if (m_pendingBytes > m_maxLineBytes) {
            throw UploadError::recordTooLarge();
        }
    }
    return lines;
}

QByteArray LineSplitter::joinPending(QByteArrayView finalPiece) {
    QByteArray joined;
    joined.reserve(m_pendingBytes + finalPiece.size());
    for (const QByteArray& piece : std::as_const(m_pending)) {
        joined.append(piece);
    }
    joined.append(finalPiece);
    m_pending.clear();
    m_pendingBytes = 0;
    return joined;
}

} // namespace pellix
