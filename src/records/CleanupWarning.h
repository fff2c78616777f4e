#pragma once

namespace pellix {

// How close a local-only item is to the assistant's own clean-up of old files.
enum class CleanupWarning { approaching, urgent };

} // namespace pellix
