#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace pellix::ResourceBundle {

// The folder that carries the program's fonts, looked for beside the executable and in the installed data
// folder.
inline constexpr char name[] = "CorvanePellix_CorvanePellix";
inline constexpr char folderName[] = "CorvanePellix_CorvanePellix.bundle";

// The folders searched, in order: the installed data folder, the data folder relative to the executable (a
// relocated install), and the executable's own folder (the build tree).
QStringList candidateFolders();
// The first candidate that holds the bundle folder; none when no candidate does.
std::optional<QString> find(const QStringList& candidates);
// find(candidates), or the process ends with "unable to find bundle named CorvanePellix_CorvanePellix" on
// standard error and a failure status.
QString findOrExit(const QStringList& candidates);
// The bundle folder of this process, looked up once; a missing bundle ends the process as findOrExit does.
const QString& module();

} // namespace pellix::ResourceBundle
