#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

class QWidget;

namespace pellix::test {

// Runs the pending layout requests and what they set off, as the event loop does before it draws.
void settleLayouts();

// The widget as it is drawn, once its layouts have settled. With PELLIX_SHOT_DIR set, the picture is also kept there as
// `name`.png for a look by eye.
QImage renderShot(QWidget* widget, const QString& name);

// The bands of rows inside `area` that hold any pixel other than `background`: one per line of text drawn
// there (lines of a label are apart by their leading).
int inkBands(const QImage& image, const QRect& area, const QColor& background);

// Every visible widget under `window` that reaches past the right edge of what shows of it: the window, or
// the viewport of the scroll area it lies in. Named by class and object or text, for failure messages.
QStringList widgetsPastTheRightEdge(QWidget* window);

// The tooltip that shows while the pointer rests on the middle of `widget`; empty when none shows.
QString tipOnHover(QWidget* widget);

} // namespace pellix::test
