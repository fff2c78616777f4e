#include "views/popover/OptionChip.h"

#include <QPainter>

#include "views/kit/MonoFont.h"

namespace pellix {

namespace {
constexpr int paddingX = 6;
constexpr int paddingY = 2;
} // namespace

OptionChip::OptionChip(const QString& label, const QColor& color, std::function<void()> action,
                       const Catppuccin::Palette& theme, QWidget* parent)
    : QAbstractButton(parent), m_theme(theme), m_color(color), m_action(std::move(action)) {
    setText(label);
    setFont(monoFont(10));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action) {
            m_action();
        }
    });
}

void OptionChip::setSelected(bool selected) {
    if (selected != m_selected) {
        m_selected = selected;
        update();
    }
}

QColor OptionChip::labelColor() const {
    if (m_selected) {
        return m_color;
    }
    return m_hovered ? m_theme.text : m_theme.textMuted;
}

QSize OptionChip::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * paddingX, metrics.height() + 2 * paddingY};
}

void OptionChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(labelColor());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void OptionChip::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void OptionChip::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace pellix
