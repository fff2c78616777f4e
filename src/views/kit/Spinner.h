#pragma once

#include <QBasicTimer>
#include <QWidget>

#include "theme/Palette.h"

namespace pellix {

// The small indeterminate spinner: spokes that fade round a circle, `scale` times a normal diameter of 20 px,
// centred in a square frame of `frameSize` px. Its timer runs only while the spinner is being drawn: it starts
// with a paint and stops at the first step that finds nothing of it on screen (hidden, scrolled out of its list,
// its window closed), so a spinner nobody sees never wakes the program.
class Spinner : public QWidget {
    Q_OBJECT

public:
    static constexpr int normalDiameter = 20;

    Spinner(const Catppuccin::Palette& theme, int frameSize, qreal scale = 0.5, QWidget* parent = nullptr);

    bool isAnimating() const { return m_timer.isActive(); }
    static constexpr int stepMs = 80;
    int step() const { return m_step; }

    QSize sizeHint() const override { return {m_frameSize, m_frameSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void advance();

    Catppuccin::Palette m_theme;
    int m_frameSize;
    qreal m_scale;
    int m_step = 0;
    QBasicTimer m_timer; // on the spinner itself, so whoever looks for the widget's timers finds it
};

} // namespace pellix
