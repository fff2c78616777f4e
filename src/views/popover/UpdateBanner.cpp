/*
 * Shows a one-line message between two symbols on a tinted strip and opens the download address on
 * a tap. One tint, red or green, colours the leading symbol, the text and, thinned out, the
 * background, which gets stronger under the pointer.
 */
#include "views/popover/UpdateBanner.h"

#include <QHBoxLayout>

#include "api/UpdateService.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/MonoFont.h"
#include "views/kit/SymbolIcon.h"
#include "views/kit/UrlOpener.h"
#include "views/popover/WidgetBackground.h"

namespace pellix {

UpdateBanner::UpdateBanner(const QString& message, bool isError, const UpdateService& updates,
                           const Catppuccin::Palette& theme, QWidget* parent)
    : HoverStrip(theme, parent), m_message(message), m_isError(isError), m_tint(isError ? theme.red : theme.green) {
    setFocusPolicy(Qt::TabFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(6);
    row->addWidget(
        new SymbolIcon(isError ? Symbol::exclamationmarkTriangleFill : Symbol::arrowDownCircleFill, m_tint, 10, this),
        0, Qt::AlignVCenter);
    auto* text = new ElidedLabel(m_tint, monoFont(11), this);
    text->setText(message);
    row->addWidget(text, 1, Qt::AlignVCenter);
    row->addWidget(new SymbolIcon(Symbol::arrowUpForward, theme.textMuted, 9, this), 0, Qt::AlignVCenter);

    // Gives the banner its resting background, since no hover signal has come yet.
    showHover(false);
    connect(this, &HoverStrip::hoveredChanged, this, &UpdateBanner::showHover);
    // The address is formed when tapped, so a server address changed meanwhile is the one used.
    connect(this, &HoverStrip::clicked, this, [&updates] {
        // Without an address the tap does nothing.
        if (const std::optional<QUrl> address = updates.downloadURL()) {
            UrlOpener::open(*address);
        }
    });
}

// The tint covers at 15 percent under the pointer and at 8 percent otherwise.
void UpdateBanner::showHover(bool hovered) {
    setStateBackground(withOpacity(m_tint, hovered ? 0.15 : 0.08));
}

} // namespace pellix
