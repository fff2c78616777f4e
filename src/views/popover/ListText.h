#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "records/TimePoint.h"
#include "views/kit/StyledText.h"

namespace pellix {

// The short texts of the popover's lists.

// Every occurrence of `query` (trimmed of spaces and tabs, compared without case and by canonical
// equivalence) in `title`, coloured `highlightColor` on `highlightBackground`, the rest in `baseColor`.
// None when the trimmed query is empty. Occurrences are found in the lower-cased title and mapped back
// character by character, so a lower-case form of another length never marks the wrong characters; an
// occurrence that starts or ends inside a character is not one.
std::optional<StyledText> highlightedTitle(const QString& title, const QString& query, const QColor& baseColor,
                                           const QColor& highlightColor, const QColor& highlightBackground);

// The age of `date` as "just now", "5m ago", "3h ago" or "400d ago"; future dates are "just now".
QString relativeTime(TimePoint date, TimePoint now = TimePoint::now());
QString relativeTime(const QDateTime& date, const QDateTime& now = QDateTime::currentDateTimeUtc());

// The text of a transcript message's "content": the text itself, or the "text" parts of an array of objects
// joined by line feeds; empty for anything else. `content` null means the message has none.
QString extractTextContent(const nlohmann::json* content);

} // namespace pellix
