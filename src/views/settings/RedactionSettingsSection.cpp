/*
 * Keeps a list of widgets in step with the redaction rules in ConfigService. The methods behind
 * the buttons change the editing state, the rules or both, and refresh() then compares rules and
 * state with the widgets on screen, reusing what still fits. The service's redactRulesChanged
 * signal leads to the same refresh(), so changes made elsewhere show too. m_editingRuleID and
 * m_newEditor hold the editing state, and opening one kind of editor closes the other.
 */
#include "views/settings/RedactionSettingsSection.h"

#include <QVBoxLayout>
#include <utility>

#include "settings/ConfigService.h"
#include "views/kit/ActionButton.h"
#include "views/kit/Dismissible.h"
#include "views/kit/FieldLineEdit.h"
#include "views/kit/ScrollIntoView.h"
#include "views/settings/ResetButton.h"
#include "views/settings/RuleEditor.h"
#include "views/settings/RuleRow.h"
#include "views/settings/SectionHeader.h"
#include "views/settings/SettingsText.h"
#include "views/settings/SymbolTapButton.h"

namespace pellix {

namespace {

// A line holding `widget` at the left with `above` px of extra space over it.
QWidget* leadingLine(QWidget* widget, int above) {
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, above, 0, 0);
    layout->addWidget(widget);
    layout->addStretch(1);
    return line;
}

// An editor that opens comes into view with the keyboard in its name field, ready to type, and stays in view
// with its buttons while a message under its fields grows it.
void present(RuleEditor* editor) {
    // Shown first, as a hidden widget cannot take the keyboard focus at once.
    editor->show();
    editor->nameField()->setFocus(Qt::OtherFocusReason);
    scrollIntoView(editor);
    keepBottomInViewAsItGrows(editor);
}

QVBoxLayout* bareColumn(QWidget* owner, int spacing) {
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

} // namespace

RedactionSettingsSection::RedactionSettingsSection(ConfigService& config, const Catppuccin::Palette& theme,
                                                   QWidget* parent)
    : QWidget(parent), m_config(config), m_theme(theme),
      m_add(new ActionButton(QStringLiteral("+ Add Rule"), theme.blue, [this] { startAdding(); })),
      m_rules(new QWidget), m_error(new SectionErrorText(theme)), m_reset(new ResetButton([this] { reset(); }, theme)) {
    QVBoxLayout* column = bareColumn(this, 8);
    column->addWidget(new SectionHeader(QStringLiteral("Redaction Rules"), theme));
    column->addWidget(settingsLabel(QStringLiteral("Applied client-side before pushing sessions."), 10, theme.textDim));
    column->addWidget(leadingLine(m_add, 4));
    m_newEditorSlot = new QVBoxLayout;
    m_newEditorSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_newEditorSlot);
    m_rulesLayout = bareColumn(m_rules, 8);
    column->addWidget(m_rules);
    column->addWidget(m_error);
    m_resetLine = leadingLine(m_reset, 4);
    column->addWidget(m_resetLine);

    connect(&config, &ConfigService::redactRulesChanged, this, &RedactionSettingsSection::refresh);
    // The signal only covers later changes, so the first fill is done here, after the layouts and
    // the reset line that refresh() uses have been made.
    refresh();
}

RuleRow* RedactionSettingsSection::row(const QString& id) const {
    const auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : qobject_cast<RuleRow*>(it->second);
}

QList<RuleRow*> RedactionSettingsSection::rows() const {
    QList<RuleRow*> rows;
    // Walks the layout rather than m_items, because the map is sorted by id and not in the order
    // of the rules.
    for (int i = 0; i < m_rulesLayout->count(); ++i) {
        if (auto* row = qobject_cast<RuleRow*>(m_rulesLayout->itemAt(i)->widget())) {
            rows << row;
        }
    }
    return rows;
}

RuleEditor* RedactionSettingsSection::editor(const QString& id) const {
    const auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : qobject_cast<RuleEditor*>(it->second);
}

template <typename Write>
void RedactionSettingsSection::write(Write&& write) {
    m_error->setError(std::nullopt);
    try {
        write();
    } catch (const std::exception& failure) {
        // The new list stays in memory (and in use); the file keeps the former rules.
        m_error->setError(failureMessage(failure));
    }
}

void RedactionSettingsSection::startAdding() {
    m_editingRuleID.reset();
    // Remembered because a second tap on "+ Add Rule" must keep the open editor with the text
    // typed so far, and then does not call present() again.
    const bool opens = !m_newEditor;
    if (opens) {
        m_newEditor = new RuleEditor(
            QString(), QString(), [this](const QString& name, const QString& pattern) { saveNew(name, pattern); },
            [this] { cancelNew(); }, m_theme);
        m_newEditorSlot->addWidget(m_newEditor);
    }
    // Runs before present(): closing a rule's editor may hand the keyboard to that row's pencil,
    // and the new editor's name field has to take it after that.
    refresh();
    if (opens) {
        present(m_newEditor);
    }
}

void RedactionSettingsSection::saveNew(const QString& name, const QString& pattern) {
    write([&] { m_config.addRedactRule(name, pattern); });
    // The editor closes after a failed write as well, since the new rule is already in memory and
    // the message stands under the list.
    cancelNew();
}

void RedactionSettingsSection::cancelNew() {
    if (m_newEditor) {
        Dismissible::returnFocus(m_newEditor, m_add);
        discardWidget(m_newEditor);
        // Cleared by hand so that the refresh() below sees the editor as closed, whenever the
        // widget itself is destroyed.
        m_newEditor = nullptr;
    }
    refresh();
}

void RedactionSettingsSection::startEditing(const QString& id) {
    // Only one editor may be open, so a new rule being typed is dropped here. refresh() then
    // replaces the row with an editor and presents it.
    if (m_newEditor) {
        discardWidget(m_newEditor);
        m_newEditor = nullptr;
    }
    m_editingRuleID = id;
    refresh();
}

void RedactionSettingsSection::saveEdit(const QString& id, const QString& name, const QString& pattern) {
    const QList<RedactRule> rules = m_config.redactRules();
    // When the rule has left the list in the meantime there is nothing to update: the edit is
    // dropped and only the editing state is cleared.
    if (std::any_of(rules.begin(), rules.end(), [&](const RedactRule& rule) { return rule.id == id; })) {
        // m_editingRuleID is still set during the write, so a refresh() caused by the change
        // signal leaves this editor in place; cancelEdit() then swaps it for a row.
        write([&] { m_config.updateRedactRule(id, name, pattern); });
    }
    cancelEdit();
}

void RedactionSettingsSection::cancelEdit() {
    m_editingRuleID.reset();
    refresh();
}

void RedactionSettingsSection::remove(const QString& id) {
    // There is no direct refresh() here: the row disappears by way of redactRulesChanged.
    write([&] { m_config.deleteRedactRule(id); });
}

void RedactionSettingsSection::reset() {
    write([&] { m_config.resetRedactRules(); });
    m_editingRuleID.reset();
    // Closes a new-rule editor if one is open. Its refresh() runs in either case and so also
    // applies the editing state cleared above.
    cancelNew();
}

// Widgets that still fit move from m_items to `items`, and what stays behind is discarded. With
// rules A and B and B just put into editing, A's row moves over, B gets a new editor, and B's old
// row is left as the only entry in `gone`.
void RedactionSettingsSection::refresh() {
    const QList<RedactRule> rules = m_config.redactRules();
    std::map<QString, QWidget*> items;
    RuleEditor* opened = nullptr;
    for (const RedactRule& rule : rules) {
        // An empty m_editingRuleID equals no id, and one whose rule is gone matches nothing, so
        // neither opens an editor.
        const bool editing = m_editingRuleID == rule.id;
        QWidget* item = nullptr;
        if (const auto it = m_items.find(rule.id); it != m_items.end()) {
            // A row stays while its rule is unchanged (keeping an armed delete); an editor while it is open.
            const auto* row = qobject_cast<RuleRow*>(it->second);
            // While editing, the widget fits if it is not a row, so an open editor keeps its typed
            // text even when its rule changes elsewhere. Otherwise it must be a row showing
            // exactly this rule; a changed name or pattern means a new row.
            if (editing ? row == nullptr : row && row->rule() == rule) {
                item = it->second;
                m_items.erase(it);
            }
        }
        if (!item && editing) {
            item = new RuleEditor(
                rule.name, rule.pattern,
                [this, id = rule.id](const QString& name, const QString& pattern) { saveEdit(id, name, pattern); },
                [this] { cancelEdit(); }, m_theme);
            // Set only for an editor made in this pass, so a later refresh() does not pull the
            // focus and the scroll position back to one already open.
            opened = static_cast<RuleEditor*>(item);
        } else if (!item) {
            item = new RuleRow(
                rule, [this, id = rule.id] { startEditing(id); }, [this, id = rule.id] { remove(id); }, m_theme);
        }
        // The map has room for one widget per id, so this relies on rule ids being unique.
        items.emplace(rule.id, item);
    }
    // m_items takes the new widgets before the old ones are handled, because row() below has to
    // find the new rows.
    const std::map<QString, QWidget*> gone = std::exchange(m_items, std::move(items));

    // Re-adding a widget that stays only moves it; nothing in it is rebuilt.
    while (QLayoutItem* taken = m_rulesLayout->takeAt(0)) {
        // This deletes only the layout's item; the widget it refers to lives on.
        delete taken;
    }
    // Follows the rule list, as iterating over the map would sort the widgets by id.
    for (const RedactRule& rule : rules) {
        m_rulesLayout->addWidget(m_items.at(rule.id));
    }
    for (const auto& [id, widget] : gone) {
        // An editor that closes (or a row rebuilt) with the keyboard in it hands it to the pencil of the row
        // now in its place.
        if (RuleRow* back = row(id)) {
            // row() gives null when the rule was deleted or now has an editor in this place, and
            // then no pencil takes the focus.
            Dismissible::returnFocus(widget, back->editButton());
        }
        discardWidget(widget);
    }
    m_rules->setVisible(!rules.isEmpty());
    m_resetLine->setVisible(!rules.isEmpty() || m_newEditor);
    // Comes last, once the list has its final order and the closing widgets have passed on their
    // focus.
    if (opened) {
        present(opened);
    }
}

} // namespace pellix
