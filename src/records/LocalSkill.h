#pragma once

#include <QString>
#include <vector>

#include "records/TimePoint.h"

namespace pellix {

struct SkillLocalFile {
    QString path; // relative to the skill folder
    QString absPath;
    qint64 size = 0;
};

// A skill folder found on disk; `modified` is the newest time among its files.
struct LocalSkill {
    QString id;
    QString path;
    QString name;
    QString description;
    QString argumentHint;
    QString skillMDPath;
    std::vector<SkillLocalFile> files;
    TimePoint modified;
};

} // namespace pellix
