#include "api/SkillPushContent.h"

#include <QDir>
#include <QStringDecoder>

#include "discovery/SkillFolderFile.h"

namespace pellix {

namespace {

QString describe(skillfolder::Failure failure) {
    switch (failure) {
    case skillfolder::Failure::link:
        return QStringLiteral("SKILL.md is a symbolic link; a skill is pushed only from the files inside its folder");
    case skillfolder::Failure::notRegularFile:
        return QStringLiteral("SKILL.md is not a regular file");
    case skillfolder::Failure::notInside:
    case skillfolder::Failure::unreadable:
    case skillfolder::Failure::none:
        break;
    }
    return QStringLiteral("SKILL.md cannot be read");
}

} // namespace

std::optional<SkillPushContent> SkillPushContent::read(const LocalSkill& skill, QString* refusal) {
    const QString mainFile = QDir(skill.path).relativeFilePath(skill.skillMDPath);
    skillfolder::Failure failure = skillfolder::Failure::none;
    const std::optional<QByteArray> mainBytes = skillfolder::read(skill.path, mainFile, -1, &failure);
    if (!mainBytes) {
        if (refusal != nullptr) {
            *refusal = describe(failure);
        }
        return std::nullopt;
    }
    // The text goes up unchanged, a leading byte-order mark included.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    SkillPushContent result;
    result.content = decoder.decode(*mainBytes);
    if (decoder.hasError()) {
        if (refusal != nullptr) {
            *refusal = QStringLiteral("SKILL.md is not UTF-8 text");
        }
        return std::nullopt;
    }
    for (const SkillLocalFile& file : skill.files) {
        if (const std::optional<QByteArray> bytes = skillfolder::read(skill.path, file.path)) {
            result.files.push_back({{QStringLiteral("path"), file.path},
                                    {QStringLiteral("content"), QString::fromLatin1(bytes->toBase64())}});
        }
    }
    return result;
}

} // namespace pellix
