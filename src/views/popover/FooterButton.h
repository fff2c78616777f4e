#pragma once

#include <functional>

#include "views/kit/HoverStrip.h"

namespace pellix {

// A footer row: its caption at the left, the command-key hint at the right edge. The hint is only text:
// no key binding goes with it.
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
