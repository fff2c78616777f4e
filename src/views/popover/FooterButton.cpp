/*
 * Lays out a clickable row from two labels with a stretch between them, which keeps the key hint
 * at the right edge, and hands each click to the given callback.
 */
#include "views/popover/FooterButton.h"

#include <QHBoxLayout>

#include "views/kit/ElidedLabel.h"
#include "views/kit/MonoFont.h"

namespace pellix {

FooterButton::FooterButton(const QString& label, const QString& shortcut, std::function<void()> action,
                           const Catppuccin::Palette& theme, QWidget* parent)
    : HoverStrip(theme, parent), m_hint(QStringLiteral("Ctrl+") + shortcut) {
    setFocusPolicy(Qt::TabFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    auto* caption = new ElidedLabel(theme.text, monoFont(12), this);
    caption->setText(label);
    row->addWidget(caption, 0, Qt::AlignVCenter);
    row->addStretch(1);
    auto* hint = new ElidedLabel(theme.textMuted, monoFont(11), this);
    hint->setText(m_hint);
    row->addWidget(hint, 0, Qt::AlignVCenter);
    // The action must not be empty: calling an empty std::function throws std::bad_function_call.
    connect(this, &HoverStrip::clicked, this, [action = std::move(action)] { action(); });
}

} // namespace pellix
