#pragma once

#include <QString>
#include <map>
#include <optional>
#include <vector>

#include "records/LocalSkill.h"

namespace pellix {

// What a skill push sends, read from the skill's folder when the push runs: the text of its SKILL.md and one
// entry per readable file, {"path": the path inside the folder, "content": the bytes in standard base64}, in
// the order of the skill's file list.
//
// Every file is opened relative to the skill's folder, one path step at a time, and no step may be a symbolic
// link, "." or "..". A file that has turned into a link, or a listed path that would leave the folder, is
// not read, so a push never carries a file from outside the skill's folder.
struct SkillPushContent {
    QString content;
    std::vector<std::map<QString, QString>> files;

    // None when SKILL.md cannot be read or is not UTF-8 text; unreadable further files are left out.
    static std::optional<SkillPushContent> read(const LocalSkill& skill);

    // The bytes of `relativePath` inside `folder`, read by the rule above (only the first `limit` bytes when
    // `limit` is not negative); none when that is not possible.
    static std::optional<QByteArray> readInside(const QString& folder, const QString& relativePath, qint64 limit = -1);
};

} // namespace pellix
