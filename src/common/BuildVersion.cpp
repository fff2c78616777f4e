/*
 * Builds the string from the macro's literal at compile time, without allocating.
 */
#include "common/BuildVersion.h"

namespace pellix {

QString buildVersion() {
    return QStringLiteral(PELLIX_BUILD_VERSION);
}

} // namespace pellix
