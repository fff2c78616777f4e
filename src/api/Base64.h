#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace pellix {

// Decodes standard base64 (RFC 4648 alphabet with "=" padding) and refuses everything else: a character
// outside the alphabet (line breaks and blanks included), a length that is not a multiple of four, or
// padding anywhere but at the end.
std::optional<QByteArray> decodeBase64Strict(QByteArrayView text);

} // namespace pellix
