#pragma once

#include <QList>
#include <QString>
#include <QThreadPool>
#include <optional>

#include "records/LocalSession.h"

namespace pellix {

// VS Code's workspace storage, where Copilot Chat keeps one "chatSessions" folder per workspace: on Linux
// $XDG_CONFIG_HOME/Code/User/workspaceStorage, on macOS under ~/Library/Application Support.
QString copilotStorageRoot();

// The Copilot Chat sessions of every workspace under `storageRoot`, workspaces and then their session files
// in listing order. Nothing is cached: every call reads the folders again. With `readPool`, the session
// files are read on it, as many at once as it has threads; the calling thread waits and must not be one of
// them.
QList<LocalSession> discoverCopilotSessions(const QString& storageRoot, QThreadPool* readPool = nullptr);

// The project label of a workspace folder, from the "folder" file address in its workspace.json; empty
// when there is none.
QString copilotWorkspaceProject(const QString& workspaceFolder);

// Title (first prompt, up to 200 characters) and turn count of one session file.
struct CopilotQuickMeta {
    std::optional<QString> title;
    qint64 turns = 0;

    bool operator==(const CopilotQuickMeta&) const = default;
};
CopilotQuickMeta copilotQuickMeta(const QString& path);

// "cp-" and the first 8 bytes of the SHA-256 of the path's UTF-8 bytes in lower-case hexadecimal; the
// same in every run for the same path.
QString copilotStableID(const QString& path);

} // namespace pellix
