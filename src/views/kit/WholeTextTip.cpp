/*
 * Answers a tooltip event with the whole text when the label shows only part of it, escaping text
 * that Qt would take for markup.
 */
#include "views/kit/WholeTextTip.h"

#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

namespace pellix {

QString plainTextTip(const QString& text) {
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text) : text;
}

bool showWholeTextTip(QWidget* label, QEvent* event, const QString& text, bool cut) {
    if (event->type() != QEvent::ToolTip || !label->toolTip().isEmpty()) {
        return false;
    }
    if (cut) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), plainTextTip(text), label, label->rect());
    } else {
        // Takes down a tip that is still up; the event is ignored, yet true is returned because it
        // has been dealt with.
        QToolTip::hideText();
        event->ignore();
    }
    return true;
}

} // namespace pellix
