/*
 * Stacks a clickable line over a box in which a panel opens and closes. A click only emits
 * lineTapped() and does not expand the row by itself; setExpanded() does that, taking a new panel
 * from the subclass through createPanel() and handing it to the reveal box. Subclasses fill the
 * line with addTextColumn(), factLabel() and addChevron(). The chevron and the background follow
 * m_expanded.
 */
#include "views/popover/ExpandableRow.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "views/kit/ElidedLabel.h"
#include "views/kit/HoverStrip.h"
#include "views/kit/MonoFont.h"
#include "views/kit/RevealBox.h"
#include "views/kit/SymbolIcon.h"
#include "views/popover/ItemControlsView.h"

namespace pellix {

ExpandableRow::ExpandableRow(const Catppuccin::Palette& theme, QWidget* parent)
    : QWidget(parent), m_theme(theme), m_column(new QVBoxLayout(this)), m_line(new HoverStrip(theme, this)),
      m_lineLayout(new QHBoxLayout(m_line)), m_reveal(new RevealBox(this)) {
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_column->addWidget(m_line);
    m_column->addWidget(m_reveal);
    m_lineLayout->setContentsMargins(12, 4, 12, 4);
    m_lineLayout->setSpacing(8);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    connect(m_line, &HoverStrip::clicked, this, &ExpandableRow::lineTapped);
}

QVBoxLayout* ExpandableRow::textColumn(ElidedLabel* title, QLayout* meta) {
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(title);
    column->addLayout(meta);
    return column;
}

void ExpandableRow::addTextColumn(ElidedLabel* title, QLayout* meta) {
    m_lineLayout->addLayout(textColumn(title, meta), 1);
}

ElidedLabel* ExpandableRow::factLabel(const QColor& color, int pixelSize) const {
    auto* label = new ElidedLabel(color, monoFont(pixelSize), m_line);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

SymbolIcon* ExpandableRow::addChevron() {
    // The symbol follows m_expanded, so the chevron may be added before or after the row is
    // expanded.
    m_chevron = new SymbolIcon(m_expanded ? Symbol::chevronDown : Symbol::chevronRight, m_theme.textMuted, 9, m_line);
    m_chevron->setWeight(QFont::DemiBold);
    m_lineLayout->addWidget(m_chevron);
    return m_chevron;
}

void ExpandableRow::setExpanded(bool expanded) {
    // Without this a second expand would make a second panel, and collapsing a collapsed row would
    // search a null panel.
    if (expanded == m_expanded) {
        return;
    }
    m_expanded = expanded;
    m_line->setStateBackground(expanded ? std::optional<QColor>(m_theme.bgSurface) : std::nullopt);
    if (m_chevron) {
        m_chevron->setSymbol(expanded ? Symbol::chevronDown : Symbol::chevronRight);
    }
    // A row out of sight (being made, in a list not shown) takes its state at once.
    const bool animate = isVisible();
    if (expanded) {
        m_panel = createPanel();
        m_reveal->reveal(m_panel, animate);
    } else {
        // Must run while m_panel still points at the panel. findChildren() looks through all
        // levels below the panel but does not return the panel itself.
        for (ItemControlsView* controls : m_panel->findChildren<ItemControlsView*>()) {
            controls->forgetOpenState();
        }
        m_panel = nullptr;
        m_reveal->conceal(animate);
    }
    update();
}

void ExpandableRow::paintEvent(QPaintEvent*) {
    // The fill covers the whole row, so the line and the panel lie on one surface even while the
    // panel is still opening.
    if (m_expanded) {
        QPainter(this).fillRect(rect(), m_theme.bgSurface);
    } else if (m_reveal->isVisible()) {
        // A closing panel keeps its surface until it has gone.
        QPainter(this).fillRect(m_reveal->geometry(), m_theme.bgSurface);
    }
}

} // namespace pellix
