/*
 * Reads a bounded piece of SKILL.md and cuts it down to its first lines. readSkillHead does the
 * file access and tells headOf whether the read limit was reached; headOf decodes and splits
 * without touching the disk.
 */
#include "views/popover/SkillPreviewReader.h"

#include <QDir>
#include <QStringDecoder>
#include <QStringList>

#include "discovery/CopilotSessionReader.h"
#include "discovery/SkillFolderFile.h"

namespace pellix {

namespace skillpreview {

std::optional<QString> headOf(QByteArrayView bytes, bool cut) {
    // Stateless makes an unfinished character at the end an error, so a cut one has to be removed
    // before decoding.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(cut ? withoutCutCharacter(bytes) : bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() > headLines) {
        lines.resize(headLines);
    }
    return lines.join(QLatin1Char('\n'));
}

std::optional<QString> readSkillHead(const LocalSkill& skill) {
    const QString relative = QDir(skill.path).relativeFilePath(skill.skillMDPath);
    const std::optional<QByteArray> bytes = skillfolder::read(skill.path, relative, headBytes);
    if (!bytes) {
        return std::nullopt;
    }
    // A file of exactly headBytes counts as cut too, as the size alone cannot tell the two apart.
    return headOf(*bytes, bytes->size() == headBytes);
}

} // namespace skillpreview

} // namespace pellix
