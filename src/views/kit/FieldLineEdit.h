#pragma once

#include <QLineEdit>

#include "theme/Palette.h"

namespace pellix {

// The single-line text field of both windows, without the platform's chrome: `bgSurface` behind the text,
// corners rounded to 4 px, a 0.5 px `border` outline, 6 px of padding left and right and 3 above and below.
class FieldLineEdit : public QLineEdit {
    Q_OBJECT

public:
    FieldLineEdit(const Catppuccin::Palette& theme, int pixelSize, QWidget* parent = nullptr);

    // `border` unless set otherwise (red while the field's content is refused, say).
    QColor outlineColor() const { return m_outline; }
    void setOutlineColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Catppuccin::Palette m_theme;
    QColor m_outline;
};

} // namespace pellix
