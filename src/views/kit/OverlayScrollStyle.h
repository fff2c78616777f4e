#pragma once

#include <QColor>
#include <QProxyStyle>

#include "theme/Palette.h"

class QAbstractScrollArea;

namespace pellix {

// The look of a list's vertical scroll bar: a thin rounded handle with no track and no arrows, drawn over the
// right edge of the content instead of beside it. The rows keep their width whether the bar shows or not, so
// nothing moves under the pointer when a list comes to need it; the rows' own right padding keeps their
// controls clear of it.
class OverlayScrollStyle : public QProxyStyle {
public:
    static constexpr int barWidth = 8;
    // Between the handle and the bar's right, top and bottom edges.
    static constexpr int handleMargin = 2;
    static constexpr int minimumHandleLength = 24;

    // Gives `area`'s vertical scroll bar this look, its handle in the palette's `textMuted` at half opacity; the
    // style lives with the area.
    static void apply(QAbstractScrollArea* area, const Catppuccin::Palette& theme);

    explicit OverlayScrollStyle(const QColor& handle);

    QColor handleColor() const { return m_handle; }

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                         const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;

private:
    QColor m_handle;
};

} // namespace pellix
