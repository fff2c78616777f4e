/*
 * Cuts and trims text for display by what a reader sees as characters and blanks rather than by
 * raw code units. The three functions keep no state and can be called in any order.
 */
#include "discovery/TextPrefix.h"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include "common/Utf16.h"

namespace pellix {

QString firstCharacters(const QString& text, qsizetype count) {
    // Every cluster holds at least one UTF-16 unit, so a text this short cannot hold more clusters.
    if (text.size() <= count) {
        return text;
    }
    if (count <= 0) {
        return QString();
    }
    UErrorCode status = U_ZERO_ERROR;
    // The root locale keeps the cut independent of the user's language settings.
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) {
        // Without a usable iterator the count falls back to UTF-16 units.
        return text.left(count);
    }
    UText* utext = utext_openUChars(nullptr, utf16Units(text), text.size(), &status);
    if (U_FAILURE(status)) {
        utext_close(utext);
        return text.left(count);
    }
    breaks->setText(utext, status);
    // The iterator's boundaries are UTF-16 offsets, so `end` can go straight to `left`. For "e",
    // U+0301, "x" and a count of 1, `next` gives 2 and both units of the accented letter are kept.
    int32_t end = breaks->first();
    for (qsizetype taken = 0; taken < count; ++taken) {
        const int32_t next = breaks->next();
        if (next == icu::BreakIterator::DONE) {
            break;
        }
        end = next;
    }
    utext_close(utext);
    return text.left(end);
}

QString trimWhitespaceAndNewlines(const QString& text) {
    // QChar::isSpace covers the Unicode separators, the C0 controls tab to carriage return and U+0085.
    return text.trimmed();
}

QStringView trimHorizontalSpace(QStringView text) {
    const auto isHorizontalSpace = [](QChar ch) {
        return ch == QLatin1Char('\t') || ch.category() == QChar::Separator_Space;
    };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHorizontalSpace(text[begin])) {
        ++begin;
    }
    // Stopping at `begin` makes an all-blank text an empty view.
    while (end > begin && isHorizontalSpace(text[end - 1])) {
        --end;
    }
    return text.sliced(begin, end - begin);
}

} // namespace pellix
