#pragma once

#include <QAbstractButton>
#include <QColor>
#include <functional>

#include "theme/Palette.h"

namespace pellix {

// One choice of a row of option chips (privacy, expiry): its label at 10 px, in `color` while selected, else
// `text` under the pointer and `textMuted` otherwise. No background or frame: the colour alone marks the
// selection. The padded rectangle takes the taps.
class OptionChip : public QAbstractButton {
    Q_OBJECT

public:
    OptionChip(const QString& label, const QColor& color, std::function<void()> action,
               const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHovered() const { return m_hovered; }
    // The colour the label is drawn in right now.
    QColor labelColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Catppuccin::Palette m_theme;
    QColor m_color;
    std::function<void()> m_action;
    bool m_selected = false;
    bool m_hovered = false;
};

} // namespace pellix
