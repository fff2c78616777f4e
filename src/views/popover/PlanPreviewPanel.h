#pragma once

#include <QString>
#include <QWidget>
#include <optional>

#include "records/PlanItem.h"
#include "theme/Palette.h"

class QVBoxLayout;

namespace pellix {

class AppState;
class ElidedLabel;
class ItemControlsView;

// What an expanded plan row shows under its line: the head of the plan file (at most 8 lines, as plain
// text), a note when only the service holds the plan, "No preview available" when there is nothing to show,
// and the item controls while the service holds it.
class PlanPreviewPanel : public QWidget {
    Q_OBJECT

public:
    PlanPreviewPanel(const std::optional<QString>& text, const PlanItem& item, AppState& appState,
                     const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    // `reading`: the file is being read; nothing is shown in the text's place until it has been.
    void setText(const std::optional<QString>& text, bool reading = false);
    // A refreshed record; the controls are made anew only when the service's values changed.
    void setItem(const PlanItem& item);

    ElidedLabel* textLabel() const { return m_text; }
    // Null while the service does not hold the plan.
    ItemControlsView* controls() const { return m_controls; }

private:
    void showText();
    void showControls();

    AppState& m_appState;
    Catppuccin::Palette m_theme;
    PlanItem m_item;
    std::optional<QString> m_previewText;
    bool m_reading = false;
    QVBoxLayout* m_column;
    ElidedLabel* m_text;
    QWidget* m_controlsBox = nullptr;
    ItemControlsView* m_controls = nullptr;
};

} // namespace pellix
