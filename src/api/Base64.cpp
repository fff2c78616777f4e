/*
 * Decodes base64 four characters at a time, turning each group into a 24-bit number and up to
 * three bytes. Padding is measured once up front, so a "=" at another place reaches the alphabet
 * lookup and fails there.
 */
#include "api/Base64.h"

namespace pellix {

namespace {

// Returns the six-bit value of `c`, or -1 for a character outside the alphabet, "=" included.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

} // namespace

std::optional<QByteArray> decodeBase64Strict(QByteArrayView text) {
    const qsizetype length = text.size();
    if (length % 4 != 0) {
        return std::nullopt;
    }
    // Stays 0 for empty text, which decodes to an empty array and not to nullopt.
    qsizetype padding = 0;
    if (length > 0 && text[length - 1] == '=') {
        padding = (length > 1 && text[length - 2] == '=') ? 2 : 1;
    }
    QByteArray out;
    out.reserve(length / 4 * 3);
    for (qsizetype i = 0; i < length; i += 4) {
        const bool last = i + 4 == length;
        int values[4];
        for (int j = 0; j < 4; ++j) {
            const char c = text[i + j];
            if (last && j >= 4 - padding) {
                values[j] = 0; // a padding position
                continue;
            }
            values[j] = sextet(c);
            if (values[j] < 0) {
                return std::nullopt;
            }
        }
        // For "TQ==" the values 19, 16, 0, 0 give 0x4D0000; with two padding characters only 0x4D,
        // "M", is appended.
        const quint32 group =
            (quint32(values[0]) << 18) | (quint32(values[1]) << 12) | (quint32(values[2]) << 6) | quint32(values[3]);
        out.append(char((group >> 16) & 0xff));
        if (!last || padding < 2) {
            out.append(char((group >> 8) & 0xff));
        }
        if (!last || padding < 1) {
            out.append(char(group & 0xff));
        }
    }
    return out;
}

} // namespace pellix
