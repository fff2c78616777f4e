/*
 * Draws a single tab as a label on a hoverable strip. The button does not select itself when
 * clicked: its owner calls setSelected(), which sets the flag, the background and the label colour
 * together.
 */
#include "views/popover/TabButton.h"

#include <QVBoxLayout>

#include "views/kit/ElidedLabel.h"
#include "views/kit/MonoFont.h"

namespace pellix {

TabButton::TabButton(AppState::Tab tab, bool isSelected, const Catppuccin::Palette& theme, QWidget* parent)
    : HoverStrip(theme, parent), m_tab(tab), m_theme(theme) {
    setFocusPolicy(Qt::TabFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(0);
    m_label = new ElidedLabel(m_theme.textMuted, monoFont(12), this);
    m_label->setAlignment(Qt::AlignHCenter);
    m_label->setText(AppState::label(tab));
    layout->addWidget(m_label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Has to come after the label is created, because setSelected() uses it without a test.
    setSelected(isSelected);
}

void TabButton::setSelected(bool selected) {
    m_isSelected = selected;
    // Without a value the strip has no state background of its own.
    setStateBackground(selected ? std::optional<QColor>(m_theme.bgSurface) : std::nullopt);
    m_label->setColor(selected ? m_theme.text : m_theme.textMuted);
}

QColor TabButton::labelColor() const {
    return m_label->color();
}

} // namespace pellix
