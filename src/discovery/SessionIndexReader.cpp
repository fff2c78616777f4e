/*
 * Turns a folder's index into session records without opening most transcripts. The JSON is
 * decoded into local structs whose type errors discard the whole index; each entry is then checked
 * against its transcript's current attributes and becomes a session or is dropped. The transcript
 * itself is scanned only when the indexed prompt yields no title. States of the transcripts looked
 * at are collected along the way, for dropped entries too, because those also shape the result.
 */
#include "discovery/SessionIndexReader.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

#include "discovery/FileSystem.h"
#include "discovery/ProjectLabels.h"
#include "discovery/TranscriptQuickScan.h"
#include "records/DecodeError.h"
#include "records/JsonFields.h"

namespace pellix {

namespace {

struct IndexEntry {
    QString sessionId;
    std::optional<QString> firstPrompt;
    std::optional<qint64> messageCount;
    std::optional<QString> gitBranch;
    std::optional<double> fileMtime;
    bool isSidechain = false;

    // Throws when a field has the wrong type. decodeIndex catches that around the whole document,
    // so one bad entry costs the folder its entire index.
    static IndexEntry fromJson(const nlohmann::json& json) {
        using namespace json_fields;
        const nlohmann::json& entry = object(json, "index entry");
        IndexEntry result;
        result.sessionId = requiredText(entry, "sessionId");
        result.firstPrompt = optionalText(entry, "firstPrompt");
        result.messageCount = optionalInt(entry, "messageCount");
        optionalText(entry, "created"); // checked for its type, otherwise unused
        optionalText(entry, "modified");
        result.gitBranch = optionalText(entry, "gitBranch");
        const auto mtime = entry.find("fileMtime");
        if (mtime != entry.end() && !mtime->is_null()) {
            if (!mtime->is_number()) {
                throw DecodeError("\"fileMtime\" is not a number");
            }
            result.fileMtime = mtime->get<double>();
        }
        result.isSidechain = optionalBool(entry, "isSidechain").value_or(false);
        return result;
    }
};

struct SessionsIndex {
    std::optional<std::vector<IndexEntry>> entries;
    std::optional<QString> originalPath;

    static SessionsIndex fromJson(const nlohmann::json& json) {
        using namespace json_fields;
        const nlohmann::json& index = object(json, "sessions index");
        optionalInt(index, "version");
        return SessionsIndex{optionalArray<IndexEntry>(index, "entries"), optionalText(index, "originalPath")};
    }
};

std::optional<SessionsIndex> decodeIndex(const QString& indexPath) {
    const std::optional<QByteArray> bytes = fs::readSmallFile(indexPath);
    if (!bytes) {
        return std::nullopt;
    }
    // The last argument turns parse exceptions off; a syntax error comes back as a discarded value
    // instead.
    const nlohmann::json json = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (json.is_discarded()) {
        return std::nullopt;
    }
    try {
        return SessionsIndex::fromJson(json);
    } catch (const DecodeError&) {
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::optional<LocalSession> sessionFromEntry(const IndexEntry& entry, const QString& projectPath, const QString& label,
                                             QList<IndexedTranscriptState>* transcripts,
                                             const TranscriptAttributes& attributesOf) {
    // The id becomes part of a path: anything but a plain file name could point outside the folder.
    if (entry.isSidechain || !isPlainFileName(entry.sessionId)) {
        return std::nullopt;
    }
    const QString path = projectPath + QLatin1Char('/') + entry.sessionId + QStringLiteral(".jsonl");
    // One look serves both tests: a missing transcript has no attributes either.
    const std::optional<fs::FileAttributes> attributes = transcriptAttributes(attributesOf, path);
    // Recorded before the entry can be dropped below: a missing or stale transcript that changes
    // later must make a remembered result invalid. Entries refused above need no record, as the
    // index alone decides them.
    if (transcripts != nullptr) {
        transcripts->append({path, attributes ? std::optional(attributes->stamp) : std::nullopt});
    }
    if (!attributes) {
        return std::nullopt;
    }
    // A transcript touched since it was indexed is left to the caller, which reads it itself.
    if (entry.fileMtime && std::fabs(attributes->modified.secondsSinceEpoch() - *entry.fileMtime / 1000.0) > 1.0) {
        // The indexed time is in milliseconds, the file's in seconds. With 1700000000500 in the
        // index, a file time of 1700000001.2 is 0.7 s away and passes, while 1700000001.75 is 1.25
        // s away and is dropped. An entry without an indexed time skips this test.
        return std::nullopt;
    }
    LocalSession session;
    session.id = entry.sessionId;
    session.provider = kClaudeProvider;
    session.path = path;
    session.project = label;
    session.turnCount = entry.messageCount.value_or(0);
    session.fileSize = attributes->size;
    session.modified = attributes->modified;
    session.gitBranch = entry.gitBranch;
    if (entry.firstPrompt) {
        session.title = titleFromPrompt(*entry.firstPrompt);
    }
    // No prompt, or one that gives no title, costs a read of the transcript. If that finds none
    // either, the message count decides: 3 keeps the session untitled, while 0 or no count drops
    // it.
    if (!session.title) {
        session.title = scanSessionFile(path).title;
        if (!session.title && session.turnCount == 0) {
            return std::nullopt;
        }
    }
    return session;
}

} // namespace

std::optional<QString> indexedFirstPrompt(const QString& indexPath, const QString& sessionId) {
    const std::optional<SessionsIndex> index = decodeIndex(indexPath);
    if (!index || !index->entries) {
        return std::nullopt;
    }
    for (const IndexEntry& entry : *index->entries) {
        // The first entry that matches and is no sidechain ends the search, even if it has no
        // prompt.
        if (entry.sessionId == sessionId && !entry.isSidechain) {
            return entry.firstPrompt;
        }
    }
    return std::nullopt;
}

bool isPlainFileName(const QString& name) {
    // Refuses ".." anywhere in the name, so "a..b" fails as well as "..".
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QStringLiteral("..")) &&
           !name.contains(QChar(u'\0'));
}

std::optional<fs::FileAttributes> transcriptAttributes(const TranscriptAttributes& known, const QString& path) {
    return known ? known(path) : fs::fileAttributes(path);
}

SessionIndexResult readSessionIndex(const QString& indexPath, const QString& projectPath, const QString& encodedDir,
                                    QList<IndexedTranscriptState>* transcripts,
                                    const TranscriptAttributes& attributesOf) {
    const std::optional<SessionsIndex> index = decodeIndex(indexPath);
    if (!index) {
        return {};
    }
    // An absent or empty original path falls back to decoding the folder's own name.
    const QString label = index->originalPath && !index->originalPath->isEmpty()
                              ? projectLabelFromAbsPath(*index->originalPath)
                              : decodeEncodedProjectPath(encodedDir);
    if (!index->entries || index->entries->empty()) {
        return {std::nullopt, label};
    }
    QList<LocalSession> sessions;
    for (const IndexEntry& entry : *index->entries) {
        if (auto session = sessionFromEntry(entry, projectPath, label, transcripts, attributesOf)) {
            sessions.append(std::move(*session));
        }
    }
    // When every entry was dropped the caller gets no list rather than an empty one, but still the
    // label.
    if (sessions.isEmpty()) {
        return {std::nullopt, label};
    }
    return {std::move(sessions), label};
}

} // namespace pellix
