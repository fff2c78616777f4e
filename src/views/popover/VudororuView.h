#pragma once

#include <QPainterPath>
#include <QWidget>

#include "theme/Palette.h"

namespace pellix {

// The vector logo: a four-point pinwheel star with a small hole in the middle, scaled to the smaller side
// of whatever square the parent gives it (16 px in the header, 40 px on the onboarding screen).
class VudororuView : public QWidget {
    Q_OBJECT

public:
    VudororuView(int side, const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    // The star's outline for a canvas of `width` × `height`, in the canvas's coordinates.
    static QPainterPath starPath(qreal width, qreal height);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Catppuccin::Palette m_theme;
};

} // namespace pellix
