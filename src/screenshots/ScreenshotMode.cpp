/*
 * Sets up Qt without a display, runs the captures and turns their failure count into an exit
 * status.
 */
#include "screenshots/ScreenshotMode.h"

#include <QApplication>

#include "common/Diagnostics.h"
#include "screenshots/ScreenshotCapture.h"
#include "theme/Typography.h"

namespace pellix {

int runScreenshotMode(const ScreenshotConfig& config, int& argc, char** argv) {
    // Must precede the QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Each capture closes its popover, often the last window, which must not end the application.
    QApplication::setQuitOnLastWindowClosed(false);
    Typography::registerFonts();
    printLine(QStringLiteral("Capturing screenshots to ") + config.outputDir + QStringLiteral("..."));
    const int failures = ScreenshotCapture::run(config);
    printLine(QStringLiteral("Done."));
    return failures == 0 ? 0 : 1;
}

} // namespace pellix
