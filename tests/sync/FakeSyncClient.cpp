/*
 * Answers list, update and push calls from memory while tests script the answers and steer the
 * timing from other threads. List and update calls go through enterList, which logs the call,
 * blocks on a matching hold and throws if that call is set to fail. Pushes first store what they
 * were given, then go through answer, which logs, waits for a release if pushes are held and feeds
 * the responder's events to the sink. One mutex guards the shared state, and one condition
 * variable announces the changes that waiting calls depend on.
 */
#include "sync/FakeSyncClient.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>

#include "api/APIError.h"
#include "support/Gzip.h"

namespace pellix::test {

// Parsing runs without exceptions: a first line that is not JSON gives a discarded value, fails
// is_object and yields an empty ID, as does a record without lines.
QByteArray FakeSyncClient::SessionPushRecord::metadataSessionID() const {
    if (lines.empty()) {
        return {};
    }
    const auto json = nlohmann::json::parse(lines.front().toStdString(), nullptr, false);
    return json.is_object() && json.contains("session_id")
               ? QByteArray::fromStdString(json["session_id"].get<std::string>())
               : QByteArray();
}

PushEvent FakeSyncClient::event(const QString& step, std::optional<QString> error) {
    PushEvent e;
    e.step = step;
    e.error = std::move(error);
    return e;
}

void FakeSyncClient::enterList(const QString& call) {
    std::unique_lock lock(m_mutex);
    m_calls.push_back(call);
    // Ordinals count from 1 for each call name, so a hold on {"listPlans", 2} lets the first
    // listPlans through and stops the second.
    const int ordinal = ++m_callCounts[call];
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_holds.count({call, ordinal}) == 0; });

    // Checked after the wait, so a test can hold a call, switch its failure on or off and then let
    // it go. The call stays in the log even when it throws.
    if (std::find(m_failing.begin(), m_failing.end(), call) != m_failing.end()) {
        throw APIError::serverError(500, QStringLiteral("boom"));
    }
}

std::vector<RemoteSession> FakeSyncClient::listSessions() {
    enterList(QStringLiteral("listSessions"));
    // enterList has given the mutex up again, so it is retaken here. Reading the list after any
    // hold means that sessions set while the call was held are the ones returned.
    std::lock_guard lock(m_mutex);
    return m_sessions;
}

std::vector<RemotePlan> FakeSyncClient::listPlans() {
    enterList(QStringLiteral("listPlans"));
    std::lock_guard lock(m_mutex);
    return m_plans;
}

std::vector<RemoteSkill> FakeSyncClient::listSkills() {
    enterList(QStringLiteral("listSkills"));
    std::lock_guard lock(m_mutex);
    return m_skills;
}

std::vector<RemoteProject> FakeSyncClient::listProjects() {
    enterList(QStringLiteral("listProjects"));
    std::lock_guard lock(m_mutex);
    return m_projects;
}

void FakeSyncClient::updateItem(SyncItemType type, const QString& nanoid, const std::optional<QString>& title,
                                const std::optional<QString>& privacy, const std::optional<QString>& expiresAt) {
    enterList(QStringLiteral("update"));
    std::lock_guard lock(m_mutex);
    // A failing update throws in enterList, so it shows in calls() but leaves no record here.
    m_updates.push_back({type, nanoid, title, privacy, expiresAt});
}

void FakeSyncClient::answer(const QString& call, const QString& itemName, const EventSink& sink) {
    Responder responder;
    int attempt = 0;
    {
        std::unique_lock lock(m_mutex);
        m_calls.push_back(call);
        // Attempts are counted by the full call string, item name included, so a retry of one item
        // does not raise the attempt number of another.
        attempt = ++m_attempts[call];
        m_mostInFlight = std::max(m_mostInFlight, ++m_inFlight);
        m_changed.notify_all();
        // With pushes held, each one that passes uses up one release. If three are waiting,
        // release(2) lets two go and the third stays; releases given before a push arrives are
        // kept for it.
        m_changed.wait(lock, [&] { return !m_holdPushes || m_releases > 0; });
        if (m_holdPushes) {
            --m_releases;
        }
        // Copied under the lock but run without it, so a responder may call this object's setters;
        // the mutex is not recursive and would deadlock otherwise.
        responder = m_responder;
    }
    const std::vector<PushEvent> events =
        responder ? responder(itemName, attempt) : std::vector<PushEvent>{event(PushEvent::doneStep)};
    for (const PushEvent& e : events) {
        sink(e);
    }
    std::lock_guard lock(m_mutex);
    // Counted down only after the last event has reached the sink, so held pushes and those still
    // answering both count as in flight.
    --m_inFlight;
    m_changed.notify_all();
}

void FakeSyncClient::pushSession(const SessionUpload::Prepared& upload, const EventSink& sink) {
    SessionPushRecord record{upload.url, upload.gzipBytes, QFileInfo::exists(upload.url), {}};
    QFile file(upload.url);
    // The file is read before answer can block, so the record keeps the content as it was on
    // arrival. A file that cannot be opened or unpacked gives no lines and an empty ID.
    const QByteArray content =
        file.open(QIODevice::ReadOnly) ? test::gunzip(file.readAll()).value_or(QByteArray()) : QByteArray();
    for (const QByteArray& line : content.split('\n')) {
        // Text ending in a newline splits into one empty piece too many: "a\nb\n" gives "a", "b"
        // and "", of which two are kept.
        if (!line.isEmpty()) {
            record.lines.push_back(line);
        }
    }
    const QString id = QString::fromUtf8(record.metadataSessionID());
    {
        std::lock_guard lock(m_mutex);
        m_sessionPushes.push_back(record);
    }
    answer(QStringLiteral("pushSession:") + id, id, sink);
}

void FakeSyncClient::pushPlan(const PlanPush& plan, const EventSink& sink) {
    {
        std::lock_guard lock(m_mutex);
        m_planPushes.push_back(plan);
    }
    answer(QStringLiteral("pushPlan:") + plan.name, plan.name, sink);
}

void FakeSyncClient::pushSkill(const SkillPush& skill, const EventSink& sink) {
    {
        std::lock_guard lock(m_mutex);
        m_skillPushes.push_back(skill);
    }
    answer(QStringLiteral("pushSkill:") + skill.name, skill.name, sink);
}

void FakeSyncClient::setSessions(std::vector<RemoteSession> sessions) {
    std::lock_guard lock(m_mutex);
    m_sessions = std::move(sessions);
}

void FakeSyncClient::setPlans(std::vector<RemotePlan> plans) {
    std::lock_guard lock(m_mutex);
    m_plans = std::move(plans);
}

void FakeSyncClient::setSkills(std::vector<RemoteSkill> skills) {
    std::lock_guard lock(m_mutex);
    m_skills = std::move(skills);
}

void FakeSyncClient::setProjects(std::vector<RemoteProject> projects) {
    std::lock_guard lock(m_mutex);
    m_projects = std::move(projects);
}

void FakeSyncClient::setFailing(const QString& call, bool failing) {
    std::lock_guard lock(m_mutex);
    // Removing the name first keeps it in the list at most once, however often a test sets it.
    std::erase(m_failing, call);
    if (failing) {
        m_failing.push_back(call);
    }
}

void FakeSyncClient::setResponder(Responder responder) {
    std::lock_guard lock(m_mutex);
    m_responder = std::move(responder);
}

void FakeSyncClient::setHoldPushes(bool hold) {
    std::lock_guard lock(m_mutex);
    m_holdPushes = hold;
    // Turning the hold off frees the waiting pushes without using up releases.
    m_changed.notify_all();
}

void FakeSyncClient::release(int count) {
    std::lock_guard lock(m_mutex);
    m_releases += count;
    m_changed.notify_all();
}

void FakeSyncClient::holdCall(const QString& call, int ordinal) {
    std::lock_guard lock(m_mutex);
    // No wake-up is needed, since a new hold cannot let a waiting call go. It has to be in place
    // before the call with that ordinal arrives.
    m_holds.insert({call, ordinal});
}

void FakeSyncClient::releaseCall(const QString& call, int ordinal) {
    std::lock_guard lock(m_mutex);
    m_holds.erase({call, ordinal});
    m_changed.notify_all();
}

int FakeSyncClient::heldCount(const QString& call) const {
    std::lock_guard lock(m_mutex);
    const auto arrived = m_callCounts.find(call);
    const int calls = arrived == m_callCounts.end() ? 0 : arrived->second;
    int held = 0;
    for (const auto& [name, ordinal] : m_holds) {
        // A hold counts once its call has arrived: with a hold on ordinal 2, the result is 0 after
        // one call and 1 after the second.
        held += name == call && ordinal <= calls ? 1 : 0;
    }
    return held;
}

std::vector<QString> FakeSyncClient::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void FakeSyncClient::clearLog() {
    std::lock_guard lock(m_mutex);
    m_calls.clear();
    // Attempt numbers start again at 1 after this, but m_callCounts stays, so ordinals for
    // holdCall go on counting across a clear. The in-flight figures and the scripted lists stay
    // too.
    m_attempts.clear();
    m_sessionPushes.clear();
    m_planPushes.clear();
    m_skillPushes.clear();
    m_updates.clear();
}

int FakeSyncClient::count(const QString& call) const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(std::count(m_calls.begin(), m_calls.end(), call));
}

int FakeSyncClient::countPrefix(const QString& prefix) const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(
        std::count_if(m_calls.begin(), m_calls.end(), [&](const QString& c) { return c.startsWith(prefix); }));
}

std::vector<FakeSyncClient::SessionPushRecord> FakeSyncClient::sessionPushes() const {
    std::lock_guard lock(m_mutex);
    return m_sessionPushes;
}

std::vector<PlanPush> FakeSyncClient::planPushes() const {
    std::lock_guard lock(m_mutex);
    return m_planPushes;
}

std::vector<SkillPush> FakeSyncClient::skillPushes() const {
    std::lock_guard lock(m_mutex);
    return m_skillPushes;
}

std::vector<FakeSyncClient::UpdateRecord> FakeSyncClient::updates() const {
    std::lock_guard lock(m_mutex);
    return m_updates;
}

int FakeSyncClient::inFlight() const {
    std::lock_guard lock(m_mutex);
    return m_inFlight;
}

int FakeSyncClient::mostInFlight() const {
    std::lock_guard lock(m_mutex);
    return m_mostInFlight;
}

} // namespace pellix::test
