// The Copilot Chat readers on mutated session files. The conversion gives UTF-8 JSON lines, each a "user"
// or an "assistant" record, at most two per request the reader found; the head reader takes any cut of a
// file; and the reader hands out request objects only.
#include <QByteArray>
#include <QDateTime>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "FuzzCheck.h"
#include "discovery/CopilotConverter.h"
#include "discovery/CopilotSessionReader.h"
#include "discovery/TextPrefix.h"

using nlohmann::json;
using pellix::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView content(reinterpret_cast<const char*>(data), qsizetype(size));

    const std::vector<json> requests = pellix::parseCopilotRequests(content);
    for (const json& request : requests) {
        check(request.is_object(), "a request that is not an object");
        (void)pellix::inferCopilotModel(request);
        if (const auto response = request.find("response"); response != request.end()) {
            const json blocks = pellix::copilotAssistantBlocks(*response);
            check(blocks.is_array(), "assistant blocks that are not an array");
        }
    }

    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    if (const std::optional<QByteArray> converted =
            pellix::convertCopilotSessionToJSONL(content, QStringLiteral("fuzz-session"), now)) {
        check(!converted->isEmpty() && converted->endsWith('\n'), "converted text without a final line feed");
        check(converted->isValidUtf8(), "converted text that is not UTF-8");
        QList<QByteArray> lines = converted->split('\n');
        lines.removeLast();
        check(lines.size() <= qsizetype(2 * requests.size()), "more lines than two per request");
        for (const QByteArray& line : lines) {
            const json record = json::parse(line.begin(), line.end(), nullptr, false);
            check(record.is_object(), "a converted line that is not a JSON object");
            const auto type = record.find("type");
            check(type != record.end() && (*type == "user" || *type == "assistant"), "a line of unknown type");
        }
    }

    // The head of a file may end anywhere, even inside a character.
    const pellix::CopilotHeadMeta head = pellix::copilotHeadMeta(content.first(qsizetype(size / 2)));
    check(!head.title || (!head.title->isEmpty() && pellix::firstCharacters(*head.title, 200) == *head.title),
          "a head title over 200 characters");
    check(head.turns >= 0, "a negative turn count");
    return 0;
}
