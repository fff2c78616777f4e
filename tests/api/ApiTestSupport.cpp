/*
 * Builds the settings file and the chain of settings, identity and client that the API tests run
 * on, all inside a temporary home and aimed at the fake service.
 */
#include "ApiTestSupport.h"

#include "common/HomePaths.h"

namespace pellix::test {

void writeSettings(const TempHome& home, const QString& serverURL, const QString& privateKeyPath) {
    HomePaths::ensureQxDir();
    QString text = QStringLiteral("[global]\nserver = \"%1\"\n").arg(serverURL);
    if (!privateKeyPath.isEmpty()) {
        text += QStringLiteral("\n[auth]\nprivate_key = \"%1\"\n").arg(privateKeyPath);
    }
    home.write(QStringLiteral(".qx/config.toml"), text.toUtf8());
}

APIClient::Options ClientHarness::options() {
    APIClient::Options options;
    // Tests call the blocking client from the main thread, which it would otherwise refuse.
    options.refuseMainThread = false;
    options.connectTimeout = std::chrono::milliseconds(2000);
    options.stallTimeout = std::chrono::milliseconds(5000);
    return options;
}

ClientHarness::ClientHarness(bool withKey) {
    // The file has to exist before the settings object below is made from it.
    writeSettings(home, service.baseUrl());
    config = std::make_unique<ConfigService>();
    auth = std::make_unique<AuthService>(*config);
    if (withKey) {
        auth->generateKeys();
        service.registerKey(auth->publicKeyString()->toStdString());
    }
    client = std::make_unique<APIClient>(*config, *auth, options());
}

ClientHarness::~ClientHarness() {
    client.reset();
}

void ClientHarness::setServer(const QString& serverURL) {
    writeSettings(home, serverURL);
    // The client refers to this settings object, so a reload is enough and it need not be rebuilt.
    config->reload();
}

} // namespace pellix::test
