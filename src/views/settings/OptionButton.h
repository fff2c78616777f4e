#pragma once

#include "views/kit/ChoiceChip.h"

namespace pellix {

// A chip of a settings picker; the picker listens to its taps.
using OptionButton = ChoiceChip;

} // namespace pellix
