#pragma once

#include <QByteArrayView>

namespace pellix {

// True when `bytes` is well-formed UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates, nothing
// above U+10FFFF. JSON readers refuse the same sequences.
bool isValidUtf8(QByteArrayView bytes);

} // namespace pellix
