#pragma once

#include "sync/SyncClient.h"

namespace pellix {

class APIClient;

// The engine's service calls on the application's client; it reads each push's events to the end of the stream.
class ApiSyncClient final : public SyncClient {
public:
    explicit ApiSyncClient(APIClient& api) : m_api(api) {}

    APIClient& api() const { return m_api; }

    std::vector<RemoteSession> listSessions() override;
    std::vector<RemotePlan> listPlans() override;
    std::vector<RemoteSkill> listSkills() override;
    std::vector<RemoteProject> listProjects() override;
    void updateItem(SyncItemType type, const QString& nanoid, const std::optional<QString>& title,
                    const std::optional<QString>& privacy, const std::optional<QString>& expiresAt) override;
    void pushSession(const SessionUpload::Prepared& upload, const EventSink& sink) override;
    void pushPlan(const PlanPush& plan, const EventSink& sink) override;
    void pushSkill(const SkillPush& skill, const EventSink& sink) override;

private:
    APIClient& m_api;
};

} // namespace pellix
