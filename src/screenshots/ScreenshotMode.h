#pragma once

#include "screenshots/ScreenshotConfig.h"

namespace pellix {

// The whole screenshot start-up, in place of the tray application: forces the offscreen platform (no display
// needed), makes the application object, registers the fonts, prints "Capturing screenshots to <dir>...",
// renders every image and prints "Done.". Call it before any Qt application object exists. Returns the
// process's exit status: 0 when every image was written, 1 when any capture failed.
int runScreenshotMode(const ScreenshotConfig& config, int& argc, char** argv);

} // namespace pellix
