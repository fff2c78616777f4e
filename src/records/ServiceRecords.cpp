/*
 * Builds the service's records from parsed JSON. Each fromJson() makes sure it was handed an
 * object, then reads the members it knows through json_fields and ignores others. A DecodeError
 * passes straight through, so a caller gets a whole record or none. Whether a member is read by a
 * required or an optional reader decides if its absence fails the reply. The list responses unwrap
 * one array and have its elements decoded by the record's own fromJson().
 */
#include "records/ServiceRecords.h"

#include <nlohmann/json.hpp>

#include "records/JsonFields.h"

namespace pellix {

using namespace json_fields;

Account Account::fromJson(const nlohmann::json& json) {
    const auto& o = object(json, "account");
    // Values go in by position, so their order must match the fields of Account; swapping the two
    // optional texts would still compile. Braces evaluate left to right, so the first bad member
    // is the one reported.
    return {requiredText(o, "fingerprint"), optionalText(o, "username"), optionalText(o, "profile_url")};
}

StorageCategory StorageCategory::fromJson(const nlohmann::json& json) {
    const auto& o = object(json, "storage category");
    return {requiredText(o, "name"), requiredInt(o, "bytes"), requiredText(o, "human"), requiredInt(o, "percent")};
}

StorageUsage StorageUsage::fromJson(const nlohmann::json& json) {
    const auto& o = object(json, "storage usage");
    // Without "categories" the last value is none, while an empty array gives an empty vector.
    return {requiredInt(o, "used_bytes"), requiredText(o, "used"), requiredInt(o, "limit_bytes"),
            requiredText(o, "limit"), optionalArray<StorageCategory>(o, "categories")};
}

ExportStatus ExportStatus::fromJson(const nlohmann::json& json) {
    const auto& o = object(json, "export status");
    ExportStatus s;
    s.token = requiredText(o, "token");
    // Taken as it comes: a text other than the four known states does not fail the decoding.
    s.status = requiredText(o, "status");
    s.format = requiredText(o, "format");
    // Size and counts stay none when absent or null, which keeps "not told" apart from 0.
    s.fileSize = optionalInt(o, "file_size");
    s.sessionCount = optionalInt(o, "session_count");
    s.planCount = optionalInt(o, "plan_count");
    s.requestedAt = requiredText(o, "requested_at");
    s.completedAt = optionalText(o, "completed_at");
    s.expiresAt = requiredText(o, "expires_at");
    s.downloadURL = optionalText(o, "download_url");
    s.error = optionalText(o, "error");
    return s;
}

RemoteSession RemoteSession::fromJson(const nlohmann::json& json) {
    const auto& o = object(json, "session");
    RemoteSession s;
    s.nanoid = requiredText(o, "nanoid");
    s.sessionID = requiredText(o, "session_id");
    s.provider = requiredText(o, "provider");
    s.slug = requiredText(o, "slug");
    s.title = requiredText(o, "title");
    s.privacy = requiredText(o, "privacy");
    s.expiresAt = optionalText(o, "expires_at");
    s.versions = requiredInt(o, "versions");
    s.url = requiredText(o, "url");
    s.createdAt = requiredText(o, "created_at");
    // Only checked to be text. A malformed time passes here and shows up when
    // parseRemoteTimestamp() gives none.
    s.updatedAt = requiredText(o, "updated_at");
    s.projectNanoid = optionalText(o, "project_nanoid");
    s.projectLabel = optionalText(o, "project_label");
    return s;
}

RemotePlan RemotePlan::fromJson(const nlohmann::json& json) {
    const auto& o = object(json, "plan");
    RemotePlan p;
    p.nanoid = requiredText(o, "nanoid");
    p.name = requiredText(o, "name");
    p.title = requiredText(o, "title");
    p.privacy = requiredText(o, "privacy");
    p.expiresAt = optionalText(o, "expires_at");
    p.versions = requiredInt(o, "versions");
    p.url = requiredText(o, "url");
    p.createdAt = requiredText(o, "created_at");
    // PlanItem::isStale() parses this text later; if it cannot be read, a plan that also exists
    // locally counts as stale.
    p.updatedAt = requiredText(o, "updated_at");
    p.projectNanoid = optionalText(o, "project_nanoid");
    p.projectLabel = optionalText(o, "project_label");
    return p;
}

RemoteSkill RemoteSkill::fromJson(const nlohmann::json& json) {
    const auto& o = object(json, "skill");
    RemoteSkill s;
    s.nanoid = requiredText(o, "nanoid");
    s.name = requiredText(o, "name");
    s.title = requiredText(o, "title");
    s.description = optionalText(o, "description");
    s.argumentHint = optionalText(o, "argument_hint");
    s.privacy = requiredText(o, "privacy");
    s.expiresAt = optionalText(o, "expires_at");
    s.versions = requiredInt(o, "versions");
    // Required like "versions", so a skill without its file count or total size fails. The sign is
    // not checked.
    s.fileCount = requiredInt(o, "file_count");
    s.totalSize = requiredInt(o, "total_size");
    s.url = requiredText(o, "url");
    s.createdAt = requiredText(o, "created_at");
    s.updatedAt = requiredText(o, "updated_at");
    s.projectNanoid = optionalText(o, "project_nanoid");
    s.projectLabel = optionalText(o, "project_label");
    return s;
}

RemoteProject RemoteProject::fromJson(const nlohmann::json& json) {
    const auto& o = object(json, "project");
    RemoteProject p;
    p.nanoid = requiredText(o, "nanoid");
    p.label = requiredText(o, "label");
    p.privacy = requiredText(o, "privacy");
    p.description = optionalText(o, "description");
    // Here "sessions" and "plans" are counts; in the session and plan lists the same keys hold
    // arrays, which would fail here as a wrong type.
    p.sessions = requiredInt(o, "sessions");
    p.plans = requiredInt(o, "plans");
    p.url = requiredText(o, "url");
    p.createdAt = requiredText(o, "created_at");
    p.updatedAt = requiredText(o, "updated_at");
    return p;
}

SessionListResponse SessionListResponse::fromJson(const nlohmann::json& json) {
    // An empty array is a valid reply and gives an empty list. The reference from object() leads
    // into `json`, and the decoded records are built as values of their own.
    return {requiredArray<RemoteSession>(object(json, "session list"), "sessions")};
}

PlanListResponse PlanListResponse::fromJson(const nlohmann::json& json) {
    return {requiredArray<RemotePlan>(object(json, "plan list"), "plans")};
}

SkillListResponse SkillListResponse::fromJson(const nlohmann::json& json) {
    return {requiredArray<RemoteSkill>(object(json, "skill list"), "skills")};
}

ProjectListResponse ProjectListResponse::fromJson(const nlohmann::json& json) {
    // Each project goes through RemoteProject::fromJson(), so a key made required there can make
    // this whole list fail.
    return {requiredArray<RemoteProject>(object(json, "project list"), "projects")};
}

} // namespace pellix
