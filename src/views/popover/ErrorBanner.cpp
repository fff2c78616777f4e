/*
 * Lays out a warning icon, the message and a cross on a faint red background. The message takes
 * the spare width, and setMessage() replaces its text without building the banner anew. The banner
 * does not hide itself: a click on the cross only runs the function it was given.
 */
#include "views/popover/ErrorBanner.h"

#include <QHBoxLayout>

#include "views/kit/ElidedLabel.h"
#include "views/kit/MonoFont.h"
#include "views/kit/SymbolIcon.h"
#include "views/popover/SymbolButton.h"
#include "views/popover/WidgetBackground.h"

namespace pellix {

ErrorBanner::ErrorBanner(const QString& message, std::function<void()> dismiss, const Catppuccin::Palette& theme,
                         QWidget* parent)
    : QWidget(parent) {
    setWidgetBackground(this, withOpacity(theme.red, 0.1));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);
    row->addWidget(new SymbolIcon(Symbol::exclamationmarkTriangleFill, theme.red, 10, this), 0, Qt::AlignVCenter);
    m_message = new ElidedLabel(theme.red, monoFont(11), this);
    m_message->setMaxLines(2);
    m_message->setText(message);
    row->addWidget(m_message, 1, Qt::AlignVCenter);
    m_dismiss = new SymbolButton(Symbol::xmark, 9, theme.textMuted, std::nullopt, this);
    // `dismiss` must not be empty, since calling an empty std::function throws
    // std::bad_function_call.
    connect(m_dismiss, &SymbolButton::clicked, this, [dismiss = std::move(dismiss)] { dismiss(); });
    row->addWidget(m_dismiss, 0, Qt::AlignVCenter);
}

void ErrorBanner::setMessage(const QString& message) {
    m_message->setText(message);
}

} // namespace pellix
