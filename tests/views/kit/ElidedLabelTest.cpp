#include <gtest/gtest.h>

#include "theme/Palette.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/MonoFont.h"

namespace pellix {
namespace {

QTextLayout::FormatRange yellowSpan(int start, int length) {
    QTextLayout::FormatRange range;
    range.start = start;
    range.length = length;
    range.format.setForeground(Catppuccin::frappe().yellow);
    return range;
}

int charWidth() {
    return QFontMetrics(monoFont(12)).horizontalAdvance(QLatin1Char('m'));
}

TEST(ElidedLabelTest, CutsTheLastLineAndKeepsSpansOnWhatShows) {
    ElidedLabel label(Catppuccin::frappe().text, monoFont(12));
    label.setStyledText({QStringLiteral("alpha beta gamma delta"), {yellowSpan(6, 4), yellowSpan(17, 5)}});
    label.resize(charWidth() * 12, 20);
    EXPECT_TRUE(label.isElided());
    const auto lines = label.linesForWidth(label.width());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].text.startsWith(QStringLiteral("alpha beta")));
    EXPECT_TRUE(lines[0].text.endsWith(QChar(0x2026)));
    // "beta" keeps its span; "delta" is cut away, and so is its span.
    ASSERT_EQ(lines[0].formats.size(), 1);
    EXPECT_EQ(lines[0].formats[0].start, 6);
    EXPECT_EQ(lines[0].formats[0].length, 4);

    label.resize(charWidth() * 40, 20);
    EXPECT_FALSE(label.isElided());
}

TEST(ElidedLabelTest, LineBreaksAndLineLimits) {
    ElidedLabel label(Catppuccin::frappe().text, monoFont(12));
    label.setText(QStringLiteral("one\ntwo\nthree"));
    // One line: breaks read as spaces, nothing is cut when it fits.
    auto lines = label.linesForWidth(charWidth() * 40);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].text, QStringLiteral("one two three"));

    label.setMaxLines(2);
    lines = label.linesForWidth(charWidth() * 40);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].text.trimmed(), QStringLiteral("one"));
    EXPECT_EQ(lines[1].text, QStringLiteral("two") + QChar(0x2026));

    label.setMaxLines(0);
    EXPECT_EQ(label.linesForWidth(charWidth() * 40).size(), 3);
    EXPECT_EQ(label.heightForWidth(charWidth() * 40), 3 * QFontMetrics(monoFont(12)).height());
}

TEST(ElidedLabelTest, MarkupIsShownAsText) {
    ElidedLabel label(Catppuccin::frappe().text, monoFont(12));
    label.setText(QStringLiteral("<b>bold</b> &amp;"));
    const auto lines = label.linesForWidth(charWidth() * 40);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].text, QStringLiteral("<b>bold</b> &amp;"));
}

} // namespace
} // namespace pellix
