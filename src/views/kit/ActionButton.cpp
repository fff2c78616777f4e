#include "views/kit/ActionButton.h"

#include <QEvent>
#include <QPainter>

#include "views/kit/MonoFont.h"

namespace pellix {

ActionButton::ActionButton(const QString& label, const QColor& color, std::function<void()> action, QWidget* parent)
    : HoverButton(parent), m_color(color), m_action(std::move(action)) {
    setFont(monoFont(10));
    setText(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action) {
            m_action();
        }
    });
}

void ActionButton::setLabel(const QString& label) {
    setText(label);
    updateGeometry();
    update();
}

void ActionButton::setColor(const QColor& color) {
    m_color = color;
    update();
}

QColor ActionButton::effectiveColor() const {
    QColor color = m_color;
    if (isHovered()) {
        color.setAlphaF(color.alphaF() * 0.7f);
    }
    return color;
}

QSize ActionButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()), metrics.height()};
}

void ActionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(effectiveColor());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

void ActionButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
    }
    QAbstractButton::changeEvent(event);
}

} // namespace pellix
