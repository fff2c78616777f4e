/*
 * Checks how labels and buttons cut text that does not fit, and what they show instead. Widths are
 * given in characters of the monospaced font, so a case can be worked out by counting letters.
 * Some tests ask linesForWidth directly and need no window; the layout and tooltip tests show real
 * windows, because geometry and hovering depend on them. The button tests hold ActionButton to the
 * same rules as a one-line ElidedLabel: whole at the width it asks for, cut below it, and the full
 * text on hover when cut.
 */
#include <QToolTip>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "support/views/Rendering.h"

#include "theme/Palette.h"
#include "views/kit/ActionButton.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/ElidedText.h"
#include "views/kit/MonoFont.h"

namespace pellix {
namespace {

// Start and length count characters of the whole text, before any cutting, as QTextLayout formats
// do.
QTextLayout::FormatRange yellowSpan(int start, int length) {
    QTextLayout::FormatRange range;
    range.start = start;
    range.length = length;
    range.format.setForeground(Catppuccin::frappe().yellow);
    return range;
}

// Width of one character at the size most tests use; a label n times this wide holds about n
// characters.
int charWidth() {
    return QFontMetrics(monoFont(12)).horizontalAdvance(QLatin1Char('m'));
}

using test::tipOnHover;

TEST(ElidedLabelTest, CutsTheLastLineAndKeepsSpansOnWhatShows) {
    ElidedLabel label(Catppuccin::frappe().text, monoFont(12));
    // The spans cover "beta" (characters 6 to 9) and "delta" (17 to 21). Twelve columns have room
    // for "alpha beta" and the ellipsis, so the second span lies wholly in the part that is cut.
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

    // The text has 22 characters, so 40 columns hold it whole; isElided must follow the new width
    // without the text being set again.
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

    // With two lines allowed the breaks count again. "three" has no line left, so "two" gets the
    // ellipsis although it is far shorter than the width.
    label.setMaxLines(2);
    lines = label.linesForWidth(charWidth() * 40);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].text.trimmed(), QStringLiteral("one"));
    EXPECT_EQ(lines[1].text, QStringLiteral("two") + QChar(0x2026));

    // Zero lifts the limit: each of the three words has its own line, and the height is three line
    // heights.
    label.setMaxLines(0);
    EXPECT_EQ(label.linesForWidth(charWidth() * 40).size(), 3);
    EXPECT_EQ(label.heightForWidth(charWidth() * 40), 3 * QFontMetrics(monoFont(12)).height());
}

// Lines are kept by width between layouts; a new text, new spans or a new font lays them out again.
TEST(ElidedLabelTest, KeptLinesFollowTheTextSpansAndFont) {
    ElidedLabel label(Catppuccin::frappe().text, monoFont(12));
    label.setMaxLines(0);
    const int width = charWidth() * 20;
    label.setText(QStringLiteral("short"));
    ASSERT_EQ(label.linesForWidth(width).size(), 1);
    const int shortHint = label.sizeHint().width();

    // Twelve words make 59 characters. Four words take 19 of the 20 columns, so three lines are
    // needed, at the same width that gave one line for "short".
    label.setText(QStringLiteral("word ").repeated(12).trimmed());
    EXPECT_EQ(label.linesForWidth(width).size(), 3);
    EXPECT_GT(label.sizeHint().width(), shortHint);

    // Text and width stay the same here and just the spans differ, so lines kept by text and width
    // alone would come back without the format.
    label.setStyledText({label.text(), {yellowSpan(0, 4)}});
    const auto styled = label.linesForWidth(width);
    ASSERT_EQ(styled[0].formats.size(), 1);
    EXPECT_EQ(styled[0].formats[0].length, 4);

    // Taken before the font changes. At twice the size about two words fit on a line instead of
    // four, so both the line count and the height must grow.
    const int before = label.heightForWidth(width);
    label.setFont(monoFont(24));
    EXPECT_GT(label.linesForWidth(width).size(), 3);
    EXPECT_GT(label.heightForWidth(width), before);
}

TEST(ElidedLabelTest, MarkupIsShownAsText) {
    ElidedLabel label(Catppuccin::frappe().text, monoFont(12));
    label.setText(QStringLiteral("<b>bold</b> &amp;"));
    const auto lines = label.linesForWidth(charWidth() * 40);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].text, QStringLiteral("<b>bold</b> &amp;"));
}

// Whatever holds it, a wrapping label gets the lines its text takes at the width it is given, its margins
// kept clear, and the last line it may show ends in "…".
TEST(ElidedLabelTest, LayoutsGiveItTheLinesItsWidthNeeds) {
    const QString text = QStringLiteral("word ").repeated(60).trimmed();
    const int lineHeight = QFontMetrics(monoFont(12)).height();
    struct Case {
        const char* name;
        QSizePolicy::Policy holder; // the vertical policy of the row around the label
        int maxLines;
        int margin;
    };
    const Case cases[] = {
        {"row that may grow", QSizePolicy::Preferred, 0, 0},
        {"row held to its hint", QSizePolicy::Maximum, 0, 0},
        {"row held to its hint, four lines at most", QSizePolicy::Maximum, 4, 0},
        {"margins", QSizePolicy::Preferred, 0, 24},
    };
    for (const Case& c : cases) {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* row = new QWidget;
        row->setSizePolicy(QSizePolicy::Preferred, c.holder);
        auto* rowLayout = new QVBoxLayout(row);
        auto* label = new ElidedLabel(Catppuccin::frappe().text, monoFont(12));
        label->setMaxLines(c.maxLines);
        label->setContentsMargins(c.margin, 0, c.margin, 0);
        label->setText(text);
        rowLayout->addWidget(label);
        column->addWidget(row);
        // The stretch takes the spare height of the 600 px window, so the label's height below
        // comes from its text and not from room left over.
        column->addStretch(1);
        window.resize(charWidth() * 40, 600);
        window.show();
        // Heights that depend on width are known once the layouts have run, so no geometry may be
        // read before this.
        test::settleLayouts();

        // linesForWidth takes the width for text alone, so both side margins come off first: 48 px
        // in the last case. The line limit applies here too, so the capped case needs 4.
        const qsizetype needed = label->linesForWidth(label->width() - 2 * c.margin).size();
        EXPECT_GT(needed, 2) << c.name;
        EXPECT_EQ(label->height(), needed * lineHeight) << c.name;
        const auto shown = label->shownLines();
        EXPECT_EQ(shown.size(), needed) << c.name;
        for (const auto& line : shown) {
            EXPECT_LE(QFontMetrics(monoFont(12)).horizontalAdvance(line.text), label->width() - 2 * c.margin) << c.name;
        }
        // The one case with a limit is also the one whose text is too long for it, so maxLines > 0
        // doubles as the expected answer.
        EXPECT_EQ(label->isElided(), c.maxLines > 0) << c.name;
        EXPECT_EQ(shown.last().text.endsWith(QChar(0x2026)), c.maxLines > 0) << c.name;
    }
}

// Glyphs are fractions of a pixel wide: a one-line label given the width it asks for shows its text whole,
// at every length and size, and one pixel less cuts it.
TEST(ElidedLabelTest, OneLineLabelsShowTheirTextWholeInTheWidthTheyAskFor) {
    for (const int pixelSize : {9, 10, 11, 12}) {
        QString text = QStringLiteral("http://127.0.0.1:37501/u/");
        // One more letter each round makes the summed glyph widths end on different fractions of a
        // pixel, where rounding the hint down would cut the text.
        for (int length = 0; length < 12; ++length, text += QLatin1Char('q')) {
            SCOPED_TRACE(QStringLiteral("%1 px, %2").arg(pixelSize).arg(text).toStdString());
            ElidedLabel label(Catppuccin::frappe().text, monoFont(pixelSize));
            label.setText(text);
            label.resize(label.sizeHint());
            EXPECT_FALSE(label.isElided());
            label.resize(label.sizeHint() - QSize(1, 0));
            EXPECT_TRUE(label.isElided());

            ActionButton button(text, Catppuccin::frappe().blue, {});
            // The font and elidable flag are set before the hint is read, so the width asked for
            // belongs to this text at this size.
            button.setFont(monoFont(pixelSize));
            button.setElidable(true);
            button.resize(button.sizeHint());
            EXPECT_EQ(button.shownText(), text);
            button.resize(button.sizeHint() - QSize(1, 0));
            EXPECT_TRUE(button.shownText().endsWith(QChar(0x2026)));
        }
    }
}

TEST(ElidedLabelTest, ACutOneLineLabelShowsItsWholeTextOnHover) {
    const QString longName = QStringLiteral("the-quite-extraordinarily-long-project-folder-name-of-alpha");
    struct Case {
        const char* name;
        QString text;
        int maxLines;
        // Zero stands for the width the label asks for itself.
        int widthInChars;
        QString ownTip;
        QString tip;
    };
    // The markup case expects the escaped form, because QToolTip would otherwise render text that
    // looks like rich text and swallow the tags.
    const Case cases[] = {
        {"cut", longName, 1, 20, {}, longName},
        {"whole", longName, 1, 80, {}, {}},
        {"whole at the width it asked for", QStringLiteral("beta"), 1, 0, {}, {}},
        {"line breaks read as spaces",
         QStringLiteral("one\ntwo three four"),
         1,
         8,
         {},
         QStringLiteral("one two three four")},
        {"markup shows as text",
         QStringLiteral("<b>alpha</b> beta gamma"),
         1,
         8,
         {},
         Qt::convertFromPlainText(QStringLiteral("<b>alpha</b> beta gamma"))},
        {"a tooltip of its own wins", longName, 1, 20, QStringLiteral("own"), QStringLiteral("own")},
        {"a wrapping label shows none", longName, 2, 20, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* label = new ElidedLabel(Catppuccin::frappe().text, monoFont(12), &window);
        label->setText(c.text);
        label->setMaxLines(c.maxLines);
        label->setToolTip(c.ownTip);
        // Comes after the text and line limit, since the hint read for a zero width depends on
        // them.
        label->resize(c.widthInChars > 0 ? charWidth() * c.widthInChars : label->sizeHint().width(), 40);
        window.show();
        EXPECT_EQ(tipOnHover(label), c.tip);
    }
    // The tooltip is shared by the whole application, so it is put away before another test
    // hovers.
    QToolTip::hideText();
}

TEST(ElidedLabelTest, ACutElidableButtonShowsItsWholeLabelOnHover) {
    const QString address = QStringLiteral("https://corvane.pellix/u/") + QStringLiteral("name-").repeated(12);
    QWidget window;
    auto* button = new ActionButton(address, Catppuccin::frappe().blue, {}, &window);
    button->setFont(monoFont(10));
    button->setElidable(true);
    window.show();
    button->resize(fullTextWidth(button->font(), address) / 2, 20);
    // Half the full width must really cut the label, or the tooltip check would prove nothing.
    ASSERT_NE(button->shownText(), address);
    EXPECT_EQ(tipOnHover(button), address);
    // The text's own width is enough to show it whole, and the tooltip goes away together with the
    // cut.
    button->resize(QSize(fullTextWidth(button->font(), address), 20));
    EXPECT_EQ(button->shownText(), address);
    EXPECT_EQ(tipOnHover(button), QString());
    QToolTip::hideText();
}

} // namespace
} // namespace pellix
