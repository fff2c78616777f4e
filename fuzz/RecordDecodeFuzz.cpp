// The service's records and push-reply lines against a reference reading of their shape: a decoder accepts a
// value exactly when every required key is present and not null, every present key has its type, and every
// integer is a whole signed 64-bit number. Only DecodeError may leave a decoder.
#include <QByteArray>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "FuzzCheck.h"
#include "api/UsernameResponse.h"
#include "records/PushEvent.h"
#include "records/ServiceRecords.h"

using nlohmann::json;
using pellix::fuzz::check;

namespace {

// Records stands for an array whose elements are objects of another shape, so it is the one kind
// that also needs Field::element.
enum class Kind { Text, Integer, Boolean, Records };

// Declared ahead because Shape is a vector of Field while Field holds a pointer to a Shape; the
// pointer lets the two refer to each other.
struct Field;
using Shape = std::vector<Field>;

// One key of an expected object. Keys that no Field names are ignored by fits, so an entry missing
// here shows up only when a decoder refuses a value over that key.
struct Field {
    const char* key;
    Kind kind;
    // A null value counts as a missing key: it breaks a required field and passes for an optional
    // one.
    bool required;
    // Must be set for Kind::Records, since fitsField dereferences it without a test; it stays null
    // for the other kinds. It points at a file-level shape, which has to be declared above the one
    // that uses it.
    const Shape* element = nullptr;
};

// Decides by value, not by notation: 3, 3.0 and 3e0 all pass, 2.5 does not.
bool isWholeInt64(const json& v) {
    // This test has to come first, because is_number_integer is also true for unsigned values.
    // 9223372036854775807 passes here, and 9223372036854775808, still unsigned to the parser, is
    // refused.
    if (v.is_number_unsigned()) {
        return v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max());
    }
    if (v.is_number_integer()) {
        return true;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The lower bound is inclusive and the upper one exclusive: -2^63 is a valid 64-bit
        // integer, 2^63 is one too many. The largest integer, 2^63 - 1, has no exact double and
        // would round up to 2^63, so the limit is written as a power of two.
        return std::isfinite(d) && std::fmod(d, 1.0) == 0.0 && d >= std::ldexp(-1.0, 63) && d < std::ldexp(1.0, 63);
    }
    return false;
}

// Declared ahead because fitsField and fits call each other, one level deeper for each nested
// array of records.
bool fits(const json& value, const Shape& shape);

bool fitsField(const json& v, const Field& field) {
    switch (field.kind) {
    case Kind::Text:
        return v.is_string();
    case Kind::Integer:
        return isWholeInt64(v);
    case Kind::Boolean:
        return v.is_boolean();
    case Kind::Records:
        if (!v.is_array()) {
            return false;
        }
        // An empty array passes. A null element does not, because fits wants an object, and one
        // bad element refuses the whole array.
        for (const json& element : v) {
            if (!fits(element, *field.element)) {
                return false;
            }
        }
        return true;
    }
    return false;
}

// A present value of the wrong type fails even where the field is optional:
// {"step":"x","version":"1"} is no push event, while {"step":"x","version":null} is one.
bool fits(const json& value, const Shape& shape) {
    if (!value.is_object()) {
        return false;
    }
    for (const Field& field : shape) {
        const auto it = value.find(field.key);
        if (it == value.end() || it->is_null()) {
            if (field.required) {
                return false;
            }
        } else if (!fitsField(*it, field)) {
            return false;
        }
    }
    return true;
}

const Shape pushPlan = {{"nanoid", Kind::Text, true},
                        {"name", Kind::Text, true},
                        {"url", Kind::Text, true},
                        {"version", Kind::Integer, true},
                        {"created", Kind::Boolean, true}};
// Only "step" is required, but a plan that is listed must be complete: {"step":"x","plans":[]}
// fits, {"step":"x","plans":[{}]} does not.
const Shape pushEvent = {{"step", Kind::Text, true},           {"detail", Kind::Text, false},
                         {"error", Kind::Text, false},         {"nanoid", Kind::Text, false},
                         {"url", Kind::Text, false},           {"version", Kind::Integer, false},
                         {"changed", Kind::Boolean, false},    {"project_nanoid", Kind::Text, false},
                         {"project_label", Kind::Text, false}, {"plans", Kind::Records, false, &pushPlan}};
const Shape session = {
    {"nanoid", Kind::Text, true},        {"session_id", Kind::Text, true},  {"provider", Kind::Text, true},
    {"slug", Kind::Text, true},          {"title", Kind::Text, true},       {"privacy", Kind::Text, true},
    {"expires_at", Kind::Text, false},   {"versions", Kind::Integer, true}, {"url", Kind::Text, true},
    {"created_at", Kind::Text, true},    {"updated_at", Kind::Text, true},  {"project_nanoid", Kind::Text, false},
    {"project_label", Kind::Text, false}};
const Shape plan = {{"nanoid", Kind::Text, true},        {"name", Kind::Text, true},
                    {"title", Kind::Text, true},         {"privacy", Kind::Text, true},
                    {"expires_at", Kind::Text, false},   {"versions", Kind::Integer, true},
                    {"url", Kind::Text, true},           {"created_at", Kind::Text, true},
                    {"updated_at", Kind::Text, true},    {"project_nanoid", Kind::Text, false},
                    {"project_label", Kind::Text, false}};
const Shape skill = {{"nanoid", Kind::Text, true},
                     {"name", Kind::Text, true},
                     {"title", Kind::Text, true},
                     {"description", Kind::Text, false},
                     {"argument_hint", Kind::Text, false},
                     {"privacy", Kind::Text, true},
                     {"expires_at", Kind::Text, false},
                     {"versions", Kind::Integer, true},
                     {"file_count", Kind::Integer, true},
                     {"total_size", Kind::Integer, true},
                     {"url", Kind::Text, true},
                     {"created_at", Kind::Text, true},
                     {"updated_at", Kind::Text, true},
                     {"project_nanoid", Kind::Text, false},
                     {"project_label", Kind::Text, false}};
// Here "sessions" and "plans" are counts, whereas the list shapes below use the same keys for
// arrays of records.
const Shape project = {
    {"nanoid", Kind::Text, true},       {"label", Kind::Text, true},       {"privacy", Kind::Text, true},
    {"description", Kind::Text, false}, {"sessions", Kind::Integer, true}, {"plans", Kind::Integer, true},
    {"url", Kind::Text, true},          {"created_at", Kind::Text, true},  {"updated_at", Kind::Text, true}};
const Shape category = {{"name", Kind::Text, true},
                        {"bytes", Kind::Integer, true},
                        {"human", Kind::Text, true},
                        {"percent", Kind::Integer, true}};
const Shape storage = {{"used_bytes", Kind::Integer, true},
                       {"used", Kind::Text, true},
                       {"limit_bytes", Kind::Integer, true},
                       {"limit", Kind::Text, true},
                       {"categories", Kind::Records, false, &category}};
const Shape exportStatus = {{"token", Kind::Text, true},
                            {"status", Kind::Text, true},
                            {"format", Kind::Text, true},
                            {"file_size", Kind::Integer, false},
                            {"session_count", Kind::Integer, false},
                            {"plan_count", Kind::Integer, false},
                            {"requested_at", Kind::Text, true},
                            {"completed_at", Kind::Text, false},
                            {"expires_at", Kind::Text, true},
                            {"download_url", Kind::Text, false},
                            {"error", Kind::Text, false}};
const Shape account = {
    {"fingerprint", Kind::Text, true}, {"username", Kind::Text, false}, {"profile_url", Kind::Text, false}};
const Shape username = {
    {"username", Kind::Text, true}, {"profile_url", Kind::Text, true}, {"warning", Kind::Text, false}};
// The list key itself is required: {"sessions":[]} fits, {} and {"sessions":null} do not. The same
// goes for the three lists that follow.
const Shape sessionList = {{"sessions", Kind::Records, true, &session}};
const Shape planList = {{"plans", Kind::Records, true, &plan}};
const Shape skillList = {{"skills", Kind::Records, true, &skill}};
const Shape projectList = {{"projects", Kind::Records, true, &project}};

// Compares both ways, so a decoder that is too lenient fails as surely as one that is too strict.
// Changing what a record requires means changing its shape here as well.
template <typename Record>
void checkDecoder(const json& value, const Shape& shape, const char* name) {
    bool decoded = true;
    // Catches DecodeError alone. Any other exception, such as a type error from the JSON library,
    // leaves the fuzz target uncaught and ends the run as a finding.
    try {
        (void)Record::fromJson(value);
    } catch (const pellix::DecodeError&) {
        decoded = false;
    }
    check(decoded == fits(value, shape),
          std::string(name) + (decoded ? " accepted a value of the wrong shape" : " refused a well-formed value"));
}

// Gives nullopt for a missing key and for null alike. A value of another type would make get
// throw, so call it only after fits has accepted the object.
std::optional<QString> textAt(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

// A decoded push event carries exactly the values of its line.
void checkPushEvent(const QByteArray& line) {
    const std::optional<pellix::PushEvent> event = pellix::PushEvent::fromLine(line);
    // With exceptions turned off, malformed text yields a discarded value instead of a throw, and
    // the line is then expected to be refused.
    const json value = json::parse(line.begin(), line.end(), nullptr, false);
    const bool expected = !value.is_discarded() && fits(value, pushEvent);
    check(event.has_value() == expected, event ? "push line accepted wrongly" : "push line refused wrongly");
    // A rightly refused line has no values to compare. Past this point the value is known to fit
    // pushEvent, which is what textAt relies on.
    if (!event) {
        return;
    }
    check(event->step == textAt(value, "step"), "push event step differs from its line");
    check(event->error == textAt(value, "error"), "push event error differs from its line");
    check(event->nanoid == textAt(value, "nanoid"), "push event nanoid differs from its line");
    check(event->projectLabel == textAt(value, "project_label"), "push event project label differs");
    const auto version = value.find("version");
    check(event->version.has_value() == (version != value.end() && !version->is_null()), "push event version");
    if (event->version) {
        // Compared as doubles because the line may write the version as 3 or as 3.0. Above 2^53
        // neighbouring integers can share one double, so there the comparison is only as fine as a
        // double.
        check(double(*event->version) == version->get<double>(), "push event version value differs");
    }
    const auto plans = value.find("plans");
    if (event->plans) {
        check(event->plans->size() == plans->size(), "push event lost plans");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // Runs on the raw bytes before the parse below, so that lines which are not JSON reach
    // fromLine too.
    checkPushEvent(bytes);

    const json value = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (value.is_discarded()) {
        return 0;
    }
    // Every decoder gets the same value, whichever record it resembles. {"plans":[]} must be
    // accepted as a plan list and refused as a session list, so one input exercises both outcomes.
    checkDecoder<pellix::SessionListResponse>(value, sessionList, "session list");
    checkDecoder<pellix::PlanListResponse>(value, planList, "plan list");
    checkDecoder<pellix::SkillListResponse>(value, skillList, "skill list");
    checkDecoder<pellix::ProjectListResponse>(value, projectList, "project list");
    checkDecoder<pellix::StorageUsage>(value, storage, "storage usage");
    checkDecoder<pellix::ExportStatus>(value, exportStatus, "export status");
    checkDecoder<pellix::Account>(value, account, "account");
    checkDecoder<pellix::UsernameResponse>(value, username, "username response");
    return 0;
}
