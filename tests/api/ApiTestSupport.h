#pragma once

#include <QString>
#include <memory>
#include <ostream>

#include "api/APIClient.h"
#include "api/AuthService.h"
#include "settings/ConfigService.h"
#include "support/FakeService.h"
#include "support/TempHome.h"

// Readable texts in test failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace pellix::test {

// Writes ~/.qx/config.toml with the given server address (and key path, when given).
void writeSettings(const TempHome& home, const QString& serverURL, const QString& privateKeyPath = QString());

// A temporary home, the fake service, and the settings, identity and client pointed at it. The client is
// driven synchronously from the test's thread.
class ClientHarness {
public:
    // With `withKey`, a key is generated and registered with the service before the test starts.
    explicit ClientHarness(bool withKey = true);
    ~ClientHarness();

    // The member order matters: the client goes first, so the service does not wait on its connections.
    TempHome home;
    FakeService service;
    std::unique_ptr<ConfigService> config;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<APIClient> client;

    // Points the settings at another server address.
    void setServer(const QString& serverURL);
    static APIClient::Options options();
};

} // namespace pellix::test
