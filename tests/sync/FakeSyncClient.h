#pragma once

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "sync/SyncClient.h"

namespace pellix::test {

// The service as the sync engine sees it, in memory: scripted lists, recorded calls, pushes answered by a
// responder and, when asked, held until the test lets them go.
class FakeSyncClient final : public SyncClient {
public:
    struct SessionPushRecord {
        QString uploadPath;
        qint64 gzipBytes = 0;
        bool fileExisted = false;
        // The upload file's lines, decompressed; the first is the metadata record.
        std::vector<QByteArray> lines;
        QByteArray metadataSessionID() const;
    };

    // What a push answers: its events, in order. By default every push answers "done".
    using Responder = std::function<std::vector<PushEvent>(const QString& itemName, int attempt)>;

    std::vector<RemoteSession> listSessions() override;
    std::vector<RemotePlan> listPlans() override;
    std::vector<RemoteSkill> listSkills() override;
    std::vector<RemoteProject> listProjects() override;
    void updateItem(SyncItemType type, const QString& nanoid, const std::optional<QString>& title,
                    const std::optional<QString>& privacy, const std::optional<QString>& expiresAt) override;
    void pushSession(const SessionUpload::Prepared& upload, const EventSink& sink) override;
    void pushPlan(const PlanPush& plan, const EventSink& sink) override;
    void pushSkill(const SkillPush& skill, const EventSink& sink) override;

    // ---- set-up (any thread) ----
    void setSessions(std::vector<RemoteSession> sessions);
    void setPlans(std::vector<RemotePlan> plans);
    void setSkills(std::vector<RemoteSkill> skills);
    void setProjects(std::vector<RemoteProject> projects);
    // The named list call ("sessions", "plans", "skills", "projects", "update") fails from now on.
    void setFailing(const QString& call, bool failing);
    void setResponder(Responder responder);
    // While held, pushes wait after they have been received until `release` lets them answer.
    void setHoldPushes(bool hold);
    void release(int count = 1);
    // Holds the `ordinal`-th call (counting from 1) of a list or update kind ("listSessions", ...) until
    // `releaseCall`.
    void holdCall(const QString& call, int ordinal);
    void releaseCall(const QString& call, int ordinal);
    // Calls of that kind waiting in a hold right now.
    int heldCount(const QString& call) const;

    // ---- inspection (any thread) ----
    // Every call in order: "listSessions", "listPlans", "listSkills", "listProjects", "update",
    // "pushSession:<session id>", "pushPlan:<name>", "pushSkill:<name>".
    std::vector<QString> calls() const;
    // Forgets the recorded calls, pushes and updates.
    void clearLog();
    int count(const QString& call) const;
    int countPrefix(const QString& prefix) const;
    std::vector<SessionPushRecord> sessionPushes() const;
    std::vector<PlanPush> planPushes() const;
    std::vector<SkillPush> skillPushes() const;
    struct UpdateRecord {
        SyncItemType type;
        QString nanoid;
        std::optional<QString> title;
        std::optional<QString> privacy;
        std::optional<QString> expiresAt;
    };
    std::vector<UpdateRecord> updates() const;
    int inFlight() const;
    int mostInFlight() const;

    static PushEvent event(const QString& step, std::optional<QString> error = std::nullopt);

private:
    void answer(const QString& call, const QString& itemName, const EventSink& sink);
    void enterList(const QString& call);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<RemoteSession> m_sessions;
    std::vector<RemotePlan> m_plans;
    std::vector<RemoteSkill> m_skills;
    std::vector<RemoteProject> m_projects;
    std::vector<QString> m_failing;
    std::map<QString, int> m_callCounts;
    std::set<std::pair<QString, int>> m_holds;
    Responder m_responder;
    std::map<QString, int> m_attempts;
    bool m_holdPushes = false;
    int m_releases = 0;
    int m_inFlight = 0;
    int m_mostInFlight = 0;
    std::vector<QString> m_calls;
    std::vector<SessionPushRecord> m_sessionPushes;
    std::vector<PlanPush> m_planPushes;
    std::vector<SkillPush> m_skillPushes;
    std::vector<UpdateRecord> m_updates;
};

} // namespace pellix::test
