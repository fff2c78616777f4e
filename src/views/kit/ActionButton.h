#pragma once

#include "views/kit/HoverButton.h"
#include <QColor>
#include <functional>

namespace pellix {

// The small text button of both windows: its label in `color` at 10 px, dimmed to 70 % under the pointer.
// No frame or disabled look of its own; a disabled button ignores taps and the caller picks a colour that
// shows it. The whole text rectangle takes taps, not only the glyphs.
class ActionButton : public HoverButton {
    Q_OBJECT

public:
    ActionButton(const QString& label, const QColor& color, std::function<void()> action, QWidget* parent = nullptr);

    QString label() const { return text(); }
    void setLabel(const QString& label);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    void setAction(std::function<void()> action) { m_action = std::move(action); }
    // The colour the label is drawn in right now (hover applied).
    QColor effectiveColor() const;
    // For a label that comes from the user or the service: it gives up width down to nothing, its end cut
    // with "…", instead of widening what holds it; cut, it shows the whole label as its tooltip.
    void setElidable(bool elidable);
    bool isElidable() const { return m_elidable; }
    // The label as drawn at the button's width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QColor m_color;
    std::function<void()> m_action;
    bool m_elidable = false;
};

} // namespace pellix
