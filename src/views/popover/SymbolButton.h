#pragma once

#include <QAbstractButton>
#include <QColor>
#include <optional>

#include "views/kit/SymbolIcon.h"

namespace pellix {

// A symbol that is a button on its own, without any decoration: the header's gear, the banner's cross.
// With a hover colour the symbol takes it while the pointer is over it.
class SymbolButton : public QAbstractButton {
    Q_OBJECT

public:
    SymbolButton(Symbol symbol, int pointSize, const QColor& color, std::optional<QColor> hoverColor = std::nullopt,
                 QWidget* parent = nullptr);

    bool isHovered() const { return m_hovered; }
    QColor effectiveColor() const;

    QSize sizeHint() const override { return {m_pointSize, m_pointSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Symbol m_symbol;
    int m_pointSize;
    QColor m_color;
    std::optional<QColor> m_hoverColor;
    bool m_hovered = false;
};

} // namespace pellix
