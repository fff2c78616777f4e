#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QWidget>
#include <optional>

namespace pellix {

// The symbols the views draw, as vector drawings (no icon theme is needed or read).
enum class Symbol {
    arrowClockwise,              // "arrow.clockwise"
    arrowClockwiseCircle,        // "arrow.clockwise.circle"
    arrowDownCircleFill,         // "arrow.down.circle.fill"
    arrowTriangle2Circlepath,    // "arrow.triangle.2.circlepath"
    arrowTriangleBranch,         // "arrow.triangle.branch"
    arrowUpCircle,               // "arrow.up.circle"
    arrowUpForward,              // "arrow.up.forward"
    checkmark,                   // "checkmark"
    checkmarkCircleFill,         // "checkmark.circle.fill"
    checkmarkSquareFill,         // "checkmark.square.fill"
    chevronDown,                 // "chevron.down"
    chevronRight,                // "chevron.right"
    circle,                      // "circle"
    docOnDoc,                    // "doc.on.doc"
    docText,                     // "doc.text"
    exclamationmarkTriangleFill, // "exclamationmark.triangle.fill"
    folder,                      // "folder"
    gearshape,                   // "gearshape"
    hourglass,                   // "hourglass"
    magnifyingglass,             // "magnifyingglass"
    pencil,                      // "pencil"
    square,                      // "square"
    trash,                       // "trash"
    xmark,                       // "xmark"
    xmarkCircle,                 // "xmark.circle"
    xmarkCircleFill,             // "xmark.circle.fill"
};

// The symbol a dotted name stands for, e.g. "chevron.down"; none for a name without a drawing.
std::optional<Symbol> symbolNamed(const QString& name);
QString symbolName(Symbol symbol);

// One symbol in one colour at a point size (a square of that many pixels), optionally dimmed. It takes no
// taps of its own: the control around it does.
class SymbolIcon : public QWidget {
    Q_OBJECT

public:
    SymbolIcon(Symbol symbol, const QColor& color, int pointSize, QWidget* parent = nullptr);

    Symbol symbol() const { return m_symbol; }
    void setSymbol(Symbol symbol);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity);
    // Semibold draws thicker strokes (the chevrons of the sync line).
    void setWeight(QFont::Weight weight);

    // Draws `symbol` into `box` (kept square, centred); shared by the widget and by controls that paint
    // symbols themselves.
    static void paint(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& color,
                      QFont::Weight weight = QFont::Normal);
    // The outline of `symbol` in a 24 x 24 box: strokes already widened, so filling it draws the symbol.
    static QPainterPath shape(Symbol symbol, qreal strokeWidth);

    QSize sizeHint() const override { return {m_pointSize, m_pointSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Symbol m_symbol;
    QColor m_color;
    int m_pointSize;
    qreal m_opacity = 1.0;
    QFont::Weight m_weight = QFont::Normal;
};

} // namespace pellix
