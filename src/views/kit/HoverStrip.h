#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

#include "theme/Palette.h"

namespace pellix {

// A row or strip that reacts to the pointer: `textMuted` at 10 % behind its children while the pointer is
// over it, unless a background of its own state (selected, open) is set. A press and release inside it that
// its children do not take reports clicked(); the whole padded rectangle is the tap target. A strip that acts
// as a control takes Tab with setFocusPolicy(Qt::TabFocus); focused, Enter or Space reports clicked() too.
class HoverStrip : public QWidget {
    Q_OBJECT

public:
    explicit HoverStrip(const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    bool isHovered() const { return m_hovered; }
    // Wins over the hover fill while set.
    void setStateBackground(const std::optional<QColor>& background);
    // What is drawn behind the children right now; none for nothing.
    std::optional<QColor> currentBackground() const;

signals:
    void clicked();
    void hoveredChanged(bool hovered);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setHovered(bool hovered);

    Catppuccin::Palette m_theme;
    std::optional<QColor> m_stateBackground;
    bool m_hovered = false;
    bool m_pressed = false;
};

} // namespace pellix
