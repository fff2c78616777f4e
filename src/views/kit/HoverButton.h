#pragma once

#include <QAbstractButton>

namespace pellix {

// A button without platform chrome that knows whether the pointer is over it and repaints when that
// changes; the small controls of both windows draw their faces on top of it. Tab reaches it and Enter or
// Space presses it; a click does not take the focus, so typing goes on where it was.
class HoverButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit HoverButton(QWidget* parent = nullptr);

    bool isHovered() const { return m_hovered; }

signals:
    void hoveredChanged(bool hovered);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setHovered(bool hovered);

    bool m_hovered = false;
};

} // namespace pellix
