/*
 * Decodes JSON objects into the service's record types and checks both the outcome and the values.
 * Small builders give one valid object per record, and `with` and `without` change a single key,
 * so a failing case points at that key. The table covers success or a DecodeError for the whole
 * input. The tests after it look at what decoded records hold: absent against empty, order, and
 * optional texts.
 */
#include "records/ServiceRecords.h"

#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>

using namespace pellix;
using nlohmann::json;

namespace {

// Gives a valid session with its optional keys left out. The callback edits the fresh object
// before it is returned, which suits cases that change several keys at once.
json session(const std::function<void(json&)>& change = {}) {
    json s = {{"nanoid", "n1"},    {"session_id", "abc"}, {"provider", "claude"}, {"slug", "s"},
              {"title", ""},       {"privacy", "secret"}, {"versions", 3},        {"url", "https://x/s/n1"},
              {"created_at", "c"}, {"updated_at", "u"}};
    if (change) {
        change(s);
    }
    return s;
}

// The decode step is wrapped in a function so that the table can hold different record types, and
// so that a throw happens inside the test and not while the table is built.
struct DecodeCase {
    std::string name;
    std::function<void()> decode;
    bool succeeds;
};

class Decoding : public ::testing::TestWithParam<DecodeCase> {};

// A failure must be a DecodeError; an exception of the JSON library that slipped through would
// fail the test.
TEST_P(Decoding, SucceedsOrFailsAsAWhole) {
    if (GetParam().succeeds) {
        EXPECT_NO_THROW(GetParam().decode());
    } else {
        EXPECT_THROW(GetParam().decode(), DecodeError);
    }
}

// Leaves out "categories", which is optional; cases that need it add it with `with`.
json storage() {
    return {{"used_bytes", 10}, {"used", "10 B"}, {"limit_bytes", 100}, {"limit", "100 B"}};
}
json category() {
    return {{"name", "sessions"}, {"bytes", 5}, {"human", "5 B"}, {"percent", 50}};
}
json plan() {
    return {{"nanoid", "p"}, {"name", "a.md"}, {"title", "T"},      {"privacy", "public"},
            {"versions", 1}, {"url", "u"},     {"created_at", "c"}, {"updated_at", "u"}};
}
json skill() {
    return {{"nanoid", "k"},   {"name", "lint"},   {"title", ""}, {"privacy", "private"}, {"versions", 1},
            {"file_count", 2}, {"total_size", 30}, {"url", "u"},  {"created_at", "c"},    {"updated_at", "u"}};
}
json project() {
    return {{"nanoid", "j"}, {"label", "app"}, {"privacy", "public"}, {"sessions", 2},
            {"plans", 0},    {"url", "u"},     {"created_at", "c"},   {"updated_at", "u"}};
}
// Describes a job still being built, with no "file_size", which must be enough to decode.
json exportJob() {
    return {{"token", "t"}, {"status", "building"}, {"format", "zip"}, {"requested_at", "r"}, {"expires_at", "e"}};
}

template <typename T>
std::function<void()> decodes(json j) {
    // The JSON is captured by value, because the function runs long after the argument is gone.
    // The decoded record is dropped, since only throwing or not throwing counts here.
    return [j] { (void)T::fromJson(j); };
}

// Takes its object by value and returns the changed copy, so calls can be nested. An existing key
// is replaced and a new one added.
json with(json j, const std::string& key, json value) {
    j[key] = std::move(value);
    return j;
}
json without(json j, const std::string& key) {
    j.erase(key);
    return j;
}

// Byte counts must be whole numbers that fit in 64 signed bits: 3.0 passes and 1.5 does not, while
// 18446744073709551615 is above the limit and is refused. Negative counts pass. One bad element
// fails its whole list, so a caller does not get a shortened list. Null is accepted for an
// optional key but not for a required one, and an optional key with the wrong type still fails.
// Braces around two objects build a JSON array, while braces around a key and a value build an
// object.
INSTANTIATE_TEST_SUITE_P(
    Records, Decoding,
    ::testing::Values(
        DecodeCase{"AccountFingerprintOnly", decodes<Account>({{"fingerprint", "SHA256:x"}}), true},
        DecodeCase{"AccountEmpty", decodes<Account>(json::object()), false},
        DecodeCase{"AccountNotAnObject", decodes<Account>(json::array()), false},
        DecodeCase{"AccountNullFingerprint", decodes<Account>({{"fingerprint", nullptr}}), false},
        DecodeCase{"AccountUsernameWrongType", decodes<Account>({{"fingerprint", "f"}, {"username", 5}}), false},
        DecodeCase{"StorageWithoutCategories", decodes<StorageUsage>(storage()), true},
        DecodeCase{"StorageBadCategory",
                   decodes<StorageUsage>(with(storage(), "categories", {category(), without(category(), "human")})),
                   false},
        DecodeCase{"StorageFractionalBytes", decodes<StorageUsage>(with(storage(), "used_bytes", 1.5)), false},
        DecodeCase{"StorageWholeFloatBytes", decodes<StorageUsage>(with(storage(), "used_bytes", 3.0)), true},
        DecodeCase{"StorageBytesBeyondInt64",
                   decodes<StorageUsage>(with(storage(), "used_bytes", 18446744073709551615ull)), false},
        DecodeCase{"StorageNegativeBytes", decodes<StorageUsage>(with(storage(), "used_bytes", -1)), true},
        DecodeCase{"ExportStillBuilding", decodes<ExportStatus>(exportJob()), true},
        DecodeCase{"ExportWithoutToken", decodes<ExportStatus>(without(exportJob(), "token")), false},
        DecodeCase{"ExportSizeAsText", decodes<ExportStatus>(with(exportJob(), "file_size", "12")), false},
        DecodeCase{"SessionGood", decodes<RemoteSession>(session()), true},
        DecodeCase{"SessionExtraKey", decodes<RemoteSession>(with(session(), "pinned", true)), true},
        DecodeCase{"SessionVersionsAsText", decodes<RemoteSession>(with(session(), "versions", "3")), false},
        DecodeCase{"SessionNullOptional", decodes<RemoteSession>(with(session(), "project_label", nullptr)), true},
        DecodeCase{"SessionOptionalWrongType", decodes<RemoteSession>(with(session(), "expires_at", 7)), false},
        DecodeCase{"SessionListEmpty", decodes<SessionListResponse>({{"sessions", json::array()}}), true},
        DecodeCase{"SessionListMissingKey", decodes<SessionListResponse>(json::object()), false},
        DecodeCase{"SessionListOneBadElement",
                   decodes<SessionListResponse>({{"sessions", {session(), without(session(), "updated_at")}}}), false},
        DecodeCase{"PlanListGood", decodes<PlanListResponse>({{"plans", {plan(), plan()}}}), true},
        DecodeCase{"PlanListBadElement", decodes<PlanListResponse>({{"plans", {with(plan(), "title", false)}}}), false},
        DecodeCase{"SkillListGood", decodes<SkillListResponse>({{"skills", {skill()}}}), true},
        DecodeCase{"SkillListBadCount", decodes<SkillListResponse>({{"skills", {with(skill(), "file_count", 2.5)}}}),
                   false},
        DecodeCase{"ProjectListGood", decodes<ProjectListResponse>({{"projects", {project()}}}), true},
        DecodeCase{"ProjectListNotAnArray", decodes<ProjectListResponse>({{"projects", project()}}), false}),
    [](const auto& info) { return info.param.name; });

} // namespace

// A key that is missing and a key that is null must look the same to callers; only a string gives
// a value.
TEST(ServiceRecords, OptionalsAbsentOrNullAreNone) {
    const Account plain = Account::fromJson({{"fingerprint", "f"}});
    const Account nulled = Account::fromJson({{"fingerprint", "f"}, {"username", nullptr}});
    EXPECT_FALSE(plain.username);
    EXPECT_FALSE(plain.profileURL);
    EXPECT_FALSE(nulled.username);
    const Account full = Account::fromJson({{"fingerprint", "f"}, {"username", "ann"}, {"profile_url", "https://p"}});
    EXPECT_EQ(full.username, QString("ann"));
    EXPECT_EQ(full.profileURL, QString("https://p"));
}

// No "categories" key gives none, while an empty array gives a list with no entries, so callers
// can tell the two apart.
TEST(ServiceRecords, EmptyCategoriesDifferFromNone) {
    EXPECT_FALSE(StorageUsage::fromJson(storage()).categories);
    const auto usage = StorageUsage::fromJson(with(storage(), "categories", json::array()));
    // Stops the test before the optional is dereferenced below.
    ASSERT_TRUE(usage.categories);
    EXPECT_TRUE(usage.categories->empty());
    const auto one = StorageUsage::fromJson(with(storage(), "categories", json::array({category()})));
    ASSERT_EQ(one.categories->size(), 1u);
    EXPECT_EQ(one.categories->front().percent, 50);
}

TEST(ServiceRecords, SessionFieldsAndOrderAreKept) {
    // The first session is the plain one and the second is edited, so values that leaked from one
    // element to the other, or a changed order, would show.
    const auto list = SessionListResponse::fromJson({{"sessions", {session(), session([](json& s) {
                                                                       s["nanoid"] = "n2";
                                                                       s["title"] = "Fix the build";
                                                                       s["project_label"] = "app";
                                                                       s["expires_at"] = "2026-01-01T00:00:00Z";
                                                                   })}}});
    ASSERT_EQ(list.sessions.size(), 2u);
    // The id comes from "nanoid" ("n1"), not from "session_id", which is "abc" in both elements.
    EXPECT_EQ(list.sessions[0].id(), QString("n1"));
    EXPECT_EQ(list.sessions[0].title, QString(""));
    EXPECT_EQ(list.sessions[0].versions, 3);
    // The first session has no label although its neighbour has one.
    EXPECT_FALSE(list.sessions[0].projectLabel);
    EXPECT_EQ(list.sessions[1].title, QString("Fix the build"));
    EXPECT_EQ(list.sessions[1].projectLabel, QString("app"));
    EXPECT_EQ(list.sessions[1].expiresAt, QString("2026-01-01T00:00:00Z"));
}

// Adds one optional text to each record and checks that the others stay none and the numbers come
// through, such as 30 for "total_size".
TEST(ServiceRecords, SkillAndProjectOptionalTexts) {
    const auto s = RemoteSkill::fromJson(with(skill(), "argument_hint", "<file>"));
    EXPECT_EQ(s.argumentHint, QString("<file>"));
    EXPECT_FALSE(s.description);
    EXPECT_EQ(s.totalSize, 30);
    const auto p = RemoteProject::fromJson(with(project(), "description", "the app"));
    EXPECT_EQ(p.description, QString("the app"));
    EXPECT_EQ(p.sessions, 2);
}
