#pragma once

#include <QString>

class QEvent;
class QWidget;

namespace pellix {

// Tooltips that carry text from files or the service. Qt reads a tooltip that looks like markup as rich text:
// such a text is handed over escaped, so it shows as it is written.
QString plainTextTip(const QString& text);

// For a label that cuts its text with "…": at a tooltip event, shows `text` whole while `cut`, and no tooltip
// while the whole text shows. A tooltip the label was given of its own is left to it: false is returned, as
// for any other event.
bool showWholeTextTip(QWidget* label, QEvent* event, const QString& text, bool cut);

} // namespace pellix
