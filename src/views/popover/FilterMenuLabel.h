#pragma once

#include "views/kit/HoverButton.h"

#include <optional>

#include "theme/Palette.h"
#include "views/kit/SymbolIcon.h"

class QMenu;

namespace pellix {

// The label of one of the filter bar's menus (project, sort, branch): its text at 10 px in `textMuted`, an
// optional leading symbol, on `blue` at 15 % while its filter is in force, else `textMuted` at 10 % under the
// pointer. The whole padded, rounded rectangle takes the pointer and taps; a tap opens the menu below it.
class FilterMenuLabel : public HoverButton {
    Q_OBJECT

public:
    FilterMenuLabel(std::optional<Symbol> symbol, int paddingY, const Catppuccin::Palette& theme,
                    QWidget* parent = nullptr);

    QMenu* menu() const { return m_menu; }
    bool isActive() const { return m_active; }
    void setActive(bool active);
    // What is drawn behind the text right now; none for nothing.
    std::optional<QColor> currentBackground() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Catppuccin::Palette m_theme;
    std::optional<Symbol> m_symbol;
    int m_paddingY;
    QMenu* m_menu;
    bool m_active = false;
};

} // namespace pellix
