/*
 * Computes and paints a vertical scroll bar's handle, and passes other controls to the base style.
 * One helper, sliderRect, works out the handle from the style option, and both hit testing and
 * drawing use it, so the part that reacts to the mouse matches the part on screen. apply()
 * installs an instance on one scroll bar and ties its life to the scroll area.
 */
#include "views/kit/OverlayScrollStyle.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <algorithm>

namespace pellix {

namespace {

// Null for a horizontal bar or an option of another type; the callers then fall back to the base
// style.
const QStyleOptionSlider* verticalBar(const QStyleOptionComplex* option) {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    return bar && bar->orientation == Qt::Vertical ? bar : nullptr;
}

// The handle's place along the bar: as long as the visible part is of the whole, at least a finger's length.
QRect sliderRect(const QStyleOptionSlider& bar) {
    const QRect whole = bar.rect;
    const qint64 range = qint64(bar.maximum) - bar.minimum;
    int length = whole.height();
    // With a height of 200, a range of 300 and a pageStep of 100 the handle is 200 * 100 / 400 =
    // 50 long. The 64-bit arithmetic keeps the product from overflowing int.
    if (range > 0) {
        length = int(qint64(whole.height()) * bar.pageStep / (range + bar.pageStep));
    }
    // The lower bound is capped at the bar's height because std::clamp needs low <= high: a bar 10
    // high gets a handle of 10.
    length = std::clamp(length, std::min(OverlayScrollStyle::minimumHandleLength, whole.height()), whole.height());
    // The handle travels over the length it leaves free: in the example above, position 150 of 300
    // puts it at 75 of 150.
    const int top = QStyle::sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition,
                                                    whole.height() - length, bar.upsideDown);
    return {whole.left(), whole.top() + top, whole.width(), length};
}

} // namespace

void OverlayScrollStyle::apply(QAbstractScrollArea* area, const Catppuccin::Palette& theme) {
    QColor handle = theme.textMuted;
    handle.setAlphaF(0.5f);
    // Made after the area's scroll bar, so the area deletes it after the bar.
    auto* style = new OverlayScrollStyle(handle);
    style->setParent(area);
    area->verticalScrollBar()->setStyle(style);
}

OverlayScrollStyle::OverlayScrollStyle(const QColor& handle) : m_handle(handle) {}

int OverlayScrollStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
    case PM_ScrollBarExtent:
    case PM_ScrollView_ScrollBarOverlap: // as wide as the bar: the viewport keeps the whole width
        return barWidth;
    case PM_ScrollBarSliderMin:
        return minimumHandleLength;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QRect OverlayScrollStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                         SubControl subControl, const QWidget* widget) const {
    const QStyleOptionSlider* bar = control == CC_ScrollBar ? verticalBar(option) : nullptr;
    if (!bar) {
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    }
    const QRect slider = sliderRect(*bar);
    switch (subControl) {
    case SC_ScrollBarSlider:
        return slider;
    case SC_ScrollBarGroove:
        return bar->rect;
    case SC_ScrollBarSubPage:
        return {bar->rect.left(), bar->rect.top(), bar->rect.width(), slider.top() - bar->rect.top()};
    case SC_ScrollBarAddPage:
        // QRect::bottom() is top + height - 1: with a slider from 75 to 124 in a bar of 200, this
        // part starts at 125 and is 199 - 124 = 75 high, so the parts meet without gap or overlap.
        return {bar->rect.left(), slider.bottom() + 1, bar->rect.width(), bar->rect.bottom() - slider.bottom()};
    default: // no arrows, no first and last buttons
        return {};
    }
}

void OverlayScrollStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                            QPainter* painter, const QWidget* widget) const {
    const QStyleOptionSlider* bar = control == CC_ScrollBar ? verticalBar(option) : nullptr;
    if (!bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // No track: what lies under the bar shows through.
    const QRect handle = sliderRect(*bar).adjusted(0, handleMargin, -handleMargin, -handleMargin);
    // The margins shrink the painting alone: a slider of 8 x 50 shows as 6 x 46, while
    // subControlRect still reports the full size.
    if (bar->maximum <= bar->minimum || handle.isEmpty()) {
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_handle);
    const qreal radius = handle.width() / 2.0;
    painter->drawRoundedRect(QRectF(handle), radius, radius);
    painter->restore();
}

} // namespace pellix
