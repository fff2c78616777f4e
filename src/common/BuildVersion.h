#pragma once

#include <QString>

namespace pellix {

// The version this program was built as (the project's version in the build files); empty when the build
// gave none.
QString buildVersion();

} // namespace pellix
