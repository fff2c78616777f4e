#include <QSignalSpy>
#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "discovery/SessionDiscovery.h"
#include "settings/ConfigService.h"
#include "support/EventLoop.h"
#include "support/gui/AppStateFixture.h"
#include "sync/SyncService.h"
#include "theme/Palette.h"
#include "views/kit/ToggleSwitch.h"
#include "views/settings/NotificationsSettingsSection.h"
#include "views/settings/ProvidersSettingsSection.h"
#include "views/settings/SettingsText.h"
#include "views/settings/SettingsToggleRow.h"

namespace pellix {
namespace {

using test::AppStateFixture;
using test::tap;
using test::textColor;

const Catppuccin::Palette& theme() {
    return Catppuccin::frappe();
}

TEST(NotificationsSettingsSection, SwitchesWriteTheirOwnPreferenceOnly) {
    struct Case {
        const char* row;
        bool success; // the flags after the flip
        bool error;
    };
    const Case cases[] = {
        {"success", false, true},
        {"error", false, false},
        {"success", true, false},
        {"error", true, true},
    };
    AppStateFixture fixture;
    SyncService& sync = fixture.state().sync();
    NotificationsSettingsSection section(sync, theme());
    QSettings& store = *fixture.options().sync.preferences;
    // A first start: nothing stored, both on.
    EXPECT_TRUE(section.successRow()->toggle()->isChecked());
    EXPECT_TRUE(section.errorRow()->toggle()->isChecked());
    EXPECT_EQ(textColor(section.successRow()->label()), theme().text);

    for (const Case& c : cases) {
        SettingsToggleRow* row = QByteArray(c.row) == "success" ? section.successRow() : section.errorRow();
        tap(row->toggle());
        EXPECT_EQ(sync.notifyOnSuccess(), c.success) << c.row;
        EXPECT_EQ(sync.notifyOnError(), c.error) << c.row;
        store.sync();
        EXPECT_EQ(store.value(SyncService::notifyOnSuccessKey).toBool(), c.success);
        EXPECT_EQ(store.value(SyncService::notifyOnErrorKey).toBool(), c.error);
        EXPECT_EQ(section.successRow()->toggle()->isChecked(), c.success);
        EXPECT_EQ(section.errorRow()->toggle()->isChecked(), c.error);
        EXPECT_EQ(textColor(section.successRow()->label()), c.success ? theme().text : theme().textMuted);
        EXPECT_EQ(textColor(section.errorRow()->label()), c.error ? theme().text : theme().textMuted);
    }
}

TEST(NotificationsSettingsSection, FollowsTheEngineWhenChangedElsewhere) {
    AppStateFixture fixture;
    NotificationsSettingsSection section(fixture.state().sync(), theme());
    fixture.state().sync().setNotifyOnError(false);
    EXPECT_FALSE(section.errorRow()->toggle()->isChecked());
    EXPECT_TRUE(section.successRow()->toggle()->isChecked());
}

TEST(ProvidersSettingsSection, FlipsWriteTheProvidersTableAndRescan) {
    struct Case {
        const char* provider;
        bool claude; // the flags after the flip
        bool copilot;
    };
    const Case cases[] = {
        {"claude", false, true},
        {"copilot", false, false},
        {"claude", true, false},
        {"copilot", true, true},
    };
    AppStateFixture fixture;
    AppState& state = fixture.state();
    ProvidersSettingsSection section(state, theme());
    EXPECT_TRUE(section.claudeRow()->toggle()->isChecked());
    EXPECT_TRUE(section.copilotRow()->toggle()->isChecked());
    QSignalSpy scans(&state.sessionDiscovery(), &SessionDiscovery::scanFinished);

    int expectedScans = 0;
    for (const Case& c : cases) {
        const bool claude = QByteArray(c.provider) == "claude";
        tap(claude ? section.claudeRow()->toggle() : section.copilotRow()->toggle());
        ++expectedScans;
        EXPECT_EQ(state.config().providerClaude(), c.claude) << c.provider;
        EXPECT_EQ(state.config().providerCopilot(), c.copilot) << c.provider;
        EXPECT_EQ(section.claudeRow()->toggle()->isChecked(), c.claude);
        EXPECT_EQ(section.copilotRow()->toggle()->isChecked(), c.copilot);
        EXPECT_EQ(textColor(section.claudeRow()->label()), c.claude ? theme().text : theme().textMuted);
        EXPECT_FALSE(section.errorText()->error());
        const auto onDisk = test::readBack();
        EXPECT_EQ(onDisk->providerClaude(), c.claude);
        EXPECT_EQ(onDisk->providerCopilot(), c.copilot);
        EXPECT_TRUE(test::spinUntil([&] { return scans.count() >= expectedScans; })) << c.provider;
    }
}

TEST(ProvidersSettingsSection, FailedWriteShowsUnderTheSwitchesAndKeepsTheFlip) {
    AppStateFixture fixture;
    AppState& state = fixture.state();
    ProvidersSettingsSection section(state, theme());
    QSignalSpy scans(&state.sessionDiscovery(), &SessionDiscovery::scanFinished);
    test::breakSettingsFile(fixture.home());
    const QByteArray before = [&] {
        QFile file(ConfigService::configPath());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();

    tap(section.claudeRow()->toggle());
    ASSERT_TRUE(section.errorText()->error());
    EXPECT_FALSE(section.errorText()->error()->isEmpty());
    EXPECT_EQ(test::textColor(section.errorText()), theme().red);
    EXPECT_FALSE(state.config().providerClaude());
    EXPECT_FALSE(section.claudeRow()->toggle()->isChecked());
    EXPECT_TRUE(test::spinUntil([&] { return scans.count() >= 1; })); // the rescan follows the flag in memory
    QFile file(ConfigService::configPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);

    // The next flip clears the text before it tries; with a sound file it stays cleared.
    fixture.writeSettings();
    tap(section.claudeRow()->toggle());
    EXPECT_FALSE(section.errorText()->error());
    EXPECT_TRUE(test::readBack()->providerClaude());
}

} // namespace
} // namespace pellix
