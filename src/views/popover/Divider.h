#pragma once

#include <QWidget>

#include "theme/Palette.h"

namespace pellix {

// The thin horizontal rule between the popover's sections.
class Divider : public QWidget {
    Q_OBJECT

public:
    explicit Divider(const Catppuccin::Palette& theme, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Catppuccin::Palette m_theme;
};

} // namespace pellix
