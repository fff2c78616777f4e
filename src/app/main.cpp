#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/AppDelegate.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "screenshots/ScreenshotConfig.h"
#include "screenshots/ScreenshotMode.h"

int main(int argc, char** argv) {
    // Screenshot mode branches off here, before the application object exists: it always runs on the
    // offscreen platform and needs neither the tray nor the single-copy lock.
    if (const std::optional<pellix::ScreenshotConfig> screenshots =
            pellix::ScreenshotConfig::fromCommandLine(argc, argv)) {
        return pellix::runScreenshotMode(*screenshots, argc, argv);
    }

    QCoreApplication::setOrganizationName(QStringLiteral("CorvanePellix"));
    QCoreApplication::setApplicationName(QStringLiteral("CorvanePellix"));
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("corvane-pellix"));
    QApplication::setQuitOnLastWindowClosed(false);

    pellix::SingleInstance instance;
    switch (instance.start()) {
    case pellix::SingleInstance::Role::secondary:
        return 0;
    case pellix::SingleInstance::Role::unreachable:
        std::fputs("CorvanePellix is already running but does not answer (it may still be quitting: try again in a "
                   "moment).\n",
                   stderr);
        return 1;
    case pellix::SingleInstance::Role::failed:
        std::fputs("Could not check for another running CorvanePellix; starting anyway.\n", stderr);
        break;
    case pellix::SingleInstance::Role::primary:
        break;
    }

    pellix::TerminationSignals termination;
    QObject::connect(&termination, &pellix::TerminationSignals::received, &app, &QCoreApplication::quit);
    // Connected before the delegate's own handler: a copy started while this one quits starts afresh instead
    // of handing its request to a copy that no longer reads it.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &instance, &pellix::SingleInstance::stopListening);

    pellix::AppDelegate delegate;
    QObject::connect(&instance, &pellix::SingleInstance::activationRequested, &delegate,
                     &pellix::AppDelegate::showPopover);
    delegate.applicationDidFinishLaunching();
    const int status = app.exec();
    if (!delegate.quitCleanly()) {
        // Some work did not wind down within its grace (a scan of a stalled disk, say): waiting for it would
        // hold the quit, and nothing of it is needed any more. Files it owned are already removed.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
