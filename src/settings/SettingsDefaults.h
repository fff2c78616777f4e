#pragma once

#include <QString>

namespace pellix {

// The service's base address when the settings file names none; the template's commented "server" line
// shows the same value.
inline QString defaultServerURL() {
    return QStringLiteral("https://corvane.pellix");
}

} // namespace pellix
