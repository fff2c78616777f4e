#include "discovery/SlugCollector.h"

#include <algorithm>
#include <cstring>

namespace pellix {

void SlugCollector::add(const char* data, std::size_t size) {
    if (!m_carry.empty()) {
        // A member begun in the carry is settled within this many further bytes: closed, or too long.
        const std::size_t head = std::min(size, kMember.size() + kLongestValue + 1);
        std::string joint = m_carry;
        joint.append(data, head);
        if (head == size) {
            const std::size_t from = scan(joint.data(), joint.size(), joint.size());
            m_carry = joint.substr(from);
            return;
        }
        scan(joint.data(), joint.size(), m_carry.size());
    }
    const std::size_t from = scan(data, size, size);
    m_carry.assign(data + from, size - from);
}

std::size_t SlugCollector::scan(const char* data, std::size_t size, std::size_t startsBefore) {
    std::size_t cursor = 0;
    while (cursor < startsBefore) {
        const auto* hit =
            static_cast<const char*>(::memmem(data + cursor, size - cursor, kMember.data(), kMember.size()));
        const std::size_t at = hit == nullptr ? size : std::size_t(hit - data);
        if (at >= startsBefore) {
            break;
        }
        const std::size_t value = at + kMember.size();
        const std::size_t room = std::min(size - value, kLongestValue + 1);
        const auto* quote = static_cast<const char*>(std::memchr(data + value, '"', room));
        if (quote != nullptr) {
            addValue(data + value, std::size_t(quote - data) - value);
        } else if (room <= kLongestValue) {
            return at; // the value runs on into the next run
        }
        // The member name can overlap itself by a quote, so the search goes on one byte further on.
        cursor = at + 1;
    }
    // Fewer bytes than the member name at the end may still begin one.
    return size - std::min(size, kMember.size() - 1);
}

void SlugCollector::addValue(const char* data, std::size_t size) {
    // The lines of a transcript mostly repeat the plan named before.
    if (!m_values.empty() && m_values.back().size() == qsizetype(size) &&
        std::memcmp(m_values.back().constData(), data, size) == 0) {
        return;
    }
    m_values.emplace_back(data, qsizetype(size));
}

std::vector<QByteArray> SlugCollector::values() const {
    std::vector<QByteArray> sorted = m_values;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    return sorted;
}

} // namespace pellix
