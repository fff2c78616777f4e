#include "support/views/Rendering.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QHelpEvent>
#include <QScrollArea>
#include <QToolTip>
#include <QWidget>

#include "views/kit/ElidedLabel.h"

namespace pellix::test {

void settleLayouts() {
    // A label that learns its width asks for its height again, which may move what lies below it: a few
    // rounds of layout requests, as the event loop would run them before the next frame.
    for (int round = 0; round < 8; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

QImage renderShot(QWidget* widget, const QString& name) {
    settleLayouts();
    const QImage image = widget->grab().toImage();
    const QByteArray folder = qgetenv("PELLIX_SHOT_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(folder));
        image.save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    return image;
}

int inkBands(const QImage& image, const QRect& area, const QColor& background) {
    int bands = 0;
    bool inBand = false;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        bool ink = false;
        for (int x = inside.left(); x <= inside.right() && !ink; ++x) {
            ink = image.pixelColor(x, y) != background;
        }
        if (ink && !inBand) {
            ++bands;
        }
        inBand = ink;
    }
    return bands;
}

namespace {

QString describe(const QWidget* widget) {
    QString text;
    if (const auto* label = qobject_cast<const ElidedLabel*>(widget)) {
        text = label->text();
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        text = button->text();
    }
    return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') +
           (text.isEmpty() ? widget->objectName() : text.left(40));
}

// The right edge, in `widget`'s parent coordinates, beyond which nothing of it shows.
int visibleRight(const QWidget* widget) {
    for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (const auto* area = qobject_cast<const QScrollArea*>(up->parentWidget()); area && up == area->viewport()) {
            return up->mapTo(widget->window(), QPoint(up->width(), 0)).x();
        }
    }
    return widget->window()->width();
}

} // namespace

QStringList widgetsPastTheRightEdge(QWidget* window) {
    QStringList past;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || widget->width() <= 0 ||
            qobject_cast<QScrollArea*>(widget->parentWidget())) {
            continue;
        }
        const int right = widget->mapTo(window, QPoint(widget->width(), 0)).x();
        if (right > visibleRight(widget)) {
            past << describe(widget);
        }
    }
    return past;
}

QString tipOnHover(QWidget* widget) {
    // A tip hidden the ordinary way lingers for a moment: the one shown before goes at once.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->inherits("QTipLabel")) {
            window->hide();
        }
    }
    // What the application sends once the pointer has rested on the widget for a moment.
    const QPoint at(widget->width() / 2, widget->height() / 2);
    QHelpEvent event(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

} // namespace pellix::test
