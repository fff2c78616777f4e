#pragma once

namespace pellix {

// The kinds of item the service holds; it picks the family of service calls of an item update.
enum class SyncItemType { session, plan, skill };

} // namespace pellix
