#pragma once

#include <QByteArrayView>
#include <optional>

#include "discovery/SessionMetaCache.h"

namespace pellix {

// Reads the metadata cache file in the one form the program writes it: compact JSON, records holding only
// "mtimeMs", "title" and "turns", whole numbers, no key twice. That form is read several times faster than
// the general JSON reader builds its document. Anything else gives none, and the caller then reads the bytes
// with the general reader, which decides whether they are a cache at all; so whenever this gives a map, the
// general reader gives the same one.
std::optional<ScanCache> readCompactCache(QByteArrayView bytes);

} // namespace pellix
