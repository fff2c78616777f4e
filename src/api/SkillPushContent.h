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
// Every file is read as discovery and the preview read it (skillfolder::read): never through a symbolic link
// below the skill's folder nor from a path that would leave it, so a push never carries a file from outside
// the skill's folder.
struct SkillPushContent {
    QString content;
    std::vector<std::map<QString, QString>> files;

    // None when SKILL.md cannot be read or is not UTF-8 text; then `refusal`, when given, receives the reason
    // as the user is told it. Unreadable further files are left out.
    static std::optional<SkillPushContent> read(const LocalSkill& skill, QString* refusal = nullptr);
};

} // namespace pellix
