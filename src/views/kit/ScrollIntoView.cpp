#include "views/kit/ScrollIntoView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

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

// Labels that learn their width ask for more lines, which moves what lies below them: a few rounds until the
// scrolled column keeps its size.
void settle(QScrollArea* area) {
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
}

void revealBottom(QScrollArea* area, QWidget* widget) {
    QScrollBar* bar = area->verticalScrollBar();
    const int top = widget->mapTo(area->widget(), QPoint(0, 0)).y();
    const int bottom = top + widget->height();
    const int shown = area->viewport()->height();
    // Far enough down for the bottom edge, and no further than the top edge allows; a widget taller than the
    // view keeps its bottom.
    bar->setValue(std::min(std::max(bar->value(), bottom - shown), std::max(top, bottom - shown)));
}

// Follows one widget's height; growth in several steps before the layouts settle asks for one reveal.
class BottomKeeper : public QObject {
public:
    explicit BottomKeeper(QWidget* widget) : QObject(widget), m_widget(widget) { widget->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_widget && event->type() == QEvent::Resize && m_widget->isVisible() && !m_pending) {
            // The first placement counts as growth too; at an opening the reveal agrees with scrolling into view.
            const auto* resize = static_cast<QResizeEvent*>(event);
            if (resize->size().height() > resize->oldSize().height()) {
                m_pending = true;
                QTimer::singleShot(0, this, [this] {
                    m_pending = false;
                    if (QScrollArea* area = enclosingScrollArea(m_widget)) {
                        settle(area);
                        revealBottom(area, m_widget);
                    }
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_widget;
    bool m_pending = false;
};

} // namespace

void scrollIntoView(QWidget* widget) {
    QPointer<QWidget> target(widget);
    // Queued: a widget shown in this very handler has no geometry until the pending layout requests are done.
    QTimer::singleShot(0, widget, [target] {
        if (QScrollArea* area = target ? enclosingScrollArea(target) : nullptr) {
            settle(area);
            area->ensureWidgetVisible(target, 0, 0);
        }
    });
}

void keepBottomInViewAsItGrows(QWidget* widget) {
    new BottomKeeper(widget);
}

} // namespace pellix
