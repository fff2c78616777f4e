/*
 * Builds the sample sessions, plans, previews and projects that the screenshots show. Compact rows
 * are expanded into local records and, where a row has service data, into matching service
 * records; one more item of each kind exists on the service alone. Ages are stored as seconds and
 * subtracted from a single instant per list. The accessors keep their results in function-local
 * statics, and content() gathers them. Previews are found by item id, so the ids made by the
 * builders and the keys of the preview tables must stay equal.
 */
#include "screenshots/MockData.h"

#include <optional>

#include "records/LocalPlan.h"
#include "records/LocalSession.h"
#include "records/RemotePlan.h"
#include "records/RemoteSession.h"
#include "records/TimePoint.h"
#include "settings/SettingsDefaults.h"

namespace pellix::MockData {

namespace {

// Ages are counted in seconds because TimePoint is: day is 24 * 60 * 60 = 86400.
constexpr double minute = 60;
constexpr double hour = 60 * minute;
constexpr double day = 24 * hour;

// Local records name the project with a dot, while the service label below has a hyphen. For
// quillfen one string serves as both.
const QString pellixProject = QStringLiteral("corvane.pellix");
const QString pellixLabel = QStringLiteral("corvane-pellix");
const QString pellixNanoid = QStringLiteral("pRj_Xm9kQ2w1");
const QString quillfen = QStringLiteral("quillfen");
const QString quillfenNanoid = QStringLiteral("qWe_Rt7yU1i2");

// The text ends in whole seconds with a "Z", the same shape as the fixed times in projects(). The
// fraction is dropped, so a service time can lie up to a second before the instant it was made
// from, while local times keep theirs.
QString serviceTime(TimePoint time) {
    return time.toDateTime().toUTC().toString(Qt::ISODate);
}

// Expects a number from 0 to 9: the eleven zeros plus one digit fill the twelve-digit last group
// of a UUID, so 7 ends in 000000000007. A second digit would make the group too long.
QString sessionId(int number) {
    return QStringLiteral("a1b2c3d4-e5f6-7890-abcd-00000000000") + QString::number(number);
}

// Where a mock record lives on the service.
struct ServiceRow {
    QString nanoid;
    QString privacy;
    qint64 versions;
    // Both ages are seconds before the builder's `now`, so a larger value means an earlier time;
    // createdAgo must not be smaller than updatedAgo, or the record would be updated before it was
    // created.
    double createdAgo;
    double updatedAgo;
    bool inPellixProject; // else quillfen for sessions, none for plans
};

// One session before expansion. The number gives both the id and the mock path, so it must be
// unique within the list and must not be 8, which the service-only session uses.
struct SessionRowData {
    int number;
    QString title;
    QString project;
    QString branch;
    qint64 turns;
    qint64 fileSize;
    double modifiedAgo;
    // Empty for a session that exists only locally.
    std::optional<ServiceRow> service;
};

// One plan before expansion. The stem supplies the item id, the local name and the service name;
// the number appears only in the mock path.
struct PlanRowData {
    int number;
    QString stem;
    QString title;
    qint64 fileSize;
    double modifiedAgo;
    std::optional<ServiceRow> service;
};

// Takes `now` from the caller instead of reading the clock, so that service times and local times
// in one list are measured from the same instant. The project is chosen by `quillfenProject`.
RemoteSession remoteSession(const QString& id, const QString& title, const ServiceRow& row, TimePoint now,
                            bool quillfenProject) {
    RemoteSession remote;
    remote.nanoid = row.nanoid;
    remote.sessionID = id;
    remote.provider = kClaudeProvider;
    remote.title = title;
    // "implement WebSocket reactions" becomes "implement-websocket-reactions".
    remote.slug = title.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
    remote.privacy = row.privacy;
    remote.versions = row.versions;
    remote.url = defaultServerURL() + QStringLiteral("/s/") + row.nanoid;
    remote.createdAt = serviceTime(TimePoint(now.secondsSinceEpoch() - row.createdAgo));
    remote.updatedAt = serviceTime(TimePoint(now.secondsSinceEpoch() - row.updatedAgo));
    remote.projectNanoid = quillfenProject ? quillfenNanoid : pellixNanoid;
    remote.projectLabel = quillfenProject ? quillfen : pellixLabel;
    return remote;
}

QList<SessionItem> buildSessions() {
    // Read once for the whole list; a reading per row would let the ages drift apart.
    const TimePoint now = TimePoint::now();
    // The order matters: ScreenshotCapture expands the first session without a service record,
    // which is number 1, and sessionPreviews() has a text for it. The two ages decide how a pushed
    // row compares: number 2 changed 2 hours ago and was updated on the service 1 hour ago, so the
    // service is newer; number 7 changed 10 minutes ago against a day, so the local file is newer.
    const std::vector<SessionRowData> rows{
        {1, "add screenshot mode to macOS app", pellixProject, "feat/screenshots", 15, 89000, 30 * minute, {}},
        {2, "implement WebSocket reactions", pellixProject, "main", 47, 245000, 2 * hour,
         ServiceRow{"E-NnuNs0jw-4", "public", 3, day, hour, true}},
        {7, "deploy script zero-downtime restart", pellixProject, "main", 22, 134000, 10 * minute,
         ServiceRow{"Tp_8kWq3rX-1", "secret", 1, day, day, true}},
        {3, "catppuccin theme system for CSS", pellixProject, "main", 31, 167000, 26 * day, {}},
        {4, "fix OAuth token refresh logic", quillfen, "main", 8, 42000, day,
         ServiceRow{"Kp_3rTx8mQ-2", "secret", 1, 2 * day, 12 * hour, false}},
        {5, "landing page terminal simulator", pellixProject, "main", 52, 312000, 2 * day,
         ServiceRow{"sC_UXIr19eyp", "public", 2, 3 * day, day, true}},
        {6, "add rate limiting middleware", quillfen, "feat/ratelimit", 12, 68000, 29 * day, {}},
    };
    QList<SessionItem> sessions;
    for (const SessionRowData& row : rows) {
        SessionItem item;
        item.id = sessionId(row.number);
        LocalSession local;
        // Item and local record share one id, which is also the key sessionPreviews() uses.
        local.id = item.id;
        local.provider = kClaudeProvider;
        local.path = QStringLiteral("/mock/session%1.jsonl").arg(row.number);
        local.project = row.project;
        local.title = row.title;
        local.turnCount = row.turns;
        local.fileSize = row.fileSize;
        // An age of 30 * minute puts the change 1800 seconds before `now`.
        local.modified = TimePoint(now.secondsSinceEpoch() - row.modifiedAgo);
        local.gitBranch = row.branch;
        item.local = local;
        if (row.service) {
            // The service record gets the same id and title as the local one, so displayName()
            // reads the same whichever record it takes.
            item.remote = remoteSession(item.id, row.title, *row.service, now, row.project == quillfen);
        }
        sessions.append(item);
    }
    // With `local` left empty, name and provider can come only from the service record.
    SessionItem serviceOnly;
    serviceOnly.id = sessionId(8);
    serviceOnly.remote = remoteSession(serviceOnly.id, QStringLiteral("SQLite WAL checkpoint strategy"),
                                       ServiceRow{"Rm_9wK2xQs-5", "secret", 2, 7 * day, 5 * day, true}, now, false);
    sessions.append(serviceOnly);
    return sessions;
}

// Counterpart of remoteSession() for plans, with the same use of `now`; the address has /p/ where
// a session has /s/.
RemotePlan remotePlan(const QString& name, const QString& title, const ServiceRow& row, TimePoint now) {
    RemotePlan remote;
    remote.nanoid = row.nanoid;
    remote.name = name;
    remote.title = title;
    remote.privacy = row.privacy;
    remote.versions = row.versions;
    remote.url = defaultServerURL() + QStringLiteral("/p/") + row.nanoid;
    remote.createdAt = serviceTime(TimePoint(now.secondsSinceEpoch() - row.createdAgo));
    remote.updatedAt = serviceTime(TimePoint(now.secondsSinceEpoch() - row.updatedAgo));
    // A plan may belong to no project, as "daring-emerald-tiger" does; its project fields then
    // keep their defaults. A session is always given one of the two projects.
    if (row.inPellixProject) {
        remote.projectNanoid = pellixNanoid;
        remote.projectLabel = pellixLabel;
    }
    return remote;
}

std::vector<PlanItem> buildPlans() {
    const TimePoint now = TimePoint::now();
    // As with the sessions, the ages set the state: "brave-dancing-falcon" changed a day ago and
    // was updated on the service 12 hours ago, so the service is newer, while
    // "eager-flowing-phoenix" changed 30 minutes ago against 2 days.
    const std::vector<PlanRowData> rows{
        {1, "ancient-questing-ladybug", "Screenshot Mode Implementation Plan", 12000, 15 * minute, {}},
        {2, "brave-dancing-falcon", "WebSocket Rate Limiting Design", 8500, day,
         ServiceRow{"sC_UXIr19eyp", "public", 2, 2 * day, 12 * hour, true}},
        {5, "eager-flowing-phoenix", "ModSecurity WAF Exclusion Rules", 9800, 30 * minute,
         ServiceRow{"Vw_2nRq7kL-3", "secret", 1, 2 * day, 2 * day, true}},
        {3, "clever-swift-heron", "Ed25519 Auth Flow Refactor", 6200, 26 * day, {}},
        {4, "daring-emerald-tiger", "Homepage Interactive Terminal", 15000, 3 * day,
         ServiceRow{"Kp_3rTx8mQ-2", "secret", 1, 4 * day, 2 * day, false}},
        {6, "hasty-purple-elephant", "NDJSON Streaming Error Recovery", 4800, 29 * day, {}},
    };
    std::vector<PlanItem> plans;
    for (const PlanRowData& row : rows) {
        PlanItem item;
        // The id is the file name, such as "brave-dancing-falcon.md", and planPreviews() is keyed
        // by it, not by the stem.
        item.id = row.stem + QStringLiteral(".md");
        LocalPlan local;
        local.id = item.id;
        local.path = QStringLiteral("/mock/plan%1.md").arg(row.number);
        local.name = row.stem;
        local.title = row.title;
        local.project = pellixProject;
        local.fileSize = row.fileSize;
        local.modified = TimePoint(now.secondsSinceEpoch() - row.modifiedAgo);
        item.local = local;
        if (row.service) {
            // The service names these plans by their stem.
            item.remote = remotePlan(row.stem, row.title, *row.service, now);
        }
        plans.push_back(item);
    }
    PlanItem serviceOnly;
    serviceOnly.id = QStringLiteral("flying-gentle-unicorn.md");
    // The service name of this plan is the full id with its ".md", unlike the stems passed in the
    // loop.
    serviceOnly.remote = remotePlan(serviceOnly.id, QStringLiteral("OG Image Generation Pipeline"),
                                    ServiceRow{"Nq_4mXw7pT-6", "public", 1, 6 * day, 5 * day, true}, now);
    plans.push_back(serviceOnly);
    return plans;
}

// Takes finished time texts instead of ages, so project dates stay fixed while those of sessions
// and plans move with the day of the run.
RemoteProject project(const QString& nanoid, const QString& label, const QString& privacy, const QString& description,
                      qint64 sessions, qint64 plans, const QString& created, const QString& updated) {
    RemoteProject project;
    project.nanoid = nanoid;
    project.label = label;
    project.privacy = privacy;
    project.description = description;
    project.sessions = sessions;
    project.plans = plans;
    project.url = defaultServerURL() + QStringLiteral("/proj/") + nanoid;
    project.createdAt = created;
    project.updatedAt = updated;
    return project;
}

} // namespace

const QList<SessionItem>& sessions() {
    // Initialised on the first call only; later calls return the same list with the same ages, and
    // the reference stays valid until the process ends.
    static const QList<SessionItem> list = buildSessions();
    return list;
}

const std::vector<PlanItem>& plans() {
    static const std::vector<PlanItem> list = buildPlans();
    return list;
}

const std::map<QString, SessionPreviewText>& sessionPreviews() {
    // Keys go through sessionId() so that they match the ids from buildSessions(). Only sessions 1
    // and 2 have a text.
    static const std::map<QString, SessionPreviewText> table{
        {sessionId(1),
         {QStringLiteral("Add a command-line flag that renders the app's interface into PNG files from mock data, "
                         "so we can keep the README screenshots current."),
          QStringLiteral("I'll add a screenshot capture mode made of three new files: ScreenshotConfig parses the "
                         "arguments, MockData holds the sample sessions and plans, and ScreenshotCapture renders "
                         "each screen to PNG.")}},
        {sessionId(2),
         {QStringLiteral("Let visitors react to shared sessions with live emoji over WebSockets. Allow only three "
                         "emojis: thumbs up, fire and eyes."),
          QStringLiteral("I've added a reaction bar under each session page. It connects to the new "
                         "/ws/reactions endpoint and updates the counts live for every open viewer.")}},
    };
    return table;
}

const std::map<QString, QString>& planPreviews() {
    // Only two plans have a text; renaming a stem in buildPlans() means renaming its key here.
    static const std::map<QString, QString> table{
        {QStringLiteral("ancient-questing-ladybug.md"),
         QStringLiteral("# Screenshot Mode Implementation Plan\n\n"
                        "## Context\n"
                        "The README needs current screenshots of the popover in both themes.\n\n"
                        "## Overview\n"
                        "1. Parse --screenshots, --theme and --scale\n"
                        "2. Build mock sessions, plans and projects\n"
                        "3. Render each tab off-screen to PNG\n")},
        {QStringLiteral("brave-dancing-falcon.md"),
         QStringLiteral("# WebSocket Rate Limiting Design\n\n"
                        "## Context\n"
                        "Reaction sockets need limits so one client cannot flood a session.\n\n"
                        "## Approach\n"
                        "Token bucket per connection, 10 events per second.\n"
                        "Close with 1008 after three violations.\n")},
    };
    return table;
}

const std::vector<RemoteProject>& projects() {
    // The session and plan counts are plain literals, so editing the rows above does not change
    // them.
    static const std::vector<RemoteProject> list{
        project(pellixNanoid, pellixLabel, QStringLiteral("public"),
                QStringLiteral("Menu-bar app that publishes AI coding sessions and plans."), 4, 2,
                QStringLiteral("2026-02-20T08:00:00Z"), QStringLiteral("2026-03-01T12:00:00Z")),
        project(quillfenNanoid, quillfen, QStringLiteral("secret"), QString(), 2, 0,
                QStringLiteral("2026-02-15T10:00:00Z"), QStringLiteral("2026-02-28T14:00:00Z")),
    };
    return list;
}

ScreenshotContent content() {
    // The values must stand in the order ScreenshotContent takes them. The first call builds every
    // list not yet used.
    return ScreenshotContent{sessions(), plans(), sessionPreviews(), planPreviews(), projects()};
}

} // namespace pellix::MockData
