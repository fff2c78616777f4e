#include <QStringList>
#include <gtest/gtest.h>

#include "theme/Palette.h"
#include "views/popover/ListText.h"

namespace pellix {
namespace {

const QColor base = Catppuccin::frappe().text;
const QColor yellow = Catppuccin::frappe().yellow;
const QColor yellowBack = [] {
    QColor c = Catppuccin::frappe().yellow;
    c.setAlphaF(0.15f);
    return c;
}();

// The highlighted parts of a styled title, in order, as the characters they cover.
QStringList marked(const StyledText& styled) {
    QStringList parts;
    for (const QTextLayout::FormatRange& range : styled.formats) {
        if (range.format.foreground().color() == yellow) {
            EXPECT_EQ(range.format.background().color(), yellowBack);
            parts.append(styled.text.mid(range.start, range.length));
        }
    }
    return parts;
}

TEST(HighlightedTitleTest, MarksEveryOccurrenceOfTheQuery) {
    struct Case {
        QString title;
        QString query;
        QStringList expected;
    };
    const Case cases[] = {
        {"Hello World", "WORLD", {"World"}},
        {"aaaa", "aa", {"aa", "aa"}},
        {"Hello World", "  world\t", {"World"}},
        {"Hello World", QStringLiteral("\u00a0world\u2003"), {"World"}},
        {"Hello World", "xyz", {}},
        // A line break at the end of the query stays and must match one.
        {"Hello World", "world\n", {}},
        {"first line\nsecond", "line\n", {"line\n"}},
        // Characters outside the basic plane and before the match keep the span on the right letters.
        {QStringLiteral("🚀 Launch plan 🚀"), "launch", {"Launch"}},
        {QStringLiteral("日本語のタイトル"), QStringLiteral("タイトル"), {QStringLiteral("タイトル")}},
        // Lower-casing "İ" gives two characters, lower-casing "ẞ" a shorter UTF-8 form: the spans after
        // them still cover exactly the matched letters.
        {QStringLiteral("İİ abc"), "ABC", {"abc"}},
        {QStringLiteral("GROẞE Straße"), QStringLiteral("straße"), {QStringLiteral("Straße")}},
        {QStringLiteral("ẞ plan ẞ"), QStringLiteral("ß"), {QStringLiteral("ẞ"), QStringLiteral("ẞ")}},
        {QStringLiteral("İstanbul trip"), QStringLiteral("İSTANBUL"), {QStringLiteral("İstanbul")}},
        // "i" alone is only part of the lower-cased "İ" and does not mark it.
        {QStringLiteral("İ"), "i", {}},
        // Canonical equivalence: precomposed and decomposed forms match each other, whole characters only.
        {QStringLiteral("Caf\u00e9 notes"), QStringLiteral("cafe\u0301"), {QStringLiteral("Caf\u00e9")}},
        {QStringLiteral("Cafe\u0301 notes"), QStringLiteral("caf\u00e9"), {QStringLiteral("Cafe\u0301")}},
        {QStringLiteral("Cafe\u0301"), QStringLiteral("cafe"), {}},
    };
    for (const Case& c : cases) {
        const auto styled = highlightedTitle(c.title, c.query, base, yellow, yellowBack);
        ASSERT_TRUE(styled) << c.title.toStdString();
        EXPECT_EQ(styled->text, c.title);
        EXPECT_EQ(marked(*styled), c.expected) << c.title.toStdString() << " / " << c.query.toStdString();
        // The spans cover the whole title once, in order, the rest in the base colour.
        int covered = 0;
        for (const QTextLayout::FormatRange& range : styled->formats) {
            EXPECT_EQ(range.start, covered);
            covered += range.length;
        }
        EXPECT_EQ(covered, c.title.size()) << c.title.toStdString();
    }
}

TEST(HighlightedTitleTest, BlankQueryGivesNone) {
    for (const QString& query : {QString(), QStringLiteral("   "), QStringLiteral("\t \u00a0")}) {
        EXPECT_FALSE(highlightedTitle("Hello", query, base, yellow, yellowBack));
    }
    // A bare line break is not blank.
    EXPECT_TRUE(highlightedTitle("Hello", "\n", base, yellow, yellowBack));
}

TEST(RelativeTimeTest, AgesAtEachBoundary) {
    const TimePoint now(1'750'000'000.0);
    struct Case {
        double age;
        const char* text;
    };
    const Case cases[] = {
        {0, "just now"},     {59.9, "just now"},  {60, "1m ago"},    {3599, "59m ago"},
        {3600, "1h ago"},    {86399, "23h ago"},  {86400, "1d ago"}, {400 * 86400.0, "400d ago"},
        {-3600, "just now"}, {-1e30, "just now"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(relativeTime(TimePoint(now.secondsSinceEpoch() - c.age), now), QString::fromLatin1(c.text)) << c.age;
    }
    EXPECT_EQ(relativeTime(TimePoint::distantPast(), now), QStringLiteral("739416d ago"));
}

TEST(RelativeTimeTest, AgesThatAreNoNumberStayDefined) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(relativeTime(TimePoint(nan), TimePoint(0)), QStringLiteral("just now"));
    EXPECT_EQ(relativeTime(TimePoint(inf), TimePoint(0)), QStringLiteral("just now"));
    EXPECT_EQ(relativeTime(TimePoint(-inf), TimePoint(0)), QStringLiteral("1000000000000000d ago"));
    EXPECT_EQ(relativeTime(TimePoint(-1e300), TimePoint(0)), QStringLiteral("1000000000000000d ago"));
}

TEST(ExtractTextContentTest, ReadsTextsAndTextParts) {
    struct Case {
        const char* json;
        const char* text;
    };
    const Case cases[] = {
        {R"("plain")", "plain"},
        {R"([{"type":"text","text":"a"},{"type":"image","source":{}},{"type":"text","text":"b"}])", "a\nb"},
        {R"(["plain",{"type":"text","text":"b"}])", ""},
        {R"([])", ""},
        {R"([{"type":"text"},{"type":"text","text":7},{"type":"Text","text":"x"},{"text":"y"}])", ""},
        {R"([{"type":"tool_use"},{"type":"text","text":""},{"type":"text","text":"z"}])", "\nz"},
        {R"(null)", ""},
        {R"(12)", ""},
        {R"(true)", ""},
        {R"({"type":"text","text":"x"})", ""},
    };
    for (const Case& c : cases) {
        const nlohmann::json value = nlohmann::json::parse(c.json);
        EXPECT_EQ(extractTextContent(&value), QString::fromUtf8(c.text)) << c.json;
    }
    EXPECT_EQ(extractTextContent(nullptr), QString());
}

} // namespace
} // namespace pellix
