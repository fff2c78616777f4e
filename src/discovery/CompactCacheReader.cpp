/*
 * Parses the scan cache in one forward pass, accepting only the compact JSON form without
 * whitespace between tokens. The entry point runs a Reader over the bytes; its cache method reads
 * path and record pairs, and each record is built from the string and integer parsers. They share
 * one position that is never rewound after a failure, so any refusal gives up the whole parse and
 * yields no cache, leaving the input to the general reader instead of returning a partial result.
 */
#include "discovery/CompactCacheReader.h"

#include <QString>
#include <limits>
#include <string>
#include <string_view>

#include "discovery/JsonEscape.h"
#include "discovery/Utf8.h"

namespace pellix {

namespace {

// Holds plain pointers into the caller's bytes, which must stay alive during the parse; the
// strings it returns are copies.
class Reader {
public:
    explicit Reader(QByteArrayView bytes) : m_at(bytes.data()), m_end(bytes.data() + bytes.size()) {}

    std::optional<ScanCache> cache() {
        ScanCache cache;
        // Records take a couple of hundred bytes; reserving ahead spares most of the rehashing.
        cache.reserve((m_end - m_at) / 192);
        if (!take('{')) {
            return std::nullopt;
        }
        // An empty object is a valid, empty cache. After a comma another path must follow, so a
        // trailing comma is refused.
        if (!take('}')) {
            do {
                QString path;
                std::optional<CachedScanResult> record;
                if (!string(path) || !take(':') || !(record = this->record())) {
                    return std::nullopt;
                }
                // An insert with a known key replaces the value and leaves the size unchanged,
                // which reveals the duplicate without a second lookup.
                const qsizetype before = cache.size();
                cache.insert(std::move(path), std::move(*record));
                if (cache.size() == before) {
                    return std::nullopt; // a path twice: the general reader keeps the last one
                }
            } while (take(','));
            if (!take('}')) {
                return std::nullopt;
            }
        }
        // Nothing may follow the closing brace, not even a newline.
        if (m_at != m_end) {
            return std::nullopt;
        }
        return cache;
    }

private:
    bool take(char c) {
        if (m_at < m_end && *m_at == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    // Moves on only when the whole word matches, so the caller can try the next word from the same
    // position.
    bool takeWord(std::string_view word) {
        if (static_cast<size_t>(m_end - m_at) >= word.size() && std::string_view(m_at, word.size()) == word) {
            m_at += word.size();
            return true;
        }
        return false;
    }

    // A string without "\u" escapes, its other escapes resolved.
    bool string(QString& out) {
        if (!take('"')) {
            return false;
        }
        // The buffer is a member so that its capacity is reused from string to string.
        m_text.clear();
        bool ascii = true;
        for (;;) {
            const char* run = m_at;
            while (m_at < m_end) {
                const auto c = static_cast<unsigned char>(*m_at);
                // Comparing as unsigned keeps UTF-8 bytes from 0x80 up from looking like control
                // characters.
                if (c == '"' || c == '\\' || c < 0x20) {
                    break;
                }
                ascii = ascii && c < 0x80;
                ++m_at;
            }
            m_text.append(run, static_cast<size_t>(m_at - run));
            // The run ended at the end of the input or at a raw control character, which JSON
            // forbids inside a string.
            if (m_at == m_end || static_cast<unsigned char>(*m_at) < 0x20) {
                return false;
            }
            if (*m_at++ == '"') {
                break;
            }
            if (m_at == m_end) {
                return false;
            }
            const std::optional<char16_t> value = shortEscapeValue(char16_t(static_cast<unsigned char>(*m_at++)));
            if (!value) {
                return false; // "\u", or not an escape at all
            }
            m_text.push_back(char(*value));
        }
        // Checked first because fromUtf8 would silently replace malformed bytes, giving a path
        // that differs from the stored one.
        if (!ascii && !isValidUtf8(QByteArrayView(m_text.data(), static_cast<qsizetype>(m_text.size())))) {
            return false;
        }
        out = ascii ? QString::fromLatin1(m_text.data(), static_cast<qsizetype>(m_text.size()))
                    : QString::fromUtf8(m_text.data(), static_cast<qsizetype>(m_text.size()));
        return true;
    }

    // An integer without fraction or exponent that fits in 64 bits.
    bool integer(qint64& out) {
        const bool negative = take('-');
        if (m_at == m_end || *m_at < '0' || *m_at > '9') {
            return false;
        }
        if (*m_at == '0' && m_end - m_at > 1 && m_at[1] >= '0' && m_at[1] <= '9') {
            return false; // a leading zero is no JSON number
        }
        // Gathered as a negative number, whose range holds the smallest value too.
        qint64 value = 0;
        constexpr qint64 kMin = std::numeric_limits<qint64>::min();
        while (m_at < m_end && *m_at >= '0' && *m_at <= '9') {
            const int digit = *m_at++ - '0';
            // Tests the next step before taking it, as signed overflow is undefined. At
            // -922337203685477580 a digit 8 still passes and gives exactly the minimum; for a
            // digit 9 the bound becomes -922337203685477579, so the number is refused.
            if (value < (kMin + digit) / 10) {
                return false;
            }
            value = value * 10 - digit;
        }
        if (m_at < m_end && (*m_at == '.' || *m_at == 'e' || *m_at == 'E')) {
            return false;
        }
        if (!negative) {
            // The minimum has no positive counterpart, so 9223372036854775808 without a minus sign
            // does not fit.
            if (value == kMin) {
                return false;
            }
            value = -value;
        }
        out = value;
        return true;
    }

    std::optional<CachedScanResult> record() {
        if (!take('{')) {
            return std::nullopt;
        }
        CachedScanResult record;
        bool haveMtime = false;
        bool haveTitle = false;
        bool haveTurns = false;
        // Each field once; a second one leaves the decision to the general reader.
        const auto number = [this](bool& have, qint64& value) {
            // A repeated field fails here without its value being parsed.
            const bool fresh = !have && integer(value);
            have = true;
            return fresh;
        };
        do {
            // The key is matched together with its quotes and colon, so a space before the colon,
            // or an unknown key, ends in refusal. The fields may come in any order.
            if (takeWord(R"("mtimeMs":)")) {
                if (!number(haveMtime, record.mtimeMs)) {
                    return std::nullopt;
                }
            } else if (takeWord(R"("turns":)")) {
                if (!number(haveTurns, record.turns)) {
                    return std::nullopt;
                }
            } else if (takeWord(R"("title":)")) {
                if (haveTitle) {
                    return std::nullopt;
                }
                haveTitle = true;
                // A null title leaves the field as it was constructed, the same as a missing
                // title.
                if (!takeWord("null")) {
                    QString title;
                    if (!string(title)) {
                        return std::nullopt;
                    }
                    record.title = std::move(title);
                }
            } else {
                return std::nullopt;
            }
        } while (take(','));
        // The title may be absent, but a record without its time or turns is refused rather than
        // filled with defaults.
        if (!take('}') || !haveMtime || !haveTurns) {
            return std::nullopt;
        }
        return record;
    }

    const char* m_at;
    const char* const m_end;
    std::string m_text;
};

} // namespace

std::optional<ScanCache> readCompactCache(QByteArrayView bytes) {
    return Reader(bytes).cache();
}

} // namespace pellix
