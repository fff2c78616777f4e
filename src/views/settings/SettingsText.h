#pragma once

#include <QColor>
#include <QLabel>
#include <QString>
#include <optional>

#include "theme/Palette.h"
#include "views/kit/ElidedLabel.h"

class QWidget;

namespace pellix {

// Sets a label up as settings text: plain text (never markup), JetBrains Mono at `pixelSize`, in `color`.
void styleLabel(QLabel* label, int pixelSize, const QColor& color);
// A new label styled as above.
QLabel* settingsLabel(const QString& text, int pixelSize, const QColor& color, QWidget* parent = nullptr);
// A label for a message from the service, in as many lines as it takes at the width of its column: such a
// message may hold a long word (an address, a path) that must not widen the window.
ElidedLabel* messageLabel(const QString& text, int pixelSize, const QColor& color, QWidget* parent = nullptr);
// Fills `widget` behind its children with `color`.
void fillBackground(QWidget* widget, const QColor& color);
// Takes a widget out of view at once and deletes it once control has left the handlers that may be running
// inside it (an editor's Save ends in the write that closes it; a section may clear the account it needs).
void discardWidget(QWidget* widget);
// The message of a failed write (or any other failure) as the sections show it.
QString failureMessage(const std::exception& failure);

// The red line under a section's controls that holds the description of its last failed action, hidden
// while there is none. A new attempt clears it as it starts.
class SectionErrorText : public ElidedLabel {
    Q_OBJECT

public:
    SectionErrorText(const Catppuccin::Palette& theme, int pixelSize = 10, QWidget* parent = nullptr);

    std::optional<QString> error() const { return m_error; }
    void setError(const std::optional<QString>& error);

private:
    std::optional<QString> m_error;
};

} // namespace pellix
