/*
 * Shows either a title with a pencil or an editor, picked from a shared state per item and not
 * from fields of the row. The pencil, Cancel, typing and save() write to ItemControlStates, and
 * its changed signal brings the row to showState(), which sets what is visible and the field's
 * text. save() sends the title through the sync engine and ends in a callback that writes only to
 * that state.
 */
#include "views/popover/EditableTitleRow.h"

#include <QHBoxLayout>

#include "discovery/TextPrefix.h"
#include "viewmodel/AppState.h"
#include "views/kit/ActionButton.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/FieldLineEdit.h"
#include "views/kit/MonoFont.h"
#include "views/kit/Spinner.h"
#include "views/popover/ItemControlStates.h"
#include "views/popover/ServiceAction.h"
#include "views/popover/SymbolButton.h"

namespace pellix {

EditableTitleRow::EditableTitleRow(const QString& currentTitle, const QString& nanoid, SyncItemType itemType,
                                   AppState& appState, const Catppuccin::Palette& theme, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_states(ItemControlStates::of(appState)), m_currentTitle(currentTitle),
      m_nanoid(nanoid), m_itemType(itemType), m_title(new ElidedLabel(theme.text, monoFont(10), this)),
      m_pencil(new SymbolButton(Symbol::pencil, 9, theme.textMuted, std::nullopt, this)),
      m_field(new FieldLineEdit(theme, 10, this)), m_save(new ActionButton(
                                                       QStringLiteral("Save"), theme.green, [this] { save(); }, this)),
      m_cancel(new ActionButton(
          QStringLiteral("Cancel"), theme.textMuted,
          [this] { m_states.change(m_nanoid, [](ItemControlStates::State& state) { state.isEditing = false; }); },
          this)),
      m_spinner(new Spinner(theme, 12, 0.3, this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_title->setText(currentTitle);
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->addWidget(m_title);
    layout->addWidget(m_pencil);
    layout->addWidget(m_field, 1);
    layout->addWidget(m_spinner);
    layout->addWidget(m_save);
    layout->addWidget(m_cancel);
    layout->addStretch(1);
    m_field->setPlaceholderText(QStringLiteral("Title"));
    connect(m_pencil, &QAbstractButton::clicked, this, &EditableTitleRow::startEditing);
    connect(m_field, &QLineEdit::returnPressed, this, &EditableTitleRow::save);
    // Each change of the text goes into the shared state at once, so it outlives the row. The
    // showState() this leads to finds the same text in the field and leaves it alone.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_states.change(m_nanoid, [&text](ItemControlStates::State& state) { state.editText = text; });
    });
    connect(&m_states, &ItemControlStates::changed, this, [this](const QString& changed) {
        // The signal serves all items in the shared store, so a row reacts only to its own nanoid.
        if (changed == m_nanoid) {
            showState();
        }
    });
    const ItemControlStates::State state = m_states.state(m_nanoid);
    if (state.isEditing) {
        m_field->setText(state.editText);
    }
    showState();
}

bool EditableTitleRow::isEditing() const {
    return m_states.state(m_nanoid).isEditing;
}

bool EditableTitleRow::isSaving() const {
    return m_states.state(m_nanoid).isSaving;
}

QString EditableTitleRow::editText() const {
    return m_field->text();
}

void EditableTitleRow::startEditing() {
    m_field->setText(m_currentTitle);
    const QString& title = m_currentTitle;
    m_states.change(m_nanoid, [&title](ItemControlStates::State& state) {
        state.isEditing = true;
        // setText() above emits nothing when the field already holds this title, so the text is
        // stored here too, together with the flag.
        state.editText = title;
    });
    m_field->setFocus();
}

void EditableTitleRow::save() {
    // Only the title that is sent is trimmed; the field keeps what was typed. A title that is
    // empty after trimming sends nothing and leaves the editor open.
    const QString title = trimHorizontalSpace(m_field->text()).toString();
    // One save at a time: a second Return while the first runs would race it for the final title.
    if (title.isEmpty() || isSaving()) {
        return;
    }
    ItemControlStates* states = &m_states;
    // The callback holds the store's address and a copy of the nanoid, not `this`, so it does not
    // need the row to be alive when the save ends. The store must outlive the save.
    const QString nanoid = m_nanoid;
    // Set before the save starts, so that the callback's isSaving = false comes after it however
    // soon the save ends.
    states->change(nanoid, [](ItemControlStates::State& state) { state.isSaving = true; });
    // The save belongs to the item: a row rebuilt while it runs shows it, and its end closes that row's editor.
    followServiceAction(m_appState.sync().updateTitle(nanoid, title, m_itemType), m_appState, states,
                        [states, nanoid](bool failed) {
                            states->change(nanoid, [failed](ItemControlStates::State& state) {
                                state.isSaving = false;
                                // After a failure the typed title stays in the open editor, ready to be sent again.
                                if (!failed) {
                                    state.isEditing = false;
                                }
                            });
                        });
}

void EditableTitleRow::showState() {
    const ItemControlStates::State state = m_states.state(m_nanoid);
    const bool editing = state.isEditing;
    const bool saving = state.isSaving;
    // Writing the same text again would move the cursor to the end at each keystroke.
    if (editing && m_field->text() != state.editText) {
        m_field->setText(state.editText);
    }
    // The field takes the width while editing; otherwise the spacer keeps the pencil beside the title.
    auto* row = static_cast<QHBoxLayout*>(layout());
    // The spacer is found as the last item: six widgets and the spacer give a count of 7, so index
    // 6. Anything added after it in the constructor would take this stretch instead.
    row->setStretch(row->count() - 1, editing ? 0 : 1);
    m_title->setVisible(!editing);
    m_pencil->setVisible(!editing);
    m_field->setVisible(editing);
    // While a save runs the spinner stands in for both buttons, so it cannot be cancelled from
    // here.
    m_spinner->setVisible(editing && saving);
    m_save->setVisible(editing && !saving);
    m_cancel->setVisible(editing && !saving);
}

} // namespace pellix
