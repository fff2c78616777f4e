#pragma once

#include "views/kit/HoverButton.h"

#include <functional>

#include "theme/Palette.h"

namespace pellix {

// One sync-state choice of the filter bar: its label at 10 px, `blue` while selected, else `text` under the
// pointer and `textMuted` otherwise; no background. Only the text itself takes taps, not its padding.
class FilterPill : public HoverButton {
    Q_OBJECT

public:
    FilterPill(const QString& label, bool isSelected, const Catppuccin::Palette& theme, std::function<void()> action,
               QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QColor labelColor() const;
    // Where the text is drawn; the part of the pill that takes taps.
    QRect textRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    Catppuccin::Palette m_theme;
    std::function<void()> m_action;
    bool m_selected;
};

} // namespace pellix
