#include "views/kit/ElidedLabel.h"

#include "views/kit/ElidedText.h"
#include "views/kit/WholeTextTip.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>
#include <climits>

namespace pellix {

namespace {

constexpr QChar ellipsis(0x2026);

// The spans of `formats` that fall into [from, from + length), moved to start at 0.
QList<QTextLayout::FormatRange> slice(const QList<QTextLayout::FormatRange>& formats, int from, int length) {
    QList<QTextLayout::FormatRange> result;
    for (const QTextLayout::FormatRange& range : formats) {
        const int start = qMax(range.start, from);
        const int end = qMin(range.start + range.length, from + length);
        if (start < end) {
            result.append({start - from, end - start, range.format});
        }
    }
    return result;
}

QString flattened(QString text) {
    text.replace(QChar::LineSeparator, QLatin1Char(' '));
    return text;
}

} // namespace

ElidedLabel::ElidedLabel(const QColor& color, const QFont& font, QWidget* parent) : QWidget(parent), m_color(color) {
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    if (text == m_text && m_formats.isEmpty()) {
        return;
    }
    m_text = text;
    m_formats.clear();
    textChanged();
}

void ElidedLabel::setStyledText(const StyledText& styled) {
    m_text = styled.text;
    m_formats = styled.formats;
    textChanged();
}

void ElidedLabel::setColor(const QColor& color) {
    m_color = color;
    update();
}

void ElidedLabel::setMaxLines(int lines) {
    m_maxLines = lines;
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(lines != 1);
    setSizePolicy(policy);
    textChanged();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    update();
}

void ElidedLabel::textChanged() {
    forgetLayout();
    updateGeometry();
    update();
}

void ElidedLabel::forgetLayout() {
    m_lines.clear();
    m_naturalWidth = -1;
}

QString ElidedLabel::displayText() const {
    QString shown = m_text;
    // One character for one character, so the spans stay where they were.
    const QChar lineBreak = m_maxLines == 1 ? QChar(QLatin1Char(' ')) : QChar(QChar::LineSeparator);
    for (QChar& c : shown) {
        if (c == QLatin1Char('\n') || c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            c = lineBreak;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\t')) {
            c = QLatin1Char(' ');
        }
    }
    return shown;
}

QList<ElidedLabel::Line> ElidedLabel::linesForWidth(int width) const {
    return layoutLines(width, m_maxLines <= 0 ? INT_MAX : m_maxLines);
}

QList<ElidedLabel::Line> ElidedLabel::shownLines() const {
    const QRect area = contentsRect();
    const int limit = m_maxLines <= 0 ? INT_MAX : m_maxLines;
    // A layout that gives less height than asked still gets whole lines, the last one ending in "…".
    const int fitting = qMax(1, area.height() / QFontMetrics(font()).height());
    return layoutLines(area.width(), qMin(limit, fitting));
}

int ElidedLabel::textWidth(int width) const {
    const QMargins margins = contentsMargins();
    return width - margins.left() - margins.right();
}

QList<ElidedLabel::Line> ElidedLabel::layoutLines(int width, int limit) const {
    const QPair<int, int> key(width, limit);
    if (const auto kept = m_lines.constFind(key); kept != m_lines.cend()) {
        return *kept;
    }
    if (m_lines.size() >= 16) {
        m_lines.clear(); // a window being dragged wider goes through many widths
    }
    return *m_lines.insert(key, breakLines(width, limit));
}

int ElidedLabel::naturalWidth() const {
    if (m_naturalWidth < 0) {
        m_naturalWidth = fullTextWidth(font(), flattened(displayText()));
    }
    return m_naturalWidth;
}

QList<ElidedLabel::Line> ElidedLabel::breakLines(int width, int limit) const {
    const QString shown = displayText();
    if (shown.isEmpty()) {
        return {};
    }
    width = qMax(width, 1);
    const QFontMetrics metrics(font());
    QTextLayout layout(shown, font());
    QTextOption option;
    option.setWrapMode(m_maxLines == 1 ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QList<QPair<int, int>> spans;
    layout.beginLayout();
    while (spans.size() < limit) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        spans.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();

    QList<Line> lines;
    for (int i = 0; i + 1 < spans.size(); ++i) {
        const auto [start, length] = spans[i];
        // The space a line was broken at is not drawn: kept, it would push a centred line past its margin.
        QString text = flattened(shown.mid(start, length));
        while (text.endsWith(QLatin1Char(' '))) {
            text.chop(1);
        }
        lines.append({text, slice(m_formats, start, int(text.size()))});
    }
    // The last line takes whatever is left up to the next line break and is cut when more follows.
    const int lastStart = spans.last().first;
    QString rest = shown.mid(lastStart);
    bool more = lastStart + spans.last().second < shown.size();
    const qsizetype lineBreak = rest.indexOf(QChar::LineSeparator);
    if (lineBreak >= 0 && lineBreak + 1 < rest.size()) {
        rest.truncate(lineBreak);
        more = true;
    }
    rest = flattened(rest);
    if (!more && fullTextWidth(font(), rest) <= width) {
        lines.append({rest, slice(m_formats, lastStart, int(rest.size()))});
        return lines;
    }
    const QString cut = metrics.elidedText(more ? rest + ellipsis : rest, Qt::ElideRight, width);
    const bool keepsPrefix = cut.endsWith(ellipsis) && rest.startsWith(cut.chopped(1));
    lines.append(
        {cut, keepsPrefix ? slice(m_formats, lastStart, int(cut.size()) - 1) : QList<QTextLayout::FormatRange>{}});
    return lines;
}

bool ElidedLabel::isElided() const {
    // Lines lose the space they were broken at, so spaces take no part in the comparison.
    QString drawn;
    for (const Line& line : shownLines()) {
        drawn += line.text;
    }
    drawn.remove(QLatin1Char(' '));
    return drawn != flattened(displayText()).remove(QLatin1Char(' '));
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    const int natural = naturalWidth() + margins.left() + margins.right();
    if (m_maxLines == 1) {
        return {natural, metrics.height() + margins.top() + margins.bottom()};
    }
    // Once a layout has placed the label, its lines at that width are what it needs; layouts that do not
    // ask for height for width (a row that keeps to its hint, a window that fits its content) get them too.
    m_hintHeight = heightForWidth(testAttribute(Qt::WA_Resized) ? width() : natural);
    return {natural, m_hintHeight};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    return {margins.left() + margins.right(), QFontMetrics(font()).height() + margins.top() + margins.bottom()};
}

int ElidedLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const int count = qMax<qsizetype>(1, linesForWidth(textWidth(width)).size());
    return count * QFontMetrics(font()).height() + margins.top() + margins.bottom();
}

bool ElidedLabel::event(QEvent* event) {
    // Two names that share their beginning read alike once cut; hovering tells them apart.
    if (m_maxLines == 1 && showWholeTextTip(this, event, flattened(displayText()), isElided())) {
        return true;
    }
    return QWidget::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(m_color);
    const QFontMetrics metrics(font());
    const QRect area = contentsRect();
    const QList<Line> lines = shownLines();
    const int blockHeight = int(lines.size()) * metrics.height();
    qreal y = area.top() + (m_alignment & Qt::AlignTop ? 0 : qMax(0, (area.height() - blockHeight) / 2));
    QTextOption option(m_alignment & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::NoWrap);
    for (const Line& line : lines) {
        QTextLayout layout(line.text, font());
        layout.setTextOption(option);
        layout.setFormats(line.formats);
        layout.beginLayout();
        QTextLine textLine = layout.createLine();
        textLine.setLineWidth(area.width());
        textLine.setPosition(QPointF(0, 0));
        layout.endLayout();
        layout.draw(&painter, QPointF(area.left(), y));
        y += metrics.height();
    }
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    if (hasHeightForWidth() && heightForWidth(event->size().width()) != m_hintHeight) {
        updateGeometry();
    }
    QWidget::resizeEvent(event);
}

void ElidedLabel::showEvent(QShowEvent* event) {
    // A label given its text while it was hidden (made without a parent, then put in a layout) was left out
    // of the layout's sums; shown, it asks for its place.
    updateGeometry();
    QWidget::showEvent(event);
}

void ElidedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        forgetLayout();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

} // namespace pellix
