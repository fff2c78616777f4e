// Runs the test fake service on 127.0.0.1 until SIGTERM, SIGINT or SIGHUP.
//
//   fake_service [--home DIR]
//
// With --home, DIR becomes a home folder that is already signed up: a key file registered with the service, a
// token the service accepts and a settings file that names the service. The service's address goes to
// standard output as the first line once it serves; on the way out every request it got is listed on
// standard error as "METHOD target".

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <string>

#include "api/AuthService.h"
#include "common/HomePaths.h"
#include "settings/ConfigService.h"
#include "support/FakeService.h"

namespace {

bool prepareHome(pellix::test::FakeService& service, const QString& home) {
    qputenv("HOME", QFile::encodeName(home));
    pellix::HomePaths::ensureQxDir();
    QFile settings(home + QStringLiteral("/.qx/config.toml"));
    if (!settings.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    settings.write("[global]\nserver = \"" + service.baseUrl().toUtf8() + "\"\n");
    settings.close();

    pellix::ConfigService config;
    pellix::AuthService auth(config);
    auth.generateKeys();
    const std::optional<QString> publicKey = auth.publicKeyString();
    const std::optional<QString> fingerprint = auth.currentFingerprint();
    if (!publicKey || !fingerprint) {
        return false;
    }
    service.registerKey(publicKey->toStdString());
    auth.saveToken(QString::fromStdString(service.issueToken(fingerprint->toStdString())));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Every thread started from here on leaves these signals to the sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QString home;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--home") && i + 1 < arguments.size()) {
            home = QDir(arguments[++i]).absolutePath();
        } else {
            std::cerr << "usage: fake_service [--home DIR]\n";
            return 2;
        }
    }

    pellix::test::FakeService service;
    if (!home.isEmpty() && !prepareHome(service, home)) {
        std::cerr << "fake_service: cannot prepare the home folder " << home.toStdString() << "\n";
        return 1;
    }
    std::cout << service.baseURL() << std::endl;

    int received = 0;
    sigwait(&stopSignals, &received);

    for (const pellix::test::RecordedRequest& request : service.requests()) {
        std::cerr << request.method << ' ' << request.target << '\n';
    }
    std::cerr.flush();
    return 0;
}
