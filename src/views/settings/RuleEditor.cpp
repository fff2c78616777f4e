/*
 * Edits one rule's name and pattern on a card and hands them to the owner's callback. Each edit of
 * the pattern is compiled at once, and "Save" also runs RedactionPatternCheck::refusal() in the
 * background before calling m_onSave. The generation counter ties that check to the text it was
 * started for. updateSave() derives the look of the button and the spinner from the pattern text,
 * m_validationError and m_checking, so it must run after any of them changes.
 */
#include "views/settings/RuleEditor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "common/Worker.h"
#include "views/kit/ActionButton.h"
#include "views/kit/Dismissible.h"
#include "views/kit/FieldLineEdit.h"
#include "views/kit/Spinner.h"
#include "views/settings/RedactionPatternCheck.h"
#include "views/settings/SettingsText.h"

namespace pellix {

namespace {

QHBoxLayout* fieldLine(const QString& label, FieldLineEdit* field, const Catppuccin::Palette& theme) {
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    QLabel* title = settingsLabel(label, 10, theme.textMuted);
    title->setFixedWidth(50);
    line->addWidget(title);
    line->addWidget(field, 1);
    return line;
}

} // namespace

RuleEditor::RuleEditor(const QString& name, const QString& pattern, std::function<void(QString, QString)> onSave,
                       std::function<void()> onCancel, const Catppuccin::Palette& theme, QWidget* parent)
    : QFrame(parent), m_theme(theme), m_onSave(std::move(onSave)), m_onCancel(std::move(onCancel)),
      m_name(new FieldLineEdit(theme, 11)), m_pattern(new FieldLineEdit(theme, 11)),
      m_error(settingsLabel(QString(), 9, theme.red)),
      m_save(new ActionButton(QStringLiteral("Save"), theme.green, [this] { save(); })),
      m_spinner(new Spinner(theme, 12, 0.4)),
      m_cancel(new ActionButton(QStringLiteral("Cancel"), theme.textMuted, [this] { cancel(); })) {
    // The first values show without a check: a stored pattern that does not compile says so only once it
    // is changed or saved.
    m_name->setText(name);
    m_name->setPlaceholderText(QStringLiteral("Rule name"));
    m_pattern->setText(pattern);
    m_pattern->setPlaceholderText(QStringLiteral("Regex pattern"));
    m_error->setWordWrap(true);
    m_error->hide();
    m_spinner->hide();

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    buttons->addWidget(m_save);
    buttons->addWidget(m_spinner);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);

    auto* card = new QVBoxLayout(this);
    card->setContentsMargins(8, 8, 8, 8);
    card->setSpacing(6);
    card->addLayout(fieldLine(QStringLiteral("Name"), m_name, theme));
    card->addLayout(fieldLine(QStringLiteral("Pattern"), m_pattern, theme));
    card->addWidget(m_error);
    card->addLayout(buttons);

    // Connected after the setText() calls above, so filling in the stored pattern does not count
    // as an edit.
    connect(m_pattern, &FieldLineEdit::textChanged, this, &RuleEditor::patternEdited);
    updateSave();
    // An editor exists only while it is open.
    auto* dismissible = new Dismissible(this, [this] { cancel(); });
    dismissible->setOpen(true);
}

void RuleEditor::cancel() {
    if (m_onCancel) {
        m_onCancel();
    }
}

// An empty pattern returns false without a message: it cannot be saved, but a field the user has
// just cleared is not marked as an error.
bool RuleEditor::validatePattern() {
    const QString pattern = RedactionPatternCheck::trimmed(m_pattern->text());
    if (pattern.isEmpty()) {
        setValidationError(std::nullopt);
        return false;
    }
    const std::optional<QString> error = RedactionPatternCheck::compileError(pattern);
    setValidationError(error);
    return !error;
}

void RuleEditor::setValidationError(const std::optional<QString>& error) {
    // Stored before updateSave() at the end, which reads it to decide whether "Save" works.
    m_validationError = error;
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
    m_pattern->setOutlineColor(error ? m_theme.red : m_theme.border);
    updateSave();
}

void RuleEditor::patternEdited() {
    if (m_checking) {
        // The running check is about the text before this edit.
        ++m_checkGeneration;
        m_checking = false;
    }
    validatePattern();
}

void RuleEditor::updateSave() {
    // A pattern that cannot be saved as it stands (nothing, or what the message under the fields refuses)
    // leaves "Save" dimmed and deaf until it is changed.
    const bool savable = !RedactionPatternCheck::trimmed(m_pattern->text()).isEmpty() && !m_validationError;
    m_save->setEnabled(savable && !m_checking);
    QColor green = m_theme.green;
    // Dimmed only for a pattern that cannot be saved. During a check the button is disabled too,
    // but then it is hidden and the spinner stands in its place.
    if (!savable) {
        green.setAlphaF(0.4f);
    }
    m_save->setColor(green);
    m_save->setVisible(!m_checking);
    m_spinner->setVisible(m_checking);
}

void RuleEditor::save() {
    // Stops a second save while one is running. The quick compile also comes first, so a syntax
    // error shows at once without a background run.
    if (m_checking || RedactionPatternCheck::trimmed(m_pattern->text()).isEmpty() || !validatePattern()) {
        return;
    }
    // Held as a copy, so the worker does not touch the field and the text handed to the owner is
    // exactly the one that was checked.
    const QString pattern = RedactionPatternCheck::trimmed(m_pattern->text());
    // If this save takes number 5, an edit of the pattern during the check moves the counter to 6,
    // and the answer for 5 is dropped on arrival.
    const quint64 generation = ++m_checkGeneration;
    m_checking = true;
    updateSave();
    runInBackground(
        this, [pattern] { return RedactionPatternCheck::refusal(pattern); },
        [this, generation, pattern](std::optional<QString> refusal) {
            // The edit that made this answer stale has already reset m_checking and validated the
            // new text, so nothing is left to tidy up.
            if (generation != m_checkGeneration) {
                return;
            }
            // Must be false before updateSave() runs, or the spinner would stay and "Save" would
            // remain hidden.
            m_checking = false;
            updateSave();
            setValidationError(refusal);
            emit checkFinished();
            // The name is read only now, so a name changed during the check is saved as it stands,
            // while the pattern is the one captured at the start. Editing the name does not cancel
            // the check.
            if (!refusal && m_onSave) {
                // Last: the owner may close this editor.
                m_onSave(RedactionPatternCheck::trimmed(m_name->text()), pattern);
            }
        });
}

void RuleEditor::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_theme.bgSurface);
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
}

} // namespace pellix
