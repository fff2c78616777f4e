/*
 * Styles a label as a section title and keeps the given title beside the drawn text.
 */
#include "views/settings/SectionHeader.h"

#include "views/settings/SettingsText.h"

namespace pellix {

SectionHeader::SectionHeader(const QString& title, const Catppuccin::Palette& theme, QWidget* parent)
    : QLabel(parent), m_title(title) {
    styleLabel(this, 9, theme.textMuted);
    // Comes after styleLabel(), which replaces the whole font.
    QFont tracked = font();
    tracked.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    setFont(tracked);
    setText(title.toUpper());
    setContentsMargins(0, 0, 0, 8);
}

} // namespace pellix
