#pragma once

#include <QColor>

#include "theme/Palette.h"
#include "views/kit/HoverButton.h"

namespace pellix {

// One choice of a row of chips (a privacy, an expiry, a sync filter): its label at 10 px with 6 px of padding
// left and right and `paddingY` above and below, no background and no frame. Selection shows by colour alone:
// `selectedColor` while selected, else `text` under the pointer and `textMuted` otherwise. The whole padded
// rectangle takes taps.
class ChoiceChip : public HoverButton {
    Q_OBJECT

public:
    ChoiceChip(const QString& label, const QColor& selectedColor, const Catppuccin::Palette& theme, int paddingY = 2,
               QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    const QColor& selectedColor() const { return m_selectedColor; }
    void setSelectedColor(const QColor& color);
    // The colour the label is drawn in right now.
    QColor labelColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

    int paddingY() const { return m_paddingY; }
    static constexpr int paddingX = 6;

private:
    Catppuccin::Palette m_theme;
    QColor m_selectedColor;
    int m_paddingY;
    bool m_selected = false;
};

} // namespace pellix
