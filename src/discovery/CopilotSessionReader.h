#pragma once

#include <QByteArrayView>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace pellix {

// Readers of GitHub Copilot Chat session files (VS Code's "chatSessions" folder). Requests and response
// parts stay parsed JSON objects; each reader looks up only the keys it needs and treats a missing key or
// a value of another type as absent. None of them fails: input that does not fit gives fewer requests or
// empty text. All are pure and may run on any thread.

// The session's requests in file order. A file that is one JSON object with a non-empty "requests" array
// of objects is taken as it is. Anything else is read as the patch log of a ".jsonl" session (see
// replayCopilotPatchLog): bytes that are not valid UTF-8 give no requests; otherwise the log is replayed
// into the session object and its requests are kept when their "message" holds a non-empty "text" whose
// first 100 characters no earlier request of the file had.
std::vector<nlohmann::json> parseCopilotRequests(QByteArrayView content);

// The "value" texts of the plain and thinking parts of a response, joined with nothing between them.
// `parts` is a request's "response"; anything but an array gives the empty text, and elements that are
// not objects give nothing.
QString copilotResponseText(const nlohmann::json& parts);

// A response as transcript content blocks: a JSON array of {"type":"thinking","thinking":…} and
// {"type":"text","text":…} objects, each joining a run of consecutive parts of one kind, with the text runs
// passed through cleanInlineRefGaps. `parts` is read as in copilotResponseText.
nlohmann::json copilotAssistantBlocks(const nlohmann::json& parts);

// Removes what inline references leave behind when they are dropped from a response: empty or
// comma-only parentheses, lines holding only a list marker, and runs of commas.
QString cleanInlineRefGaps(const QString& text);

// The name of the model that answered `request`: its "modelId" without a vendor prefix, "gpt-4o" for the
// built-in Copilot agents, and "copilot" otherwise.
QString inferCopilotModel(const nlohmann::json& request);

// `head` without a multi-byte UTF-8 character that a byte limit cut short at its end; other bytes stay as they
// are.
QByteArrayView withoutCutCharacter(QByteArrayView head);

// The length, in user-perceived characters, of a Copilot session's title: the start of its first prompt.
inline constexpr qsizetype kCopilotTitleCharacters = 200;

// What the session list shows of a ".jsonl" session, read from the first bytes of the file only.
struct CopilotHeadMeta {
    // The first 200 characters of the first prompt; none when the head holds no prompt.
    std::optional<QString> title;
    // The requests in the head with a non-empty prompt, repeats included.
    int turns = 0;
};

// Reads the head of a ".jsonl" session file. The head may end anywhere: an incomplete UTF-8 character at
// its end is dropped, and the cut last line, which does not parse, adds nothing. Any other byte sequence
// that is not UTF-8 gives no title and 0 turns.
CopilotHeadMeta copilotHeadMeta(QByteArrayView head);

} // namespace pellix
