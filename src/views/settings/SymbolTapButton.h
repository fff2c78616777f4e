#pragma once

#include "views/kit/HoverButton.h"
#include "views/kit/SymbolIcon.h"

namespace pellix {

// A symbol that takes taps over its whole frame (the pencil and the cross of a rule row).
class SymbolTapButton : public HoverButton {
    Q_OBJECT

public:
    SymbolTapButton(Symbol symbol, const QColor& color, int pointSize, QWidget* parent = nullptr);

    Symbol symbol() const { return m_symbol; }

    QSize sizeHint() const override { return {m_pointSize, m_pointSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Symbol m_symbol;
    QColor m_color;
    int m_pointSize;
};

} // namespace pellix
