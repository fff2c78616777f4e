/*
 * Checks the update check against a fake service: which version it publishes, when it calls the
 * running one unsupported, and what it does with bad replies and addresses. The fixture points the
 * settings at the fake service, and each test sets a manifest or scripts a reply, runs a check and
 * reads the published values. Results arrive through the event loop, so waiting here means running
 * that loop. The last tests need no service and pin how version texts are read and compared.
 */
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <thread>

#include "ApiTestSupport.h"
#include "api/UpdateService.h"

namespace pellix {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeReply;
using test::FakeService;
using test::TempHome;

const std::string kVersion = "/api/v1/version";

// Runs the event loop until `done` holds or two seconds have passed.
template <typename Condition>
bool waitUntil(Condition done) {
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that already holds returns at once, and a
    // result that arrives in the last slice still counts.
    while (!done()) {
        if (clock.elapsed() > 2000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The linux entry carries a higher version than the macos entries used here, so reading the wrong
// one would show up as 9.9.9.
json manifest(const std::string& version, const std::string& minVersion) {
    return {{"macos",
             {{"version", version},
              {"min_version", minVersion},
              {"download", {{"url", "https://corvane.pellix/dl/x.dmg"}, {"sha256", "ab12"}}},
              {"notes", "Fixes"}}},
            {"linux", {{"version", "9.9.9"}}}};
}

class UpdateCheck : public ::testing::Test {
protected:
    // The settings are written before the ConfigService is made, so the service's address is in
    // place from the start. `home` and `service` are members and exist by then.
    UpdateCheck() {
        test::writeSettings(home, service.baseUrl());
        config = std::make_unique<ConfigService>();
        UpdateService::Options options;
        options.timeout = 2s;
        updates = std::make_unique<UpdateService>(*config, options);
    }
    ~UpdateCheck() override {
        // A check still under way on a worker must end before the temporary home puts the environment back.
        updates.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    // Runs one check to its end.
    void checkOnce() {
        // The slot writes to this local, so the connection has to be cut before the function
        // returns. The wait uses EXPECT and not ASSERT for that reason: after a time-out the
        // disconnect still runs.
        int finished = 0;
        auto connection = QObject::connect(updates.get(), &UpdateService::checkFinished, [&finished] { ++finished; });
        updates->check();
        EXPECT_TRUE(waitUntil([&finished] { return finished > 0; }));
        QObject::disconnect(connection);
    }

    // Writing the file is not enough; reload() makes the living ConfigService, which `updates`
    // refers to, take up the new address.
    void setServer(const QString& address) {
        test::writeSettings(home, address);
        config->reload();
    }

    // Members are destroyed from the last to the first, so `config` outlives the `updates` that
    // refers to it, and `home` goes last.
    TempHome home;
    FakeService service;
    std::unique_ptr<ConfigService> config;
    std::unique_ptr<UpdateService> updates;
};

TEST_F(UpdateCheck, PublishesANewerVersionAndAnUnsupportedRunningOne) {
    EXPECT_TRUE(updates->availableVersion().isNull());
    EXPECT_FALSE(updates->isUnsupported());

    // Holds only while PELLIX_PROJECT_VERSION is below 1.2.4: the running version is then older
    // than the offered 1.3.0 and also below the minimum. Raising the project version past that
    // means raising these numbers.
    service.setVersionManifest(manifest("1.3.0", "1.2.4"));
    checkOnce();
    EXPECT_EQ(updates->availableVersion(), "1.3.0");
    EXPECT_TRUE(updates->isUnsupported());

    // A later manifest that offers the version this program was built as clears both.
    service.setVersionManifest(manifest("v" PELLIX_PROJECT_VERSION, PELLIX_PROJECT_VERSION));
    checkOnce();
    EXPECT_TRUE(updates->availableVersion().isNull());
    EXPECT_FALSE(updates->isUnsupported());

    // An empty minimum sets no lower bound, so a newer version is offered while the running one
    // stays supported.
    service.setVersionManifest(manifest("1.10.0", ""));
    checkOnce();
    EXPECT_EQ(updates->availableVersion(), "1.10.0");
    EXPECT_FALSE(updates->isUnsupported());

    // The check is a plain GET without the client's headers.
    const auto sent = service.requests("GET", kVersion).at(0);
    EXPECT_FALSE(sent.header("Authorization").has_value());
    EXPECT_FALSE(sent.header("User-Agent").has_value());
    EXPECT_TRUE(sent.body.empty());
}

TEST_F(UpdateCheck, AFailedCheckKeepsThePreviousValuesSilently) {
    // Gives both values a state that differs from the initial one. The failing replies with a
    // version offer 3.0.0, so one accepted by mistake would be seen.
    service.setVersionManifest(manifest("2.0.0", "2.0.0"));
    checkOnce();
    ASSERT_EQ(updates->availableVersion(), "2.0.0");

    json withoutSha = manifest("3.0.0", "");
    // An empty min_version is valid, as the test above shows, so the missing sha256 is the only
    // thing wrong with this manifest.
    withoutSha["macos"]["download"].erase("sha256");
    json minVersionNotText = manifest("3.0.0", "");
    minVersionNotText["macos"]["min_version"] = 3;
    FakeReply notJson = FakeReply::html(200);
    // A web page with status 200 tests the parsing, not the status. The 201 below tests the
    // reverse: its manifest is good, yet only its status makes it fail.
    const std::vector<std::pair<const char*, FakeReply>> failures = {
        {"404", FakeReply::error(404, "not found")},
        {"500", FakeReply::error(500, "down")},
        {"201", FakeReply::json(201, manifest("3.0.0", ""))},
        {"not JSON", notJson},
        {"macos null", FakeReply::json(200, {{"macos", nullptr}})},
        {"macos absent", FakeReply::json(200, {{"linux", {{"version", "3.0.0"}}}})},
        {"download without sha256", FakeReply::json(200, withoutSha)},
        {"min_version not text", FakeReply::json(200, minVersionNotText)},
        {"an array", FakeReply::json(200, json::array())},
    };
    int changes = 0;
    // Connected after the first check, so the changes that check made are not counted.
    QObject::connect(updates.get(), &UpdateService::availableVersionChanged, [&changes] { ++changes; });
    QObject::connect(updates.get(), &UpdateService::isUnsupportedChanged, [&changes] { ++changes; });
    for (const auto& [name, reply] : failures) {
        SCOPED_TRACE(name);
        service.script("GET", kVersion, reply, 1);
        checkOnce();
        EXPECT_EQ(updates->availableVersion(), "2.0.0");
        EXPECT_TRUE(updates->isUnsupported());
    }
    EXPECT_EQ(changes, 0);
}

TEST_F(UpdateCheck, AServerAddressThatFormsNoAddressIsDroppedWithoutARequest) {
    service.setVersionManifest(manifest("2.0.0", ""));
    // The space makes the address invalid. checkFinished still has to be emitted for a check that
    // is dropped, or checkOnce() would fail at its time limit.
    setServer(service.baseUrl() + " x");
    checkOnce();
    EXPECT_TRUE(updates->availableVersion().isNull());
    EXPECT_TRUE(service.requests().empty());
    EXPECT_FALSE(updates->downloadURL().has_value());

    setServer(QStringLiteral("ftp://127.0.0.1"));
    EXPECT_FALSE(updates->downloadURL().has_value());

    // A trailing slash is kept: the path follows it as it is.
    setServer(service.baseUrl() + "/");
    checkOnce();
    EXPECT_EQ(updates->availableVersion(), "2.0.0");
    // Index 0 is the first request of the whole test, which shows again that the earlier check
    // sent none. The base's slash and the path's own slash make the double one.
    EXPECT_EQ(service.requests().at(0).target, "//api/v1/version");
    EXPECT_EQ(updates->downloadURL(), QUrl(service.baseUrl() + "//dl/macos"));
}

TEST_F(UpdateCheck, StartChecksAtOnceAndThenOnEveryTick) {
    service.setVersionManifest(manifest("1.3.0", ""));
    UpdateService::Options options;
    options.checkInterval = 20ms;
    options.timeout = 2s;
    UpdateService repeating(*config, options);
    // Started from a worker, as the start-up sequence does.
    std::thread([&repeating] { repeating.start(); }).join();
    // Three requests are the one made at the start and at least two ticks.
    EXPECT_TRUE(waitUntil(
        [&] { return service.count("GET", kVersion) >= 3 && repeating.availableVersion() == QLatin1String("1.3.0"); }));
}

TEST(UpdateService, RunningVersionIsTheBuildsVersion) {
    // Whatever the application object was told, the build's version is the one compared.
    QCoreApplication::setApplicationVersion(QStringLiteral("7.7.7"));
    EXPECT_EQ(UpdateService::appVersion(), PELLIX_PROJECT_VERSION);
    // The application version is shared by the whole process, so emptying it also keeps 7.7.7 from
    // later tests.
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(UpdateService::appVersion(), PELLIX_PROJECT_VERSION);
}

// The pairs show the reading rules. One small leading "v" is dropped; a "+" cuts off what follows,
// though a leading one is skipped; empty parts vanish, so "1..2" is 1.2.0; parts after the third
// are ignored. A part that is no whole number or is too large counts as 0: "1.2.3-beta" reads as
// 1.2.0, and "vv1.2.3" keeps one "v" and reads as 0.2.3.
TEST(UpdateService, ComparesMajorMinorAndPatchAsNumbers) {
    // Pairs that read as the same version: neither is newer than the other.
    const std::vector<std::pair<QString, QString>> equal = {
        {"1.2.3", "v1.2.3"},     {"1.2.3+45", "1.2.3"}, {"1.2", "1.2.0"},     {"1.2.3.4", "1.2.3"},
        {"1.2.3-beta", "1.2.0"}, {"V1.2.3", "0.2.3"},   {"1..2", "1.2.0"},    {"", "0.0.0"},
        {"+1.2.3", "1.2.3"},     {"1.+2.3", "1.0.0"},   {"1.x.3", "1.0.3"},   {"1.99999999999999999999.3", "1.0.3"},
        {"1. 2.3", "1.0.3"},     {"+", "0.0.0"},        {"vv1.2.3", "0.2.3"},
    };
    for (const auto& [a, b] : equal) {
        EXPECT_FALSE(UpdateService::isNewer(a, b)) << a.toStdString() << " vs " << b.toStdString();
        EXPECT_FALSE(UpdateService::isNewer(b, a)) << b.toStdString() << " vs " << a.toStdString();
    }
    // As text "1.10.0" would sort before "1.9.9"; as numbers 10 beats 9. In the last pair "-1" is
    // read as a negative number: read as 0 it would give 0.5.0, which is newer than 0.0.0.
    const std::vector<std::pair<QString, QString>> newer = {
        {"1.10.0", "1.9.9"}, {"2.0.0", "1.99.99"}, {"1.2.4", "1.2.3"}, {"0.0.1", "0.0.0"}, {"0.0.0", "-1.5.0"},
    };
    for (const auto& [a, b] : newer) {
        EXPECT_TRUE(UpdateService::isNewer(a, b)) << a.toStdString() << " vs " << b.toStdString();
        EXPECT_FALSE(UpdateService::isNewer(b, a)) << b.toStdString() << " vs " << a.toStdString();
    }
}

} // namespace
} // namespace pellix
