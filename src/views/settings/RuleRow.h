#pragma once

#include <QString>
#include <functional>

#include "settings/RedactRule.h"
#include "theme/Palette.h"
#include "views/kit/HoverStrip.h"

namespace pellix {

class ActionButton;
class ElidedLabel;
class SymbolTapButton;
class TwoStepConfirm;

// One redaction rule in the list: its name (or "unnamed") over its pattern cut to one line, a pencil that
// opens the editor and a delete control that wants a second tap ("Delete?") within 3 seconds.
class RuleRow : public HoverStrip {
    Q_OBJECT

public:
    RuleRow(const RedactRule& rule, std::function<void()> onEdit, std::function<void()> onDelete,
            const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    const RedactRule& rule() const { return m_rule; }

    ElidedLabel* nameLabel() const { return m_name; }
    ElidedLabel* patternLabel() const { return m_pattern; }
    SymbolTapButton* editButton() const { return m_edit; }
    SymbolTapButton* deleteButton() const { return m_delete; }
    ActionButton* confirmDeleteButton() const { return m_confirmDelete; }
    TwoStepConfirm& deleteConfirm() const { return *m_deleteConfirm; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void tapDelete();

    RedactRule m_rule;
    std::function<void()> m_onDelete;
    ElidedLabel* m_name;
    ElidedLabel* m_pattern;
    SymbolTapButton* m_edit;
    SymbolTapButton* m_delete;
    ActionButton* m_confirmDelete;
    TwoStepConfirm* m_deleteConfirm;
};

} // namespace pellix
