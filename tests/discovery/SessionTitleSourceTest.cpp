/*
 * Checks how the title of a listed session is traced back to the full text it was cut from, and
 * which text an upload takes its title from. Both tests write a small Claude Code project folder,
 * with transcripts and a sessions index, into a TempHome and use a sample file for Copilot.
 * findSessionTitleSource() answers only if some source still yields the listed title, while
 * uploadTitleSource() can fall back to the prompt now in the file. The source they return carries
 * the full text and a cut() that shortens it to a title.
 */
#include "discovery/SessionTitleSource.h"

#include <gtest/gtest.h>

#include "support/TempHome.h"

using namespace pellix;

TEST(SessionTitleSource, FindsTheTextTheTitleWasCutFrom) {
    test::TempHome home;
    // The title made from this prompt is 100 letters p: cutting drops the tag with its content and
    // the blank, then keeps 100 of the 120 letters. The source text itself keeps the tags.
    const QString longPrompt = "<note>x</note> " + QString(120, 'p');
    const QByteArray transcript = "{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"" +
                                  longPrompt.toUtf8() + "\"}}\n{\"type\":\"assistant\"}\n";
    const QString folder = ".claude/projects/-work-app/";
    const QString path = home.write(folder + "s1.jsonl", transcript);
    // This prompt has 125 characters, 15 of lead text and 110 letters, so its first 100 are a real
    // cut. It differs from the transcript's prompt, so the text found tells which source matched.
    const QString indexed = "from the index " + QString(110, 'i');
    home.write(folder + "sessions-index.json",
               "{\"entries\":[{\"sessionId\":\"s1\",\"firstPrompt\":\"" + indexed.toUtf8() + "\"}]}");

    // The Claude cases share one id and one path, so the title alone decides which source is
    // found.
    const auto claude = [&](const std::optional<QString>& title) {
        LocalSession session;
        session.id = "s1";
        session.provider = kClaudeProvider;
        session.path = path;
        session.title = title;
        return session;
    };
    LocalSession copilot;
    copilot.id = "cp-1";
    copilot.provider = kCopilotProvider;
    copilot.path = test::samplesDir() + "/copilot-chat/git-ai-copilot_session_simple.json";
    copilot.title = "Change Bonjour World to hello world";

    const struct {
        const char* name;
        LocalSession session;
        std::optional<QString> text;
    } cases[] = {
        {"the index's prompt", claude(indexed.left(100)), indexed},
        {"the transcript's prompt, tags and all", claude(QString(100, 'p')), longPrompt},
        {"a later request of a Copilot session", copilot, "Change Bonjour World to hello world"},
        {"a title no source gives any more", claude(QString("changed since")), std::nullopt},
        {"no title", claude(std::nullopt), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<SessionTitleSource> source = findSessionTitleSource(c.session);
        // An assertion rather than an expectation, because the lines below read both optionals and
        // need them to agree.
        ASSERT_EQ(source.has_value(), c.text.has_value());
        if (source) {
            EXPECT_EQ(source->text, *c.text);
            // Cutting the text again must give back the listed title, which ties the source to the
            // title.
            EXPECT_EQ(source->cut(source->text), *c.session.title);
        }
    }
}

// A push never sends the listed title: when its source is gone, the prompt the file holds now stands in for
// it (the transcript's own, not an index entry that may be older); with no prompt left, no title goes.
TEST(SessionTitleSource, APushTakesItsTitleFromTheFileAsItIsNow) {
    test::TempHome home;
    const QString folder = ".claude/projects/-work-app/";
    const QByteArray promptLine = "{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"now\"}}\n";
    const QByteArray answerLine = "{\"type\":\"assistant\",\"message\":{\"role\":\"assistant\",\"content\":\"ok\"}}\n";
    const QString withPrompt = home.write(folder + "s1.jsonl", promptLine + answerLine);
    // This transcript holds only an answer and the index has no entry for s2, so there is no
    // prompt to fall back on.
    const QString withoutPrompt = home.write(folder + "s2.jsonl", answerLine);
    // The index says indexed while the transcript says now. A listed title of indexed is still
    // traced through the index, but one that matches neither must give now.
    home.write(folder + "sessions-index.json", "{\"entries\":[{\"sessionId\":\"s1\",\"firstPrompt\":\"indexed\"}]}");

    const auto session = [](const QString& id, const QString& provider, const QString& path,
                            const std::optional<QString>& title) {
        LocalSession s;
        s.id = id;
        s.provider = provider;
        s.path = path;
        s.title = title;
        return s;
    };
    const QString copilotSample = test::samplesDir() + "/copilot-chat/git-ai-copilot_session_simple.json";
    // The last case has a prompt in its file and still gives nothing: the fallback replaces a
    // listed title and does not invent one.
    const struct {
        const char* name;
        LocalSession session;
        std::optional<QString> text;
    } cases[] = {
        {"the listed title's source", session("s1", kClaudeProvider, withPrompt, "indexed"), "indexed"},
        {"a Claude Code prompt that changed", session("s1", kClaudeProvider, withPrompt, "before"), "now"},
        {"a Copilot prompt that changed", session("cp-1", kCopilotProvider, copilotSample, "before"),
         "What can you help me with?"},
        {"no prompt left", session("s2", kClaudeProvider, withoutPrompt, "before"), std::nullopt},
        {"no title", session("s1", kClaudeProvider, withPrompt, std::nullopt), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<SessionTitleSource> source = uploadTitleSource(c.session);
        ASSERT_EQ(source.has_value(), c.text.has_value());
        if (source) {
            EXPECT_EQ(source->text, *c.text);
            // These prompts are short enough for cut() to leave them whole. The comparison is with
            // the expected text, because the listed title may be out of date.
            EXPECT_EQ(source->cut(source->text), *c.text);
        }
    }
}
