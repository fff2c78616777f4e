/*
 * Rebuilds a session object by applying a log of patches line by line. The replay loop parses a
 * line, picks the set, push or delete function by its kind and hands it the session by reference;
 * those functions read the path into steps, walk to the parent of the addressed value and change
 * that parent. Order matters, since a patch addresses the state the earlier lines left. The
 * session stays an object throughout, and values are moved out of the parsed line, which is
 * discarded afterwards.
 */
#include "discovery/CopilotPatchLog.h"

#include "discovery/CopilotJson.h"

#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pellix {
namespace {

using nlohmann::json;

// A path step as written: an object key or an array index. The log is written by JavaScript, where
// obj[0] and obj["0"] are the same member and arr["0"] is arr[0], so each kind stands in for the other.
using PathStep = std::variant<std::string, std::size_t>;

// One unusable step, such as -1, 1.5 or null, rejects the whole path, so a patch is not applied to
// a shorter path than the one written.
std::optional<std::vector<PathStep>> readPath(const json& path) {
    if (!path.is_array()) {
        return std::nullopt;
    }
    std::vector<PathStep> steps;
    steps.reserve(path.size());
    for (const json& step : path) {
        if (step.is_string()) {
            steps.emplace_back(step.get<std::string>());
        } else if (const auto index = copilotWholeNumber(step); index && *index >= 0) {
            steps.emplace_back(static_cast<std::size_t>(*index));
        } else {
            return std::nullopt;
        }
    }
    return steps;
}

std::optional<std::size_t> arrayIndex(const PathStep& step) {
    if (const auto* index = std::get_if<std::size_t>(&step)) {
        return *index;
    }
    const std::string& key = std::get<std::string>(step);
    // Only the canonical decimal form names an element ("01" or "+1" are plain property names in JavaScript).
    if (key.empty() || (key.size() > 1 && key.front() == '0')) {
        return std::nullopt;
    }
    std::size_t index = 0;
    // The unsigned target makes from_chars refuse "-1", the end check refuses "12x", and a number
    // too large for size_t gives an error; "12" gives 12.
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), index);
    if (error != std::errc() || end != key.data() + key.size()) {
        return std::nullopt;
    }
    return index;
}

std::string objectKey(const PathStep& step) {
    if (const auto* index = std::get_if<std::size_t>(&step)) {
        return std::to_string(*index);
    }
    return std::get<std::string>(step);
}

// The existing value at `steps[0, count)`, or null when the path leaves the object.
json* walk(json& root, const std::vector<PathStep>& steps, std::size_t count) {
    // A count of 0 gives the root itself. Callers pass one step less than the path holds to get
    // the parent: for ["requests", 0, "response"] two steps lead to request 0, and the caller
    // applies "response" itself. Missing values on the way are not created.
    json* current = &root;
    for (std::size_t n = 0; n < count; ++n) {
        const PathStep& step = steps[n];
        if (current->is_object()) {
            const auto found = current->find(objectKey(step));
            if (found == current->end()) {
                return nullptr;
            }
            current = &found.value();
        } else if (current->is_array()) {
            const auto index = arrayIndex(step);
            if (!index || *index >= current->size()) {
                return nullptr;
            }
            current = &(*current)[*index];
        } else {
            return nullptr;
        }
    }
    return current;
}

void applySet(json& root, json& line) {
    const auto value = line.find("v");
    const auto path = line.find("k");
    if (value == line.end() || path == line.end()) {
        return;
    }
    const auto steps = readPath(*path);
    if (!steps) {
        return;
    }
    // An empty path names the session itself. Only an object may replace it, and returning here
    // keeps the size minus one below from wrapping.
    if (steps->empty()) {
        if (value->is_object()) {
            root = std::move(*value);
        }
        return;
    }
    json* parent = walk(root, *steps, steps->size() - 1);
    if (parent == nullptr) {
        return;
    }
    const PathStep& last = steps->back();
    if (parent->is_object()) {
        (*parent)[objectKey(last)] = std::move(*value);
    } else if (parent->is_array()) {
        const auto index = arrayIndex(last);
        // In an array of 2 elements, index 1 replaces, 2 appends and 3 is ignored, so a set cannot
        // open a gap.
        if (!index || *index > parent->size()) {
            return;
        }
        if (*index == parent->size()) {
            parent->push_back(std::move(*value));
        } else {
            (*parent)[*index] = std::move(*value);
        }
    }
}

// Items, path and cut length are all checked before the session is touched, so a malformed field
// cannot leave the array cut but not extended.
void applyPush(json& root, json& line) {
    const auto items = line.find("v");
    if (items == line.end() || !isArrayOfObjects(*items)) {
        return;
    }
    std::vector<PathStep> steps{std::string("requests")};
    if (const auto path = line.find("k"); path != line.end()) {
        auto read = readPath(*path);
        if (!read || read->empty()) {
            return;
        }
        steps = std::move(*read);
    }
    std::optional<std::size_t> cut;
    if (const auto length = line.find("i"); length != line.end() && !length->is_null()) {
        const auto number = copilotWholeNumber(*length);
        if (!number || *number < 0) {
            return;
        }
        cut = static_cast<std::size_t>(*number);
    }

    json* parent = walk(root, steps, steps.size() - 1);
    if (parent == nullptr) {
        return;
    }
    json* target = nullptr;
    // A missing key in an object gets a new empty array, whereas a missing index in an array ends
    // the push. An existing value that is not an array is left as it is.
    if (parent->is_object()) {
        const std::string key = objectKey(steps.back());
        if (!parent->contains(key)) {
            (*parent)[key] = json::array();
        }
        target = &(*parent)[key];
    } else if (parent->is_array()) {
        const auto index = arrayIndex(steps.back());
        if (!index || *index >= parent->size()) {
            return;
        }
        target = &(*parent)[*index];
    }
    if (target == nullptr || !target->is_array()) {
        return;
    }
    // With 5 elements, an "i" of 3 and two items, elements 3 and 4 go and the array is 5 long
    // again. An "i" at or past the length cuts nothing; an empty "v" with a smaller "i" just
    // shortens the array.
    if (cut && *cut < target->size()) {
        target->erase(target->begin() + static_cast<std::ptrdiff_t>(*cut), target->end());
    }
    for (json& item : *items) {
        target->push_back(std::move(item));
    }
}

// An empty path is refused, so the session itself cannot be deleted; erasing a key the object
// lacks does nothing.
void applyDelete(json& root, const json& line) {
    const auto path = line.find("k");
    if (path == line.end()) {
        return;
    }
    const auto steps = readPath(*path);
    if (!steps || steps->empty()) {
        return;
    }
    json* parent = walk(root, *steps, steps->size() - 1);
    if (parent == nullptr) {
        return;
    }
    if (parent->is_object()) {
        parent->erase(objectKey(steps->back()));
    } else if (parent->is_array()) {
        // JavaScript's delete leaves a hole, so later patches keep addressing the elements after it by
        // their old indexes; a null keeps those positions.
        const auto index = arrayIndex(steps->back());
        if (index && *index < parent->size()) {
            (*parent)[*index] = nullptr;
        }
    }
}

} // namespace

json replayCopilotPatchLog(QByteArrayView utf8Text) {
    json session = json::object();
    const char* const end = utf8Text.data() + utf8Text.size();
    const char* lineStart = utf8Text.data();
    while (lineStart < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(lineStart, '\n', end - lineStart));
        if (lineEnd == nullptr) {
            lineEnd = end;
        }
        if (lineEnd > lineStart) {
            // With exceptions off, malformed text gives a discarded value, which is not an object.
            // Text cut in the middle of its last line therefore loses just that line.
            json line = json::parse(lineStart, lineEnd, nullptr, false);
            if (line.is_object()) {
                const auto kindValue = line.find("kind");
                const auto kind = kindValue == line.end() ? std::nullopt : copilotWholeNumber(*kindValue);
                // A missing or unusable kind is an empty optional, which equals none of these
                // numbers, so the line is skipped.
                if (kind == 0) {
                    if (auto value = line.find("v"); value != line.end() && value->is_object()) {
                        session = std::move(*value);
                    }
                } else if (kind == 1) {
                    applySet(session, line);
                } else if (kind == 2) {
                    applyPush(session, line);
                } else if (kind == 3) {
                    applyDelete(session, line);
                }
            }
        }
        lineStart = lineEnd + 1;
    }
    return session;
}

} // namespace pellix
