#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QWidget>

#include "views/kit/StyledText.h"

namespace pellix {

// A plain-text label of one line or up to `maxLines` wrapped lines whose last line ends in "…" when the text
// does not fit. Colour spans (search highlights) are format ranges over the text, so service and file text is
// never read as markup. Line breaks in the text break lines only in a multi-line label.
//
// A multi-line label asks for the height of the lines its text takes at the width it was given (height for
// width, and a size hint that follows the width once it has one), so any layout gives it those lines; it never
// asks for more width than one character, so no text widens a window. Contents margins are kept clear.
//
// A one-line label whose text is cut shows it whole as its tooltip; one that shows its text whole has none.
class ElidedLabel : public QWidget {
    Q_OBJECT

public:
    ElidedLabel(const QColor& color, const QFont& font, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    // The text with its spans; the spans keep their colours even where the line is cut.
    void setStyledText(const StyledText& styled);
    const QList<QTextLayout::FormatRange>& formats() const { return m_formats; }
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    int maxLines() const { return m_maxLines; }
    void setMaxLines(int lines);
    void setAlignment(Qt::Alignment alignment);

    // The lines as they are drawn at `width` px of text, the cut one with its "…".
    struct Line {
        QString text;
        QList<QTextLayout::FormatRange> formats;
    };
    QList<Line> linesForWidth(int width) const;
    // The lines drawn at the label's current size: those that fit its height, the last of them cut with its
    // "…" when more would follow.
    QList<Line> shownLines() const;
    // Whether the text is cut at the label's current width.
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_maxLines != 1; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QString displayText() const;
    QList<Line> layoutLines(int width, int limit) const;
    QList<Line> breakLines(int width, int limit) const;
    int naturalWidth() const;
    int textWidth(int width) const;
    void textChanged();
    void forgetLayout();

    QString m_text;
    QList<QTextLayout::FormatRange> m_formats;
    QColor m_color;
    int m_maxLines = 1;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    // The height the size hint last reported; a resize that changes it asks the layout again.
    mutable int m_hintHeight = -1;
    // Layouts ask for the same widths over and over: the lines for each (width, line limit) and the width of the
    // whole text are kept until the text, its spans, the number of lines or the font changes.
    mutable QHash<QPair<int, int>, QList<Line>> m_lines;
    mutable int m_naturalWidth = -1;
};

} // namespace pellix
