#pragma once

#include <functional>

#include "views/kit/HoverStrip.h"

namespace pellix {

// A footer row: its caption at the left, the hint of its key ("Ctrl+" and `shortcut`) at the right edge. The
// key itself belongs to the popover window, which has the keyboard.
class FooterButton : public HoverStrip {
    Q_OBJECT

public:
    FooterButton(const QString& label, const QString& shortcut, std::function<void()> action,
                 const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    QString hint() const { return m_hint; }

private:
    QString m_hint;
};

} // namespace pellix
