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

QSize ActionButton::minimumSizeHint() const {
    const QSize hint = sizeHint();
    return m_elidable ? QSize(0, hint.height()) : hint;
}

void ActionButton::setElidable(bool elidable) {
    m_elidable = elidable;
    setSizePolicy(elidable ? QSizePolicy::Preferred : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
}

void ActionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(effectiveColor());
    const QString shown = m_elidable ? fontMetrics().elidedText(text(), Qt::ElideRight, width()) : text();
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

void ActionButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
    }
    QAbstractButton::changeEvent(event);
}

} // namespace pellix
