#pragma once

#include <QString>
#include <QWidget>

#include "screenshots/ScreenshotConfig.h"

namespace pellix {

// Renders the popover, filled with the mock data, into PNG files: per theme the sessions list, the first
// local-only session expanded into its preview, the plans and the projects. Runs on the main thread of a
// QApplication and reports each image by one line on standard output.
namespace ScreenshotCapture {

// The largest image side accepted; a scale that would exceed it fails that capture.
inline constexpr qint64 maxPixelsPerSide = 16384;

// Creates the output folder and attempts every image; returns how many failed.
int run(const ScreenshotConfig& config);

// Renders `view` (420 x 500) at `scale` pixels per point and writes it to `path` as PNG; true when the file
// was written. Prints "  OK: <path>" or one of the "  FAIL: ..." lines.
bool captureWindow(QWidget& view, const QString& path, double scale);

} // namespace ScreenshotCapture
} // namespace pellix
