#include "views/kit/ScrollIntoView.h"

#include <QCoreApplication>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>

namespace pellix {

namespace {

QScrollArea* enclosingScrollArea(QWidget* widget) {
    for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up);
            area && area->widget() && area->widget()->isAncestorOf(widget)) {
            return area;
        }
    }
    return nullptr;
}

} // namespace

void scrollIntoView(QWidget* widget) {
    QPointer<QWidget> target(widget);
    // Queued: a widget shown in this very handler has no geometry until the pending layout requests are done.
    QTimer::singleShot(0, widget, [target] {
        QScrollArea* area = target ? enclosingScrollArea(target) : nullptr;
        if (!area) {
            return;
        }
        // Labels that learn their width ask for more lines, which moves what lies below them: a few rounds
        // until the column keeps its size.
        QWidget* column = area->widget();
        for (int round = 0; round < 4; ++round) {
            const QSize before = column->size();
            if (QLayout* layout = column->layout()) {
                layout->activate();
            }
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            if (round > 0 && column->size() == before) {
                break;
            }
        }
        area->ensureWidgetVisible(target, 0, 0);
    });
}

} // namespace pellix
