#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <map>
#include <optional>

namespace pellix::bench {

// What to put into a generated home folder.
struct GeneratedHomeOptions {
    int projectFolders = 50;
    int transcriptsPerFolder = 40;
    qint64 transcriptBytes = 200 * 1024; // about; every transcript ends on a whole line
    int indexedFolders = 25;             // the first folders get a sessions-index.json listing all their transcripts
    int copilotWorkspaces = 10;
    int copilotSessions = 200; // half whole-file ".json", half patch-log ".jsonl"
};

// A home folder in a temporary directory, filled with Claude Code project folders and transcripts and with
// Copilot Chat sessions in VS Code's workspace storage. While it lives, HOME, TMPDIR and XDG_CONFIG_HOME
// point into it; the destructor restores them and deletes everything. Content is deterministic.
class GeneratedHome {
public:
    explicit GeneratedHome(const GeneratedHomeOptions& options = {});
    ~GeneratedHome();
    GeneratedHome(const GeneratedHome&) = delete;
    GeneratedHome& operator=(const GeneratedHome&) = delete;

    QString home() const;
    QString projectsDir() const;
    QString copilotStorageRoot() const;
    // Every Claude Code transcript written, and their total size in bytes.
    const QStringList& transcripts() const { return m_transcripts; }
    qint64 transcriptBytes() const { return m_transcriptBytes; }
    // The Copilot Chat session files written.
    const QStringList& copilotSessions() const { return m_copilotSessions; }
    // What a scan without a metadata cache has to open: every index file, and the transcripts that no
    // index lists.
    const QStringList& scanReads() const { return m_scanReads; }
    // Every file written, for eviction from the page cache.
    QStringList allFiles() const;

private:
    void writeProjects(const GeneratedHomeOptions& options);
    void writeCopilot(const GeneratedHomeOptions& options);

    QTemporaryDir m_dir;
    std::map<QByteArray, std::optional<QByteArray>> m_savedEnvironment;
    QStringList m_transcripts;
    qint64 m_transcriptBytes = 0;
    QStringList m_copilotSessions;
    QStringList m_scanReads;
};

// Reads every byte of `paths` once in 64 KiB chunks; returns the number of bytes read.
qint64 readAllBytes(const QStringList& paths);

// The same on `threads` threads, each taking the next unread file, as the scan spreads its reads.
qint64 readAllBytes(const QStringList& paths, int threads);

// Drops the files' pages from the page cache (written back first), so the next read comes from the disk.
void evictFromPageCache(const QStringList& paths);

} // namespace pellix::bench
