/*
 * Recovers the full prompt behind a session's title by cutting candidate prompts again and
 * comparing each result with the title. The strict search accepts only a prompt that reproduces
 * the title; the upload variant tries that first, then falls back to the prompt the session file
 * offers now. Both entry points reject a missing or empty title before anything else, and the
 * helpers that compare rely on this when they dereference it.
 */
#include "discovery/SessionTitleSource.h"

#include <QFile>
#include <QFileInfo>
#include <nlohmann/json.hpp>

#include "discovery/CopilotSessionReader.h"
#include "discovery/SessionIndexReader.h"
#include "discovery/TextPrefix.h"
#include "discovery/TranscriptQuickScan.h"

namespace pellix {

namespace {

QString claudeCut(const QString& text) {
    // A prompt that yields no title becomes the empty text, which cannot equal a listed title
    // because empty ones are turned away earlier.
    return titleFromPrompt(text).value_or(QString());
}

std::optional<SessionTitleSource> claudeSource(const LocalSession& session) {
    // The listing takes the index's prompt when it gives a title, else the transcript's.
    const QString indexPath = QFileInfo(session.path).absolutePath() + QStringLiteral("/sessions-index.json");
    std::optional<QString> prompt = indexedFirstPrompt(indexPath, session.id);
    // With the title "Add tests" and an index prompt that cuts to "Fix login", the index is passed
    // over and the transcript scanned.
    if (!prompt || claudeCut(*prompt) != *session.title) {
        prompt = scanTitlePrompt(session.path);
    }
    // Checked again because the prompt may now be the transcript's, which can have changed too.
    if (prompt && claudeCut(*prompt) == *session.title) {
        return SessionTitleSource{std::move(*prompt), claudeCut};
    }
    return std::nullopt;
}

// The transcript itself, as it is now: the index may still describe an older state of it.
std::optional<SessionTitleSource> currentClaudeSource(const LocalSession& session) {
    std::optional<QString> prompt = scanTitlePrompt(session.path);
    if (!prompt) {
        return std::nullopt;
    }
    return SessionTitleSource{std::move(*prompt), claudeCut};
}

QString copilotCut(const QString& text) {
    return firstCharacters(text, kCopilotTitleCharacters);
}

// The prompts of a Copilot session's requests in order, until `take` accepts one.
template <typename Take>
std::optional<SessionTitleSource> copilotPrompt(const LocalSession& session, const QByteArray* contents, Take&& take) {
    // Declared outside the branch because `contents` may point to it for the whole loop.
    QByteArray read;
    if (!contents) {
        QFile file(session.path);
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        read = file.readAll();
        contents = &read;
    }
    for (const nlohmann::json& request : parseCopilotRequests(*contents)) {
        const auto message = request.find("message");
        // A malformed request is skipped, so it doesn't hide a usable prompt after it.
        if (message == request.end() || !message->is_object()) {
            continue;
        }
        const auto text = message->find("text");
        if (text == message->end() || !text->is_string()) {
            continue;
        }
        QString prompt = QString::fromStdString(text->get<std::string>());
        if (take(prompt)) {
            return SessionTitleSource{std::move(prompt), copilotCut};
        }
    }
    return std::nullopt;
}

std::optional<SessionTitleSource> copilotSource(const LocalSession& session, const QByteArray* contents) {
    // Compares cuts, so a title taken from a later request is still found; of several prompts with
    // the same cut, the first wins.
    return copilotPrompt(session, contents,
                         [&](const QString& prompt) { return copilotCut(prompt) == *session.title; });
}

// The first request with a prompt, which the listing takes its title from.
std::optional<SessionTitleSource> currentCopilotSource(const LocalSession& session, const QByteArray* contents) {
    return copilotPrompt(session, contents, [](const QString& prompt) { return !prompt.isEmpty(); });
}

} // namespace

std::optional<SessionTitleSource> findSessionTitleSource(const LocalSession& session,
                                                         const QByteArray* copilotContents) {
    if (!session.title || session.title->isEmpty()) {
        return std::nullopt;
    }
    if (session.provider == kCopilotProvider) {
        return copilotSource(session, copilotContents);
    }
    return claudeSource(session);
}

std::optional<SessionTitleSource> uploadTitleSource(const LocalSession& session, const QByteArray* copilotContents) {
    // Needed here as well: the search below also answers none for a session without a title, and
    // the fallback would then supply a prompt for it.
    if (!session.title || session.title->isEmpty()) {
        return std::nullopt;
    }
    if (std::optional<SessionTitleSource> source = findSessionTitleSource(session, copilotContents)) {
        return source;
    }
    return session.provider == kCopilotProvider ? currentCopilotSource(session, copilotContents)
                                                : currentClaudeSource(session);
}

} // namespace pellix
