#include <QApplication>
#include <cstdio>

#include "app/AppDelegate.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"

int main(int argc, char** argv) {
    // Screenshot mode branches off here, before the application object exists: it always runs on the
    // offscreen platform and needs neither the tray nor the single-copy lock.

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
        std::fputs("CorvanePellix is already running but does not answer.\n", stderr);
        return 1;
    case pellix::SingleInstance::Role::failed:
        std::fputs("Could not check for another running CorvanePellix; starting anyway.\n", stderr);
        break;
    case pellix::SingleInstance::Role::primary:
        break;
    }

    pellix::TerminationSignals termination;
    QObject::connect(&termination, &pellix::TerminationSignals::received, &app, &QCoreApplication::quit);

    pellix::AppDelegate delegate;
    QObject::connect(&instance, &pellix::SingleInstance::activationRequested, &delegate,
                     &pellix::AppDelegate::showPopover);
    delegate.applicationDidFinishLaunching();
    return app.exec();
}
