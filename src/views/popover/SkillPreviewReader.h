#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

#include "records/LocalSkill.h"

namespace pellix {

// The head of a skill's SKILL.md as its expanded row shows it. Reading blocks on the file, so it runs on a
// worker thread.
namespace skillpreview {

// How much of SKILL.md is read: far more than ten lines need, and a bound on a file of any size.
inline constexpr qint64 headBytes = 256 * 1024;
inline constexpr int headLines = 10;

// The first ten pieces of `bytes` split at line feeds (carriage returns and empty lines kept), joined again;
// none when they are no UTF-8 text. `cut` says the bytes end at the read limit, where a character may have been
// cut short; only that character is dropped.
std::optional<QString> headOf(QByteArrayView bytes, bool cut);

// None when SKILL.md is not a regular file inside the skill's folder (a link, a FIFO, missing) or no UTF-8
// text. The file is opened without following links and without blocking, so a FIFO cannot hold the reader.
std::optional<QString> readSkillHead(const LocalSkill& skill);

} // namespace skillpreview

} // namespace pellix
