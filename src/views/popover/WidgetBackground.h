#pragma once

#include <QColor>

class QWidget;

namespace pellix {

// Fills `widget` behind its children with `color`.
void setWidgetBackground(QWidget* widget, const QColor& color);
// `color` at `opacity` (0 to 1) of its own alpha.
QColor withOpacity(QColor color, qreal opacity);

} // namespace pellix
