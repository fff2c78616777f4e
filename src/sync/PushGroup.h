#pragma once

#include <functional>
#include <stop_token>
#include <vector>

#include "sync/PushOutcome.h"

namespace pellix {

// Runs the pushes of one pass with at most `limit` of them in flight: each on a thread of its own, a new
// one starting as soon as one finishes. Returns the outcomes in the order in which the pushes finished.
// Once `stop` is triggered no further push starts; the ones in flight run to their end, and the pushes
// never started have no outcome.
std::vector<PushOutcome> runPushGroup(std::vector<std::function<PushOutcome()>> pushes, int limit,
                                      std::stop_token stop);

} // namespace pellix
