/*
 * Ignores its argument and returns a value-initialized result for every call.
 */
#include "discovery/CopilotSessionDiscovery.h"
namespace pellix {
CopilotQuickMeta copilotQuickMeta(const QString&) {
    return {};
}
} // namespace pellix
