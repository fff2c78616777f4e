#pragma once

#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "records/RemotePlan.h"
#include "records/RemoteProject.h"
#include "records/RemoteSession.h"
#include "records/RemoteSkill.h"

namespace pellix {

// The service wraps every list in a one-key object; a missing key or one bad element fails the whole reply.

struct SessionListResponse {
    std::vector<RemoteSession> sessions;
    static SessionListResponse fromJson(const nlohmann::json& json);
};

struct PlanListResponse {
    std::vector<RemotePlan> plans;
    static PlanListResponse fromJson(const nlohmann::json& json);
};

struct SkillListResponse {
    std::vector<RemoteSkill> skills;
    static SkillListResponse fromJson(const nlohmann::json& json);
};

struct ProjectListResponse {
    std::vector<RemoteProject> projects;
    static ProjectListResponse fromJson(const nlohmann::json& json);
};

} // namespace pellix
