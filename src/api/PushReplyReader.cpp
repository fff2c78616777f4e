#include "api/PushReplyReader.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace pellix {

void PushReplyReader::feed(QByteArrayView bytes) {
    const char* at = bytes.begin();
    const char* const end = bytes.end();
    while (at != end) {
        if (m_afterCarriageReturn) {
            m_afterCarriageReturn = false;
            if (*at == '\n') {
                ++at; // the second half of a CR LF pair ends no further line
                continue;
            }
        }
        const char* breakAt = std::find_if(at, end, [](char c) { return c == '\n' || c == '\r'; });
        if (m_line.size() + (breakAt - at) > m_maxLineBytes) {
            throw std::length_error("A line of the push reply is longer than " + std::to_string(m_maxLineBytes) +
                                    " bytes");
        }
        m_line.append(at, breakAt - at);
        if (breakAt == end) {
            return;
        }
        m_afterCarriageReturn = *breakAt == '\r';
        completeLine();
        at = breakAt + 1;
    }
}

void PushReplyReader::completeLine() {
    if (!m_line.isEmpty()) {
        if (std::optional<PushEvent> event = PushEvent::fromLine(m_line)) {
            m_sink(std::move(*event));
        }
    }
    m_line.clear();
}

bool PushReplyReader::finish() {
    m_afterCarriageReturn = false;
    if (m_line.isEmpty()) {
        return true;
    }
    const QByteArray last = std::exchange(m_line, QByteArray());
    if (std::optional<PushEvent> event = PushEvent::fromLine(last)) {
        m_sink(std::move(*event));
        return true;
    }
    return last.trimmed().isEmpty();
}

} // namespace pellix
