#pragma once

#include <QString>

namespace pellix {

// The UTF-16 code units of `text`, `text.size()` of them, not necessarily followed by a zero. Unlike
// QString::utf16(), which copies a string whose data it does not own (a literal's, or raw data) into a buffer
// of its own, this never writes to `text`, so a string read from several threads at once stays safe.
inline const char16_t* utf16Units(const QString& text) {
    return reinterpret_cast<const char16_t*>(text.constData());
}

} // namespace pellix
