#include "views/popover/FilterPill.h"

#include <QPainter>

#include "views/kit/MonoFont.h"

namespace pellix {

namespace {
constexpr int paddingX = 6;
constexpr int paddingY = 3;
} // namespace

FilterPill::FilterPill(const QString& label, bool isSelected, const Catppuccin::Palette& theme,
                       std::function<void()> action, QWidget* parent)
    : HoverButton(parent), m_theme(theme), m_action(std::move(action)), m_selected(isSelected) {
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

void FilterPill::setSelected(bool selected) {
    if (selected != m_selected) {
        m_selected = selected;
        update();
    }
}

QColor FilterPill::labelColor() const {
    if (m_selected) {
        return m_theme.blue;
    }
    return isHovered() ? m_theme.text : m_theme.textMuted;
}

QRect FilterPill::textRect() const {
    return rect().adjusted(paddingX, paddingY, -paddingX, -paddingY);
}

QSize FilterPill::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * paddingX, metrics.height() + 2 * paddingY};
}

bool FilterPill::hitButton(const QPoint& pos) const {
    return textRect().contains(pos);
}

void FilterPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(labelColor());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace pellix
