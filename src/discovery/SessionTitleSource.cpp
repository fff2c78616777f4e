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

std::optional<SessionTitleSource> claudeSource(const LocalSession& session) {
    const auto cut = [](const QString& text) { return titleFromPrompt(text).value_or(QString()); };
    // The listing takes the index's prompt when it gives a title, else the transcript's.
    const QString indexPath = QFileInfo(session.path).absolutePath() + QStringLiteral("/sessions-index.json");
    std::optional<QString> prompt = indexedFirstPrompt(indexPath, session.id);
    if (!prompt || cut(*prompt) != *session.title) {
        prompt = scanTitlePrompt(session.path);
    }
    if (prompt && cut(*prompt) == *session.title) {
        return SessionTitleSource{std::move(*prompt), cut};
    }
    return std::nullopt;
}

std::optional<SessionTitleSource> copilotSource(const LocalSession& session, const QByteArray* contents) {
    QByteArray read;
    if (!contents) {
        QFile file(session.path);
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        read = file.readAll();
        contents = &read;
    }
    const auto cut = [](const QString& text) { return firstCharacters(text, kCopilotTitleCharacters); };
    for (const nlohmann::json& request : parseCopilotRequests(*contents)) {
        const auto message = request.find("message");
        if (message == request.end() || !message->is_object()) {
            continue;
        }
        const auto text = message->find("text");
        if (text == message->end() || !text->is_string()) {
            continue;
        }
        QString prompt = QString::fromStdString(text->get<std::string>());
        if (cut(prompt) == *session.title) {
            return SessionTitleSource{std::move(prompt), cut};
        }
    }
    return std::nullopt;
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

} // namespace pellix
