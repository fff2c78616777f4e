#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <map>
#include <optional>

#include "theme/Palette.h"
#include "views/settings/RuleEditor.h"

class QVBoxLayout;

namespace pellix {

class ActionButton;
class ConfigService;
class ResetButton;
class RuleRow;
class SectionErrorText;

// "Redaction Rules": the ordered rules that blank out matches in sessions before they leave the machine.
// Adding, changing, deleting and resetting rules each assign the new list and write the settings file in the
// same step. At most one editor is open: for a new rule above the list, or in place of one rule's row.
class RedactionSettingsSection : public QWidget {
    Q_OBJECT

public:
    RedactionSettingsSection(ConfigService& config, const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    ActionButton* addButton() const { return m_add; }
    // The editor for a new rule, while open.
    RuleEditor* newRuleEditor() const { return m_newEditor; }
    // The row of the rule with `id`, none while its editor stands in its place.
    RuleRow* row(const QString& id) const;
    // The rows as listed, top to bottom (an open editor stands in place of its row and is left out).
    QList<RuleRow*> rows() const;
    // The editor of the rule with `id`, while open.
    RuleEditor* editor(const QString& id) const;
    ResetButton* resetButton() const { return m_reset; }
    SectionErrorText* errorText() const { return m_error; }
    std::optional<QString> editingRuleID() const { return m_editingRuleID; }

private:
    void startAdding();
    void saveNew(const QString& name, const QString& pattern);
    void cancelNew();
    void startEditing(const QString& id);
    void saveEdit(const QString& id, const QString& name, const QString& pattern);
    void cancelEdit();
    void remove(const QString& id);
    void reset();
    // Runs one settings write, showing its failure under the list.
    template <typename Write>
    void write(Write&& write);
    // Brings the editor slot, the rows and the reset button in line with the rules and the editing state.
    void refresh();

    ConfigService& m_config;
    Catppuccin::Palette m_theme;
    std::optional<QString> m_editingRuleID;
    ActionButton* m_add;
    QVBoxLayout* m_newEditorSlot;
    QPointer<RuleEditor> m_newEditor;
    QWidget* m_rules;
    QVBoxLayout* m_rulesLayout;
    // The widget that stands for each listed rule: its row, or its editor while it is edited.
    std::map<QString, QWidget*> m_items;
    SectionErrorText* m_error;
    QWidget* m_resetLine;
    ResetButton* m_reset;
};

} // namespace pellix
