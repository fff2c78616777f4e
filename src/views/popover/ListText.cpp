#include "views/popover/ListText.h"

#include <QTextBoundaryFinder>
#include <cmath>
#include <vector>

namespace pellix {

namespace {

// Spaces and tabs, not line breaks: a query ending in a line break must match one.
bool isTrimmable(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimmedQuery(const QString& query) {
    qsizetype start = 0;
    qsizetype end = query.size();
    while (start < end && isTrimmable(query[start])) {
        ++start;
    }
    while (end > start && isTrimmable(query[end - 1])) {
        --end;
    }
    return query.mid(start, end - start);
}

// The comparison form of a text: lower case (Unicode default mapping, no locale) and decomposed, so "é"
// and "e" + U+0301 compare equal.
QString searchKey(const QString& text) {
    return text.toLower().normalized(QString::NormalizationForm_D);
}

// The title's search key built character by character (grapheme clusters), remembering where each
// character's key starts, so any span of the key maps back to whole characters of the title.
struct KeyedTitle {
    QString key;
    std::vector<qsizetype> keyStarts;   // per character, where its key starts; plus the key's end
    std::vector<qsizetype> titleStarts; // per character, where it starts in the title; plus the title's end
};

KeyedTitle keyed(const QString& title) {
    KeyedTitle result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, title);
    qsizetype start = 0;
    while (start < title.size()) {
        qsizetype next = finder.toNextBoundary();
        if (next <= start) {
            next = title.size();
        }
        result.keyStarts.push_back(result.key.size());
        result.titleStarts.push_back(start);
        result.key += searchKey(title.mid(start, next - start));
        start = next;
    }
    result.keyStarts.push_back(result.key.size());
    result.titleStarts.push_back(title.size());
    return result;
}

// The character whose key starts exactly at `position`, or -1 when `position` lies inside one.
qsizetype characterAt(const std::vector<qsizetype>& starts, qsizetype position) {
    const auto it = std::lower_bound(starts.begin(), starts.end(), position);
    return it != starts.end() && *it == position ? it - starts.begin() : -1;
}

QTextLayout::FormatRange span(qsizetype start, qsizetype end, const QColor& foreground,
                              const std::optional<QColor>& background) {
    QTextLayout::FormatRange range;
    range.start = int(start);
    range.length = int(end - start);
    range.format.setForeground(foreground);
    if (background) {
        range.format.setBackground(*background);
    }
    return range;
}

} // namespace

std::optional<StyledText> highlightedTitle(const QString& title, const QString& query, const QColor& baseColor,
                                           const QColor& highlightColor, const QColor& highlightBackground) {
    const QString needle = searchKey(trimmedQuery(query));
    if (needle.isEmpty()) {
        return std::nullopt;
    }
    const KeyedTitle haystack = keyed(title);
    StyledText styled{title, {}};
    qsizetype plainFrom = 0;
    qsizetype from = 0;
    while (true) {
        const qsizetype found = haystack.key.indexOf(needle, from);
        if (found < 0) {
            break;
        }
        const qsizetype first = characterAt(haystack.keyStarts, found);
        const qsizetype last = characterAt(haystack.keyStarts, found + needle.size());
        if (first < 0 || last < 0) {
            from = found + 1;
            continue;
        }
        const qsizetype start = haystack.titleStarts[size_t(first)];
        const qsizetype end = haystack.titleStarts[size_t(last)];
        if (start > plainFrom) {
            styled.formats.append(span(plainFrom, start, baseColor, std::nullopt));
        }
        styled.formats.append(span(start, end, highlightColor, highlightBackground));
        plainFrom = end;
        from = found + needle.size();
    }
    if (plainFrom < title.size()) {
        styled.formats.append(span(plainFrom, title.size(), baseColor, std::nullopt));
    }
    return styled;
}

QString relativeTime(TimePoint date, TimePoint now) {
    const double age = now.secondsSinceEpoch() - date.secondsSinceEpoch();
    // NaN and any age under a minute, the future included, read as now.
    if (!(age >= 60)) {
        return QStringLiteral("just now");
    }
    const auto whole = [](double value) {
        // Beyond any real date; keeps the conversion defined for an infinite or absurd age.
        constexpr double limit = 1e15;
        return QString::number(qint64(std::trunc(std::min(value, limit))));
    };
    if (age < 3600) {
        return whole(age / 60) + QStringLiteral("m ago");
    }
    if (age < 86400) {
        return whole(age / 3600) + QStringLiteral("h ago");
    }
    return whole(age / 86400) + QStringLiteral("d ago");
}

QString relativeTime(const QDateTime& date, const QDateTime& now) {
    return relativeTime(TimePoint::fromDateTime(date), TimePoint::fromDateTime(now));
}

QString extractTextContent(const nlohmann::json* content) {
    if (!content) {
        return {};
    }
    if (content->is_string()) {
        return QString::fromStdString(content->get<std::string>());
    }
    if (!content->is_array()) {
        return {};
    }
    for (const nlohmann::json& part : *content) {
        if (!part.is_object()) {
            return {};
        }
    }
    QStringList texts;
    for (const nlohmann::json& part : *content) {
        const auto type = part.find("type");
        const auto text = part.find("text");
        if (type != part.end() && type->is_string() && type->get_ref<const std::string&>() == "text" &&
            text != part.end() && text->is_string()) {
            texts.append(QString::fromStdString(text->get<std::string>()));
        }
    }
    return texts.join(QLatin1Char('\n'));
}

} // namespace pellix
