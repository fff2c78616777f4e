#pragma once

#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "discovery/SessionUpload.h"
#include "records/PushEvent.h"
#include "records/RemotePlan.h"
#include "records/RemoteProject.h"
#include "records/RemoteSession.h"
#include "records/RemoteSkill.h"
#include "records/TimePoint.h"
#include "sync/SyncItemType.h"

namespace pellix {

// A plan as it goes up; empty texts and an absent label are left out of the request.
struct PlanPush {
    QString name; // the file name with ".md"
    QString content;
    QString privacy;
    QString expires;
    std::optional<QString> projectLabel;
    std::optional<TimePoint> startedAt;
};

// A skill folder as it goes up; each file entry maps "path" and "content" (base64).
struct SkillPush {
    QString name;
    QString content;
    std::vector<std::map<QString, QString>> files;
    QString description;
    QString argumentHint;
    QString privacy;
    std::optional<QString> projectLabel;
};

// The service calls the sync engine makes. Every call blocks its worker thread. The list and update calls
// throw on any failure; the push calls never throw: they hand each event of the reply to `sink` in order,
// a failure arriving as a last "error" event, and return once the reply has ended.
class SyncClient {
public:
    using EventSink = std::function<void(const PushEvent&)>;

    virtual ~SyncClient() = default;

    virtual std::vector<RemoteSession> listSessions() = 0;
    virtual std::vector<RemotePlan> listPlans() = 0;
    virtual std::vector<RemoteSkill> listSkills() = 0;
    virtual std::vector<RemoteProject> listProjects() = 0;

    // Sends exactly the fields that are given; an empty text is sent as it is.
    virtual void updateItem(SyncItemType type, const QString& nanoid, const std::optional<QString>& title,
                            const std::optional<QString>& privacy, const std::optional<QString>& expiresAt) = 0;

    // The prepared file must stay in place until this returns.
    virtual void pushSession(const SessionUpload::Prepared& upload, const EventSink& sink) = 0;
    virtual void pushPlan(const PlanPush& plan, const EventSink& sink) = 0;
    virtual void pushSkill(const SkillPush& skill, const EventSink& sink) = 0;
};

} // namespace pellix
