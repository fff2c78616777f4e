/*
 * Follows the export section from its first status check through request, polling, download and
 * deletion, against a fake service that holds at most one export record. The harness signs in and
 * places the record, show() starts the check, and settled() waits until the section has a face to
 * look at. Scripted replies are used up in order before the service answers from its own record,
 * so they must be in place before the tap or poll they are meant for. Most outcomes are read from
 * the face, the error and the number of requests the service has counted. The last two tests call
 * the static formatting functions and need no harness.
 */
#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "SettingsTestSupport.h"
#include "api/APIError.h"
#include "views/kit/ActionButton.h"
#include "views/kit/UrlOpener.h"
#include "views/settings/ExportSettingsSection.h"
#include "views/settings/SettingsText.h"

namespace pellix {
namespace {

using test::AppStateFixture;
using test::FakeReply;
using test::spinUntil;
using test::tap;
using Face = ExportSettingsSection::Face;

// Requesting, checking and deleting an export share this path and differ in the HTTP method, so
// counts and scripts name both.
const std::string exportPath = "/api/v1/account/export";

// Builds a complete record and lets a test replace or add single fields. The default nullptr
// becomes a JSON null, which is no object, so the record stays as it is. With {"error", "disk
// full"} a field is added, with {"token", ".."} the present one is replaced. The expiry lies far
// ahead so that a ready export does not count as expired.
nlohmann::json exportRecord(const std::string& status, const nlohmann::json& overrides = nullptr) {
    nlohmann::json record = {{"token", "exp-1"},
                             {"status", status},
                             {"format", "zip"},
                             {"requested_at", "2025-01-01T10:00:00Z"},
                             {"expires_at", "2099-01-08T10:00:00Z"}};
    if (overrides.is_object()) {
        record.update(overrides);
    }
    return record;
}

// A signed-in fixture whose service holds `record` as its export before the section is shown.
struct ExportHarness : test::SignedInSection<ExportSettingsSection> {
    explicit ExportHarness(std::optional<nlohmann::json> record = std::nullopt) {
        fixture.service().setExport(std::move(record));
    }
    ExportSettingsSection* show() {
        // The section exists only after the base class's show(), so the short poll interval is set
        // right after it. Ten milliseconds let the tests see several polls without long waits.
        SignedInSection::show()->setPollInterval(std::chrono::milliseconds(10));
        return section();
    }
    // Counts the checks at the first showing as well as the polls, since both are GET requests on
    // the same path.
    size_t checks() { return fixture.service().count("GET", exportPath); }
    // Waits for the end of both the status check and a running request. It gives false when the
    // time runs out, so callers wrap it in ASSERT_TRUE.
    bool settled() {
        return spinUntil([&] { return section()->face() != Face::checking && !section()->isRequesting(); });
    }
};

TEST(ExportSettingsSection, AppearanceShowsWhatTheServiceHolds) {
    struct Case {
        std::optional<nlohmann::json> record;
        Face face;
        QString line; // of the status line; empty where the face has none
    };
    // The status is matched with its case: "Ready" ends in the unknown face with the text as
    // received, while "ready" is the finished export. A failure without a reason gets the text
    // "unknown error".
    const Case cases[] = {
        {std::nullopt, Face::idle, {}},
        {exportRecord("failed"), Face::failed, QStringLiteral("Export failed: unknown error")},
        {exportRecord("failed", {{"error", "disk full"}}), Face::failed, QStringLiteral("Export failed: disk full")},
        {exportRecord("Ready"), Face::unknown, QStringLiteral("Unknown status: Ready")},
        {exportRecord("ready"), Face::ready, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record ? c.record->dump() : "no export");
        ExportHarness h(c.record);
        ExportSettingsSection* section = h.show();
        // Read before the event loop runs, so showing the section has to put it into the checking
        // face at once.
        EXPECT_EQ(section->face(), Face::checking);
        EXPECT_EQ(section->statusLine()->text(), QStringLiteral("Checking export status..."));
        ASSERT_TRUE(h.settled());
        EXPECT_EQ(section->face(), c.face);
        EXPECT_FALSE(section->isPolling());
        if (!c.line.isEmpty()) {
            EXPECT_EQ(section->statusLine()->text(), c.line);
        }
        // The button accessors give null when the current face does not have the button. Comparing
        // with null for all three shows that no button of another face is left over.
        EXPECT_EQ(section->exportButton() != nullptr, c.face == Face::idle);
        EXPECT_EQ(section->retryButton() != nullptr, c.face == Face::failed);
        EXPECT_EQ(section->downloadButton() != nullptr, c.face == Face::ready);
    }
}

TEST(ExportSettingsSection, RequestIsFollowedUntilTheArchiveIsReady) {
    ExportHarness h;
    ExportSettingsSection* section = h.show();
    ASSERT_TRUE(h.settled());
    ASSERT_EQ(section->face(), Face::idle);

    // The slow answer holds the request open for a while, so the section cannot reach the building
    // face before the second call is made.
    h.fixture.service().script("POST", exportPath, FakeReply::slow(std::chrono::milliseconds(100)));
    // The 2 makes this reply serve two checks. The ready reply scripted next is then the third,
    // which fixes the number of polls.
    h.fixture.service().script("GET", exportPath, FakeReply::json(200, exportRecord("building")), 2);
    h.fixture.service().script(
        "GET", exportPath,
        FakeReply::json(200, exportRecord("ready", {{"file_size", 1572864}, {"session_count", 1}, {"plan_count", 0}})));
    tap(section->exportButton());
    EXPECT_EQ(section->face(), Face::checking);
    // "Export Data" has gone, so a second request cannot start from it; a direct call is refused too.
    section->requestExport();
    ASSERT_TRUE(spinUntil([&] { return section->face() == Face::building; }));
    EXPECT_EQ(section->statusLine()->text(), QStringLiteral("Building export..."));
    EXPECT_TRUE(section->isPolling());
    ASSERT_TRUE(spinUntil([&] { return section->face() == Face::ready; }));
    EXPECT_FALSE(section->isPolling());
    // The count covers the tap and the direct call together, so one POST means that the second was
    // dropped and not queued.
    EXPECT_EQ(h.fixture.service().count("POST", exportPath), 1u);
    EXPECT_EQ(h.fixture.service().requests("POST", exportPath)[0].json()["format"], "zip");
    const size_t checks = h.checks();
    EXPECT_EQ(checks, 1u + 3u); // the appearance, two while building, the ready one

    // 1572864 bytes divided by 1048576 is 1.5. The next two lines cover the singular for one and
    // the plural for zero.
    EXPECT_EQ(section->sizeLine()->text(), QStringLiteral("1.5 MB"));
    EXPECT_EQ(section->sessionsLine()->text(), QStringLiteral("1 session"));
    EXPECT_EQ(section->plansLine()->text(), QStringLiteral("0 plans"));
    EXPECT_TRUE(section->expiryLine()->text().startsWith(QStringLiteral("Expires in ")));
    EXPECT_FALSE(section->error().has_value());

    // Sixty milliseconds are six poll intervals, so a poll timer still running would raise the
    // count.
    test::spinFor(std::chrono::milliseconds(60));
    EXPECT_EQ(h.checks(), checks);
}

TEST(ExportSettingsSection, PollEndsOnAFailedCheckOrWhenNoExportIsLeft) {
    struct Case {
        FakeReply reply;
        Face face;
        std::optional<QString> error;
    };
    // A failed check ends the polling but keeps the building face and shows the error, as the
    // export may still be under way. A 404 is an answer and not a failure: there is no export, so
    // the section goes back to idle without an error.
    const Case cases[] = {
        {FakeReply::error(502, "bad gateway"), Face::building,
         APIError::serverError(502, QStringLiteral("bad gateway")).description()},
        {FakeReply::error(404, "no export"), Face::idle, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.status);
        // "pending" is shown with the same face as "building" and is polled in the same way.
        ExportHarness h(exportRecord("pending"));
        ExportSettingsSection* section = h.show();
        ASSERT_TRUE(h.settled());
        ASSERT_EQ(section->face(), Face::building);
        ASSERT_TRUE(section->isPolling());
        // Scripted only now, after the first check has settled, so that the reply goes to a poll
        // and not to the check at the first showing.
        h.fixture.service().script("GET", exportPath, c.reply);
        ASSERT_TRUE(spinUntil([&] { return !section->isPolling(); }));
        EXPECT_EQ(section->face(), c.face);
        EXPECT_EQ(section->error(), c.error);
        const size_t checks = h.checks();
        test::spinFor(std::chrono::milliseconds(60));
        EXPECT_EQ(h.checks(), checks);
    }
}

TEST(ExportSettingsSection, FailedAppearanceCheckIsShown) {
    ExportHarness h(exportRecord("ready"));
    // The scripted failure comes before the ready record held by the service. The idle face
    // therefore shows that the section falls back when it could not learn the status.
    h.fixture.service().script("GET", exportPath, FakeReply::error(500, "oops"));
    ExportSettingsSection* section = h.show();
    ASSERT_TRUE(h.settled());
    EXPECT_EQ(section->face(), Face::idle);
    EXPECT_EQ(section->error(), APIError::serverError(500, QStringLiteral("oops")).description());
    EXPECT_TRUE(test::shown(section->errorText()));
}

TEST(ExportSettingsSection, HiddenSectionStopsPollingAndChecksAgainWhenShown) {
    ExportHarness h(exportRecord("building"));
    ExportSettingsSection* section = h.show();
    ASSERT_TRUE(h.settled());
    ASSERT_TRUE(section->isPolling());
    h.host->window->hide();
    // Hiding must stop the poll within the call, with no turn of the event loop in between. The
    // unchanged count below then confirms that no check starts later.
    EXPECT_FALSE(section->isPolling());
    const size_t checks = h.checks();
    test::spinFor(std::chrono::milliseconds(60));
    EXPECT_EQ(h.checks(), checks);

    // The record changes while the section is hidden, so the ready face can only come from a new
    // check made when the window is shown again.
    h.fixture.service().setExport(exportRecord("ready"));
    h.host->window->show();
    ASSERT_TRUE(spinUntil([&] { return section->face() == Face::ready; }));
}

TEST(ExportSettingsSection, RetryTakesOneTapWhileItsRequestRuns) {
    ExportHarness h(exportRecord("failed"));
    ExportSettingsSection* section = h.show();
    ASSERT_TRUE(h.settled());
    // Only the first POST is refused. The later retry is answered by the service itself, which
    // accepts it.
    h.fixture.service().script("POST", exportPath, FakeReply::error(429, "slow down"));
    tap(section->retryButton());
    EXPECT_TRUE(section->isRequesting());
    // The failure stays on screen during the request, with a Retry that takes no second tap.
    EXPECT_EQ(section->face(), Face::failed);
    tap(section->retryButton());
    section->requestExport();
    ASSERT_TRUE(spinUntil([&] { return !section->isRequesting(); }));
    // Two taps and a direct call came while the first request ran, or started it, and one POST
    // reached the service.
    EXPECT_EQ(h.fixture.service().count("POST", exportPath), 1u);
    ASSERT_TRUE(section->error().has_value());
    // A refused request leaves the old failed export as it was, so Retry stays available and there
    // is nothing to poll.
    EXPECT_EQ(section->face(), Face::failed);
    EXPECT_FALSE(section->isPolling());

    // The next attempt clears the error and starts following the new export.
    tap(section->retryButton());
    EXPECT_FALSE(section->error().has_value());
    ASSERT_TRUE(spinUntil([&] { return section->face() == Face::building; }));
    EXPECT_EQ(h.fixture.service().count("POST", exportPath), 2u);
}

TEST(ExportSettingsSection, DownloadOpensTheEncodedAddressUnderTheDownloadPath) {
    struct Case {
        std::string token;
        std::optional<std::string> path;
    };
    // The token must stay a single path segment, so "/", "?", "=" and "#" are percent-encoded, as
    // the second case shows. Encoding leaves dots alone, and ".." as a whole segment would still
    // mean the parent path, so that token opens nothing. An empty token names no export and opens
    // nothing either.
    const Case cases[] = {
        {"exp-1", "/api/v1/account/export/download/exp-1"},
        {"../../me?x=1#y", "/api/v1/account/export/download/..%2F..%2Fme%3Fx%3D1%23y"},
        {"..", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        ExportHarness h(exportRecord("ready", {{"token", c.token}}));
        ExportSettingsSection* section = h.show();
        ASSERT_TRUE(h.settled());
        ASSERT_EQ(section->face(), Face::ready);
        UrlOpener::Recorder recorder;
        tap(section->downloadButton());
        // The ready face has its download button even for a token that is refused, so the refusal
        // shows only in the empty recorder.
        ASSERT_EQ(recorder.opened().size(), c.path ? 1u : 0u);
        if (c.path) {
            // toEncoded() keeps the escapes visible. A decoded text could make "%2F" look like a
            // plain slash and hide a missing escape.
            EXPECT_EQ(recorder.opened()[0].toEncoded().toStdString(), h.fixture.service().baseURL() + *c.path);
        }
    }
}

TEST(ExportSettingsSection, DeleteAsksFirstAndTakesOneConfirmation) {
    ExportHarness h(exportRecord("ready"));
    ExportSettingsSection* section = h.show();
    ASSERT_TRUE(h.settled());
    tap(section->deleteButton());
    ASSERT_NE(section->confirmDeleteButton(), nullptr);
    EXPECT_EQ(section->confirmDeleteButton()->color(), Catppuccin::frappe().red);

    // The scripted error serves the first DELETE only. The second confirmation further down
    // reaches the service and removes the record.
    h.fixture.service().script("DELETE", exportPath, FakeReply::error(500, "locked"));
    tap(section->confirmDeleteButton());
    tap(section->confirmDeleteButton());
    // The second tap and this direct call both come while the first deletion is running, and
    // neither may send a request of its own.
    section->deleteExport();
    ASSERT_TRUE(spinUntil([&] { return !section->isDeleting(); }));
    EXPECT_EQ(h.fixture.service().count("DELETE", exportPath), 1u);
    EXPECT_EQ(section->error(), APIError::serverError(500, QStringLiteral("locked")).description());
    // A failed deletion leaves the question open, so the user can confirm again or cancel.
    ASSERT_NE(section->confirmDeleteButton(), nullptr);
    ASSERT_NE(section->cancelDeleteButton(), nullptr);

    // Cancel brings "Delete" back and leaves the error line.
    tap(section->cancelDeleteButton());
    ASSERT_NE(section->deleteButton(), nullptr);
    EXPECT_TRUE(section->error().has_value());

    tap(section->deleteButton());
    tap(section->confirmDeleteButton());
    ASSERT_TRUE(spinUntil([&] { return section->face() == Face::idle; }));
    // The idle face alone would not prove the deletion, so the record of the service is checked
    // too.
    EXPECT_FALSE(h.fixture.service().exportRecord().has_value());
    EXPECT_FALSE(section->error().has_value());
    EXPECT_FALSE(section->isDeleteConfirmShown());
}

// A line is left out when its field is missing or cannot be read: there is no file size here, and
// the expiry has a space where an internet time has its "T". A count of zero is a value and keeps
// its line.
TEST(ExportSettingsSection, ReadyViewLeavesOutWhatTheRecordLacks) {
    ExportHarness h(
        exportRecord("ready", {{"session_count", 1}, {"plan_count", 0}, {"expires_at", "2025-01-08 10:00:00"}}));
    ExportSettingsSection* section = h.show();
    ASSERT_TRUE(h.settled());
    EXPECT_EQ(section->sizeLine(), nullptr);
    EXPECT_EQ(section->sessionsLine()->text(), QStringLiteral("1 session"));
    EXPECT_EQ(section->plansLine()->text(), QStringLiteral("0 plans"));
    EXPECT_EQ(section->expiryLine(), nullptr);
}

TEST(ExportSettingsSection, FormatsSizesAndDurations) {
    // Below 1024 the bytes are shown as they are, kilobytes are rounded to whole numbers and
    // megabytes have one decimal. The unit is picked before rounding: 1048575 is still in the
    // kilobyte range and rounds up to "1024 KB", and one byte more gives "1.0 MB". Megabytes are
    // the largest unit, so 1073741824 becomes "1024.0 MB".
    const std::pair<qint64, QString> sizes[] = {
        {-5, QStringLiteral("-5 B")},         {0, QStringLiteral("0 B")},
        {1023, QStringLiteral("1023 B")},     {1024, QStringLiteral("1 KB")},
        {1048575, QStringLiteral("1024 KB")}, {1048576, QStringLiteral("1.0 MB")},
        {1572864, QStringLiteral("1.5 MB")},  {1073741824, QStringLiteral("1024.0 MB")},
    };
    for (const auto& [bytes, text] : sizes) {
        EXPECT_EQ(ExportSettingsSection::formatBytes(bytes), text) << bytes;
    }
    // Minutes are cut off and not rounded, so 3599.9 seconds are "59m". Hours are not carried into
    // days: 2 days, 3 hours, 5 minutes and 30 seconds are 183930 seconds, which gives 51 hours, 5
    // minutes and a dropped rest of 30 seconds.
    const std::pair<double, QString> durations[] = {
        {30, QStringLiteral("0m")},        {3599.9, QStringLiteral("59m")},
        {3630, QStringLiteral("1h 0m")},   {2 * 86400 + 3 * 3600 + 5 * 60 + 30, QStringLiteral("51h 5m")},
        {90061, QStringLiteral("25h 1m")},
    };
    for (const auto& [seconds, text] : durations) {
        EXPECT_EQ(ExportSettingsSection::formatDuration(seconds), text) << seconds;
    }
    // Far beyond any real expiry the count is held at a limit rather than overflowing.
    EXPECT_TRUE(ExportSettingsSection::formatDuration(1e300).endsWith(QLatin1Char('m')));
}

TEST(ExportSettingsSection, ExpiryLineReadsInternetTimesOnly) {
    // This moment is 2023-11-14T22:13:20Z, passed in so that the results do not depend on the
    // clock. 00:13:20+01:00 on the next day is 23:13:20Z, one hour ahead. 22:13:20+01:00 is
    // 21:13:20Z and has passed. An expiry equal to now already counts as expired.
    const TimePoint now(1700000000.0);
    const std::pair<QString, std::optional<QString>> cases[] = {
        {QStringLiteral("2023-11-14T22:13:50Z"), QStringLiteral("Expires in 0m")},
        {QStringLiteral("2023-11-14T23:13:20.250+00:00"), QStringLiteral("Expires in 1h 0m")},
        {QStringLiteral("2023-11-15T00:13:20+01:00"), QStringLiteral("Expires in 1h 0m")},
        {QStringLiteral("2023-11-14T22:13:20+01:00"), QStringLiteral("Expired")},
        {QStringLiteral("2023-11-14T22:13:20Z"), QStringLiteral("Expired")},
        {QStringLiteral("2023-11-14 23:13:20"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& [expiresAt, text] : cases) {
        // The result is optional: no value means that the time could not be read and there is no
        // line to show, which is different from the text "Expired".
        EXPECT_EQ(ExportSettingsSection::expiryText(expiresAt, now), text) << expiresAt.toStdString();
    }
}

} // namespace
} // namespace pellix
