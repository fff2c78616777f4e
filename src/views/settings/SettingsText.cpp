/*
 * Gives the settings sections their shared look and error handling: label fonts and colours,
 * backgrounds, removal of widgets and the wording of failures. Colours are set through a changed
 * copy of the widget's palette, so its other roles stay as they were.
 */
#include "views/settings/SettingsText.h"

#include <QPalette>

#include "settings/ConfigService.h"
#include "views/kit/MonoFont.h"

namespace pellix {

void styleLabel(QLabel* label, int pixelSize, const QColor& color) {
    label->setTextFormat(Qt::PlainText);
    label->setFont(monoFont(pixelSize));
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, color);
    label->setPalette(colours);
}

QLabel* settingsLabel(const QString& text, int pixelSize, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    styleLabel(label, pixelSize, color);
    label->setText(text);
    return label;
}

ElidedLabel* messageLabel(const QString& text, int pixelSize, const QColor& color, QWidget* parent) {
    auto* label = new ElidedLabel(color, monoFont(pixelSize), parent);
    // Zero lifts the limit on lines, so a long message wraps instead of being cut.
    label->setMaxLines(0);
    label->setText(text);
    return label;
}

void fillBackground(QWidget* widget, const QColor& color) {
    widget->setAutoFillBackground(true);
    QPalette colours = widget->palette();
    colours.setColor(QPalette::Window, color);
    widget->setPalette(colours);
}

void discardWidget(QWidget* widget) {
    // Null is accepted, so callers can pass a slot that was never filled.
    if (widget) {
        widget->hide();
        widget->setParent(nullptr);
        widget->deleteLater();
    }
}

QString failureMessage(const std::exception& failure) {
    // A FileError carries its own message as a QString; other exceptions give what(), read as
    // UTF-8.
    if (const auto* file = dynamic_cast<const ConfigService::FileError*>(&failure)) {
        return file->message();
    }
    return QString::fromUtf8(failure.what());
}

SectionErrorText::SectionErrorText(const Catppuccin::Palette& theme, int pixelSize, QWidget* parent)
    : ElidedLabel(theme.red, monoFont(pixelSize), parent) {
    setMaxLines(0);
    hide();
}

void SectionErrorText::setError(const std::optional<QString>& error) {
    m_error = error;
    setText(error.value_or(QString()));
    // Whether there is an error decides this, not whether its text is empty.
    setVisible(error.has_value());
}

} // namespace pellix
