/*
 * Draws a text-only button whose size follows its label and whose click runs a stored function.
 * Label and font changes ask the layout for a new size, while a colour change only repaints. Once
 * elidable, the button may shrink below its label, and painting and the tooltip both go by
 * shownText(), so they agree on whether it is cut.
 */
#include "views/kit/ActionButton.h"

#include <QEvent>
#include <QPainter>

#include "views/kit/ElidedText.h"
#include "views/kit/MonoFont.h"
#include "views/kit/WholeTextTip.h"

namespace pellix {

ActionButton::ActionButton(const QString& label, const QColor& color, std::function<void()> action, QWidget* parent)
    : HoverButton(parent), m_color(color), m_action(std::move(action)) {
    setFont(monoFont(10));
    setText(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // `m_action` is looked up at each click, so setAction() takes effect without reconnecting; an
    // empty function does nothing.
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
        // Scales the colour's own alpha, so a half-transparent 0.5 becomes 0.35 under the pointer.
        color.setAlphaF(color.alphaF() * 0.7f);
    }
    return color;
}

QSize ActionButton::sizeHint() const {
    return {fullTextWidth(font(), text()), QFontMetrics(font()).height()};
}

QSize ActionButton::minimumSizeHint() const {
    const QSize hint = sizeHint();
    // A minimum width of 0 lets a layout squeeze the label; the height stays fixed.
    return m_elidable ? QSize(0, hint.height()) : hint;
}

void ActionButton::setElidable(bool elidable) {
    m_elidable = elidable;
    setSizePolicy(elidable ? QSizePolicy::Preferred : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
}

QString ActionButton::shownText() const {
    return m_elidable ? elidedToWidth(font(), text(), width()) : text();
}

bool ActionButton::event(QEvent* event) {
    return (m_elidable && showWholeTextTip(this, event, text(), shownText() != text())) || HoverButton::event(event);
}

void ActionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(effectiveColor());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

void ActionButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
    }
    QAbstractButton::changeEvent(event);
}

} // namespace pellix
