#pragma once

#include <QByteArray>
#include <QSettings>
#include <chrono>
#include <memory>

#include "api/APIClient.h"
#include "api/AuthService.h"
#include "common/HomePaths.h"
#include "common/ManualClock.h"
#include "discovery/PlanDiscovery.h"
#include "discovery/SessionDiscovery.h"
#include "discovery/SkillDiscovery.h"
#include "settings/ConfigService.h"
#include "support/FakeService.h"
#include "support/TempHome.h"
#include "sync/SyncService.h"

namespace pellix::test {

// The engine over the real client and discovery services, talking to the fake service from a temporary home
// whose key the service knows. Fixtures derive from it and call start() in their constructors.
class ServiceStack {
protected:
    // Writes the settings file, naming the fake service followed by `settings`, makes a key the service knows,
    // and builds the services; the engine's clock is a manual one, and its preferences are kept in the home
    // unless `options` names a store.
    void start(const QByteArray& settings, SyncService::Options options) {
        HomePaths::ensureQxDir();
        home.write(".qx/config.toml", "[global]\nserver = \"" + service.baseUrl().toUtf8() + "\"\n" + settings);
        config = std::make_unique<ConfigService>();
        auth = std::make_unique<AuthService>(*config);
        auth->generateKeys();
        service.registerKey(auth->publicKeyString()->toStdString());
        APIClient::Options clientOptions;
        clientOptions.connectTimeout = std::chrono::milliseconds(2000);
        clientOptions.stallTimeout = std::chrono::milliseconds(5000);
        api = std::make_unique<APIClient>(*config, *auth, clientOptions);
        sessions = std::make_unique<SessionDiscovery>(*config);
        plans = std::make_unique<PlanDiscovery>();
        skills = std::make_unique<SkillDiscovery>();
        options.clock = std::make_shared<ManualClock>();
        // Never the application's own store: Qt fixes its folder once per process, so a later test would write
        // into the home of the first after that home was removed.
        if (!options.preferences) {
            options.preferences = std::make_shared<QSettings>(home.file("preferences.ini"), QSettings::IniFormat);
        }
        engine = std::make_unique<SyncService>(*api, *config, *sessions, *plans, *skills, false, options);
    }

    ~ServiceStack() {
        engine.reset();
        if (sessions) {
            sessions->waitForCacheWrites(5000);
        }
        api.reset();
    }

    TempHome home;
    FakeService service;
    std::unique_ptr<ConfigService> config;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<APIClient> api;
    std::unique_ptr<SessionDiscovery> sessions;
    std::unique_ptr<PlanDiscovery> plans;
    std::unique_ptr<SkillDiscovery> skills;
    std::unique_ptr<SyncService> engine;
};

} // namespace pellix::test
