#pragma once

#include "theme/Palette.h"
#include "viewmodel/AppState.h"
#include "views/kit/HoverStrip.h"

namespace pellix {

class ElidedLabel;

// One tab of the strip: its label centred in an equal share of the width, on `bgSurface` while selected.
class TabButton : public HoverStrip {
    Q_OBJECT

public:
    TabButton(AppState::Tab tab, bool isSelected, const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    AppState::Tab tab() const { return m_tab; }
    bool isSelected() const { return m_isSelected; }
    void setSelected(bool selected);
    QColor labelColor() const;

private:
    AppState::Tab m_tab;
    bool m_isSelected = false;
    Catppuccin::Palette m_theme;
    ElidedLabel* m_label = nullptr;
};

} // namespace pellix
