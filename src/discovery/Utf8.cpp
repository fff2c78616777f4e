/*
 * Checks bytes in one forward pass; each lead byte fixes the length of its sequence and the range
 * its second byte may take.
 */
#include "discovery/Utf8.h"

namespace pellix {

bool isValidUtf8(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        int length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // E0 80 80 would be an overlong form, so after E0 the second byte starts at A0.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            // ED A0 80 would be the surrogate U+D800, hence the lower top.
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // The length test comes first, so a sequence cut short fails before p[1] is read.
        if (end - p < length || p[1] < low || p[1] > high) {
            return false;
        }
        for (int n = 2; n < length; ++n) {
            if ((p[n] & 0xC0) != 0x80) {
                return false;
            }
        }
        p += length;
    }
    return true;
}

} // namespace pellix
