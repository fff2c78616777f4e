#include "views/popover/FilterMenuLabel.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include "views/kit/MonoFont.h"
#include "views/popover/WidgetBackground.h"

namespace pellix {

namespace {
constexpr int paddingX = 6;
constexpr int symbolSize = 8;
constexpr int symbolSpacing = 2;
} // namespace

FilterMenuLabel::FilterMenuLabel(std::optional<Symbol> symbol, int paddingY, const Catppuccin::Palette& theme,
                                 QWidget* parent)
    : HoverButton(parent), m_theme(theme), m_symbol(symbol), m_paddingY(paddingY), m_menu(new QMenu(this)) {
    setFont(monoFont(10));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_menu->setFont(monoFont(11));
    connect(this, &QAbstractButton::clicked, this, [this] { m_menu->popup(mapToGlobal(QPoint(0, height()))); });
}

void FilterMenuLabel::setActive(bool active) {
    if (active != m_active) {
        m_active = active;
        update();
    }
}

std::optional<QColor> FilterMenuLabel::currentBackground() const {
    if (m_active) {
        return withOpacity(m_theme.blue, 0.15);
    }
    if (isHovered()) {
        return withOpacity(m_theme.textMuted, 0.1);
    }
    return std::nullopt;
}

QSize FilterMenuLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(text()) + 2 * paddingX;
    if (m_symbol) {
        width += symbolSize + symbolSpacing;
    }
    return {width, metrics.height() + 2 * m_paddingY};
}

void FilterMenuLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (const std::optional<QColor> background = currentBackground()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(shape, *background);
    }
    QRect content = rect().adjusted(paddingX, m_paddingY, -paddingX, -m_paddingY);
    if (m_symbol) {
        const QRectF box(content.left(), content.center().y() - symbolSize / 2.0 + 0.5, symbolSize, symbolSize);
        SymbolIcon::paint(painter, *m_symbol, box, m_theme.textMuted);
        content.setLeft(content.left() + symbolSize + symbolSpacing);
    }
    painter.setFont(font());
    painter.setPen(m_theme.textMuted);
    painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

} // namespace pellix
