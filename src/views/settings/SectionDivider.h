#pragma once

#include <QWidget>

#include "theme/Palette.h"

namespace pellix {

// The line between two settings sections: 0.5 px of `border` across the full width, 16 px of space above
// and below it.
class SectionDivider : public QWidget {
    Q_OBJECT

public:
    static constexpr int spaceAround = 16;

    explicit SectionDivider(const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {0, 2 * spaceAround + 1}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Catppuccin::Palette m_theme;
};

} // namespace pellix
