/*
 * Animates one number, the openness, and lets the surrounding layout do the moving. Each step
 * stores the new openness and calls updateGeometry(); the layout then asks for the box's size
 * again, which is the content's full height scaled by the openness, and resizes the box. reveal()
 * and conceal() both go through animateTo(), and finished() settles the end state whether or not
 * an animation ran.
 */
#include "views/kit/RevealBox.h"

#include <QEvent>
#include <cmath>

#include "common/CubicBezier.h"

namespace pellix {

namespace {

// The standard ease-in-out: slow at both ends.
QEasingCurve easeInOut() {
    return cubicBezier(QPointF(0.42, 0), QPointF(0.58, 1));
}

} // namespace

RevealBox::RevealBox(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_animation.setDuration(durationMs);
    m_animation.setEasingCurve(easeInOut());
    connect(&m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setOpenness(value.toReal()); });
    connect(&m_animation, &QVariantAnimation::finished, this, &RevealBox::finished);
    hide();
}

void RevealBox::reveal(QWidget* content, bool animate) {
    if (m_content && m_content != content) {
        delete m_content;
    }
    m_content = content;
    if (content) {
        // setParent() hides the widget, so it is shown again below, once it has its geometry.
        content->setParent(this);
        content->installEventFilter(this);
        placeContent();
        content->show();
    }
    show();
    animateTo(1, animate);
}

void RevealBox::conceal(bool animate) {
    animateTo(0, animate);
}

void RevealBox::animateTo(qreal openness, bool animate) {
    m_target = openness;
    // Stopping midway does not emit finished(), so an opening that interrupts a closing keeps its
    // content. The new run starts from the openness reached, say 0.4, and still takes the full
    // duration.
    m_animation.stop();
    if (animate && m_openness != openness) {
        m_animation.setStartValue(m_openness);
        m_animation.setEndValue(openness);
        m_animation.start();
        return;
    }
    setOpenness(openness);
    finished();
}

void RevealBox::setOpenness(qreal openness) {
    m_openness = openness;
    updateGeometry();
}

void RevealBox::finished() {
    setOpenness(m_target);
    // The target is set to exactly 0 or 1, so comparing with 0 is exact. After the delete the
    // QPointer reads null and contentHeight() gives 0.
    if (m_target == 0) {
        delete m_content;
        hide();
    }
}

int RevealBox::contentHeight(int width) const {
    if (!m_content) {
        return 0;
    }
    return m_content->hasHeightForWidth() ? m_content->heightForWidth(width) : m_content->sizeHint().height();
}

QSize RevealBox::sizeHint() const {
    const QSize content = m_content ? m_content->sizeHint() : QSize(0, 0);
    // Once placed, the content's height at the box's width: rows that keep to their hint (lists do) then
    // grow with wrapped text instead of clipping it.
    const int full = testAttribute(Qt::WA_Resized) && width() > 0 ? contentHeight(width()) : content.height();
    return {content.width(), static_cast<int>(std::lround(full * m_openness))};
}

QSize RevealBox::minimumSizeHint() const {
    // The height equals the hint, so a tight layout does not squeeze the box below it; the zero
    // width lets it become narrower than its content.
    return {0, sizeHint().height()};
}

int RevealBox::heightForWidth(int width) const {
    return static_cast<int>(std::lround(contentHeight(width) * m_openness));
}

void RevealBox::placeContent() {
    if (m_content) {
        m_content->setGeometry(0, 0, width(), contentHeight(width()));
    }
}

void RevealBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeContent();
}

bool RevealBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_content && event->type() == QEvent::LayoutRequest) {
        // The content's own needs changed (a preview arrived, controls grew): the box follows.
        updateGeometry();
        // The content needs its new geometry even when the box keeps its size and gets no resize
        // event.
        placeContent();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace pellix
