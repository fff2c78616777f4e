#pragma once

#include <QWidget>

#include "theme/Palette.h"

class QHBoxLayout;
class QLayout;
class QVBoxLayout;

namespace pellix {

class ElidedLabel;
class HoverStrip;
class RevealBox;
class SymbolIcon;

// The frame of a plan, project or skill row: a line that takes the pointer and taps (12 px of padding left
// and right, 4 above and below, 8 between its parts), and below it, while the row is expanded, the panel the
// row makes. The expanded row lies on `bgSurface`, panel included; a collapsed row shows the hover fill on
// its line. A row on screen opens and closes its panel in a 0.2 s ease-in-out; the panel exists (and is
// reported) from the start of an opening and is no longer the row's from the start of a closing.
class ExpandableRow : public QWidget {
    Q_OBJECT

public:
    explicit ExpandableRow(const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    HoverStrip* line() const { return m_line; }
    bool isExpanded() const { return m_expanded; }
    // Makes the panel on expanding and drops it (with whatever it held) on collapsing.
    void setExpanded(bool expanded);
    QWidget* panel() const { return m_panel; }
    // The box the panel opens and closes in.
    RevealBox* revealBox() const { return m_reveal; }

signals:
    // A tap on the line outside the controls that take their own taps.
    void lineTapped();

protected:
    // The line's parts, left to right.
    QHBoxLayout* lineLayout() const { return m_lineLayout; }
    // A text column (2 px between its lines) of a one-line 12 px title over a meta line.
    static QVBoxLayout* textColumn(ElidedLabel* title, QLayout* meta);
    // The text column, placed first on the line and taking the room the other parts leave.
    void addTextColumn(ElidedLabel* title, QLayout* meta);
    // How soon a part of a meta line (a GiveWayLayout) gives way when the line is short: a name of any length
    // first, then the share address, and the short facts (an age, a state, a count) last.
    enum MetaRank { nameRank = 0, addressRank = 1, factRank = 2 };
    // A short fact of the meta line, `pixelSize` px in `color`: it keeps its whole text while the longer parts
    // of the line give way.
    ElidedLabel* factLabel(const QColor& color, int pixelSize) const;
    // The chevron, "chevron.down" while expanded and "chevron.right" otherwise.
    SymbolIcon* addChevron();
    virtual QWidget* createPanel() = 0;

    void paintEvent(QPaintEvent* event) override;

    Catppuccin::Palette m_theme;

private:
    QVBoxLayout* m_column;
    HoverStrip* m_line;
    QHBoxLayout* m_lineLayout;
    SymbolIcon* m_chevron = nullptr;
    QWidget* m_panel = nullptr;
    RevealBox* m_reveal;
    bool m_expanded = false;
};

} // namespace pellix
