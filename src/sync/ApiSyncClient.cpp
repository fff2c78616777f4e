/*
 * Forwards the sync engine's service calls to the APIClient it refers to, adding no error
 * handling, so exceptions pass through. Lists come back as the client returns them, and an update
 * goes to the client call of its item type. A push yields an event stream, which is read here on
 * the calling thread, so the push call returns only after the last event has reached the sink.
 */
#include "sync/ApiSyncClient.h"

#include "api/APIClient.h"

namespace pellix {

namespace {

// An empty optional from next() ends the loop. Each event is handled before the next is asked for,
// so a slow sink delays the reading.
void drain(PushEventStream stream, const SyncClient::EventSink& sink) {
    while (std::optional<PushEvent> event = stream.next()) {
        sink(*event);
    }
}

} // namespace

std::vector<RemoteSession> ApiSyncClient::listSessions() {
    return m_api.listSessions();
}

std::vector<RemotePlan> ApiSyncClient::listPlans() {
    return m_api.listPlans();
}

std::vector<RemoteSkill> ApiSyncClient::listSkills() {
    return m_api.listSkills();
}

std::vector<RemoteProject> ApiSyncClient::listProjects() {
    return m_api.listProjects();
}

void ApiSyncClient::updateItem(SyncItemType type, const QString& nanoid, const std::optional<QString>& title,
                               const std::optional<QString>& privacy, const std::optional<QString>& expiresAt) {
    // A new item type needs its own case: one not listed would leave the switch and send nothing.
    switch (type) {
    case SyncItemType::session:
        m_api.updateSession(nanoid, title, privacy, expiresAt);
        return;
    case SyncItemType::plan:
        m_api.updatePlan(nanoid, title, privacy, expiresAt);
        return;
    case SyncItemType::skill:
        m_api.updateSkill(nanoid, title, privacy, expiresAt);
        return;
    }
}

void ApiSyncClient::pushSession(const SessionUpload::Prepared& upload, const EventSink& sink) {
    drain(m_api.pushSession(upload), sink);
}

void ApiSyncClient::pushPlan(const PlanPush& plan, const EventSink& sink) {
    drain(m_api.pushPlan(plan.name, plan.content, plan.privacy, plan.expires, plan.projectLabel, plan.startedAt), sink);
}

void ApiSyncClient::pushSkill(const SkillPush& skill, const EventSink& sink) {
    drain(m_api.pushSkill(skill.name, skill.content, skill.files, skill.description, skill.argumentHint, skill.privacy,
                          skill.projectLabel),
          sink);
}

} // namespace pellix
