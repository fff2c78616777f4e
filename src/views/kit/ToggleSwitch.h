#pragma once

#include "theme/Palette.h"
#include "views/kit/HoverButton.h"

namespace pellix {

// An on/off switch: a rounded track (green when on) with a round knob. `scale` shrinks it from the normal
// 38 x 22 px, e.g. 0.6 in the sync line. It is a checkable button: `clicked(bool)` reports the user's flip,
// setChecked() follows the model without reporting one.
class ToggleSwitch : public HoverButton {
    Q_OBJECT

public:
    static constexpr QSize normalSize{38, 22};

    explicit ToggleSwitch(const Catppuccin::Palette& theme, qreal scale = 1.0, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Catppuccin::Palette m_theme;
    qreal m_scale;
};

} // namespace pellix
