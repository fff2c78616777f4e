#pragma once

#include <QAbstractButton>

namespace pellix {

// A button without platform chrome that knows whether the pointer is over it and repaints when that
// changes; the small controls of both windows draw their faces on top of it.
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

private:
    void setHovered(bool hovered);

    bool m_hovered = false;
};

} // namespace pellix
