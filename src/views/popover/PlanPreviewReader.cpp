/*
 * Turns the first 2048 bytes of a plan file into a short preview. parsePlanPreview reads the head
 * and passes it to fromHead, which gives up on invalid UTF-8 and otherwise walks the lines once.
 */
#include "views/popover/PlanPreviewReader.h"

#include <QStringDecoder>
#include <QStringList>

#include "discovery/TextPrefix.h"
#include "views/popover/SessionPreviewReader.h"

namespace pellix {

namespace planpreview {

std::optional<QString> fromHead(QByteArrayView head) {
    // Stateless decoding reports a character cut off at the end as an error, so the head must end
    // on a whole one.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(head);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    const QLatin1StringView delimiter("+++");
    QStringList kept;
    bool inFrontMatter = false;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        const QStringView trimmed = trimHorizontalSpace(line);
        if (inFrontMatter) {
            if (trimmed == delimiter) {
                inFrontMatter = false;
            }
            continue;
        }
        // Front matter only opens the file: after the first kept line a "+++" is text like any other.
        if (kept.isEmpty() && trimmed == delimiter) {
            // The lines "+++", "a = 1", "+++", "Goal" give "Goal". Without a closing "+++" in the
            // head, the rest is skipped and there is no preview.
            inFrontMatter = true;
            continue;
        }
        if (!trimmed.isEmpty()) {
            kept.append(trimmed.toString());
            if (kept.size() == keptLines) {
                break;
            }
        }
    }
    if (kept.isEmpty()) {
        return std::nullopt;
    }
    return kept.join(QLatin1Char('\n'));
}

} // namespace planpreview

std::optional<QString> parsePlanPreview(const QString& path) {
    const std::optional<QByteArray> head = sessionpreview::readHead(path, planpreview::headBytes);
    if (!head) {
        return std::nullopt;
    }
    return planpreview::fromHead(*head);
}

} // namespace pellix
