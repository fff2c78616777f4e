#pragma once

#include <QAbstractButton>

#include "theme/Palette.h"

namespace pellix {

// A chip of a settings picker: its label at 10 px with 6 px of padding left and right and 2 above and below,
// no background and no border. Selection shows by colour alone: `color` while selected, else `text` under
// the pointer and `textMuted` otherwise. The whole padded rectangle takes taps.
class OptionButton : public QAbstractButton {
    Q_OBJECT

public:
    OptionButton(const QString& label, const QColor& color, const Catppuccin::Palette& theme,
                 QWidget* parent = nullptr);

    bool isSelected() const { return m_isSelected; }
    void setSelected(bool selected);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    bool isHovered() const { return m_hovered; }
    // The colour the label is drawn in right now.
    QColor effectiveColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Catppuccin::Palette m_theme;
    QColor m_color;
    bool m_isSelected = false;
    bool m_hovered = false;
};

} // namespace pellix
