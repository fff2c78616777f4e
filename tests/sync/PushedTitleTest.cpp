#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sync/SyncServiceTestSupport.h"

namespace pellix {
namespace {

constexpr double kBase = 1'700'000'000;

QByteArray promptLine(const QString& prompt) {
    return "{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"" + prompt.toUtf8() + "\"}}\n";
}

// A session whose file changed since it was listed: the listed title, cut, may end inside a key that its rule
// no longer matches, so the title sent is made from the file as it is now, redacted before it is cut.
TEST(PushedTitle, ComesFromTheFileAsItIsNowAndIsRedactedBeforeItIsCut) {
    const QByteArray answerLine = "{\"type\":\"assistant\",\"message\":{\"role\":\"assistant\",\"content\":\"ok\"}}\n";
    const QString longPrompt = QString(90, 'w') + " AKIAIOSFODNN7EXAMPLE rest";
    const struct {
        const char* name;
        QByteArray lines;
        std::optional<std::string> title;
    } cases[] = {
        {"a new first prompt", promptLine(longPrompt) + answerLine, (QString(90, 'w') + " [REDACTED").toStdString()},
        {"no prompt left", answerLine, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::EngineHarness h;
        h.makeEngine();
        // Listed when the prompt was another one, whose key the cut split.
        h.sessions->setSessions({h.localSession("s1", "deploy with AKIAIOSFOD", "", kBase, c.lines)});
        ASSERT_TRUE(h.runPass());
        const auto pushes = h.client->sessionPushes();
        ASSERT_EQ(pushes.size(), 1u);
        const nlohmann::json metadata = nlohmann::json::parse(pushes[0].lines.at(0).toStdString());
        if (c.title) {
            EXPECT_EQ(metadata.value("title", ""), *c.title);
        } else {
            EXPECT_FALSE(metadata.contains("title")) << metadata.dump();
        }
        EXPECT_EQ(metadata.dump().find("AKIAIOSFOD"), std::string::npos);
    }
}

} // namespace
} // namespace pellix
