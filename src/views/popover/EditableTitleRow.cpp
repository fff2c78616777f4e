#include "views/popover/EditableTitleRow.h"

#include <QHBoxLayout>

#include "discovery/TextPrefix.h"
#include "viewmodel/AppState.h"
#include "views/kit/ActionButton.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/FieldLineEdit.h"
#include "views/kit/MonoFont.h"
#include "views/kit/Spinner.h"
#include "views/popover/ServiceAction.h"
#include "views/popover/SymbolButton.h"

namespace pellix {

EditableTitleRow::EditableTitleRow(const QString& currentTitle, const QString& nanoid, SyncItemType itemType,
                                   AppState& appState, const Catppuccin::Palette& theme, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_currentTitle(currentTitle), m_nanoid(nanoid), m_itemType(itemType),
      m_title(new ElidedLabel(theme.text, monoFont(10), this)),
      m_pencil(new SymbolButton(Symbol::pencil, 9, theme.textMuted, std::nullopt, this)),
      m_field(new FieldLineEdit(theme, 10, this)), m_save(new ActionButton(
                                                       QStringLiteral("Save"), theme.green, [this] { save(); }, this)),
      m_cancel(new ActionButton(
          QStringLiteral("Cancel"), theme.textMuted,
          [this] {
              m_isEditing = false;
              showState();
          },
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
    showState();
}

QString EditableTitleRow::editText() const {
    return m_field->text();
}

void EditableTitleRow::startEditing() {
    m_field->setText(m_currentTitle);
    m_isEditing = true;
    showState();
    m_field->setFocus();
}

void EditableTitleRow::save() {
    const QString title = trimHorizontalSpace(m_field->text()).toString();
    // One save at a time: a second Return while the first runs would race it for the final title.
    if (title.isEmpty() || m_isSaving) {
        return;
    }
    m_isSaving = true;
    showState();
    followServiceAction(m_appState.sync().updateTitle(m_nanoid, title, m_itemType), m_appState, this,
                        [this](bool failed) { saveEnded(failed); });
}

void EditableTitleRow::saveEnded(bool failed) {
    m_isSaving = false;
    // After a failure the typed title stays in the open editor, ready to be sent again.
    if (!failed) {
        m_isEditing = false;
    }
    showState();
}

void EditableTitleRow::showState() {
    // The field takes the width while editing; otherwise the spacer keeps the pencil beside the title.
    auto* row = static_cast<QHBoxLayout*>(layout());
    row->setStretch(row->count() - 1, m_isEditing ? 0 : 1);
    m_title->setVisible(!m_isEditing);
    m_pencil->setVisible(!m_isEditing);
    m_field->setVisible(m_isEditing);
    m_spinner->setVisible(m_isEditing && m_isSaving);
    m_save->setVisible(m_isEditing && !m_isSaving);
    m_cancel->setVisible(m_isEditing && !m_isSaving);
}

} // namespace pellix
