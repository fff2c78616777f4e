#pragma once

#include <QString>
#include <optional>

#include "common/RegularFileReader.h"

namespace pellix {

// Diagnostics go to standard output as plain lines; there is no log file and no log level.
void printLine(const QString& line);

// A whole file read as UTF-8 text (a byte-order mark is kept as U+FEFF); none when the file cannot be read, is
// not a regular file, holds more than `limit` bytes or is not valid UTF-8.
std::optional<QString> readUtf8File(const QString& path, qint64 limit = RegularFileReader::noLimit);

} // namespace pellix
