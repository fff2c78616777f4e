#pragma once

#include <QFrame>
#include <QString>
#include <functional>
#include <optional>

#include "theme/Palette.h"

class QLabel;

namespace pellix {

class ActionButton;
class FieldLineEdit;
class Spinner;

// The card in which a rule is written: a name, a pattern, what is wrong with the pattern in words, "Save"
// and "Cancel". The pattern is compiled as it is typed; "Save" also tries it on empty text and on a stress
// text off the main thread, and hands name and pattern (spaces and tabs trimmed) to `onSave` only when the
// pattern passes. While the pattern is empty or refused, "Save" is disabled and dimmed. It counts as open for
// the window's close keys, which cancel it as "Cancel" does.
class RuleEditor : public QFrame {
    Q_OBJECT

public:
    RuleEditor(const QString& name, const QString& pattern, std::function<void(QString, QString)> onSave,
               std::function<void()> onCancel, const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    // Compiles the trimmed pattern: false for an empty one (no message) or one that does not compile (a message
    // that says what is wrong and where).
    bool validatePattern();
    std::optional<QString> validationError() const { return m_validationError; }
    // True while "Save" waits for the check of the pattern.
    bool isChecking() const { return m_checking; }
    // What "Cancel" does: hands the closing to `onCancel`, the typed text unsaved.
    void cancel();

    FieldLineEdit* nameField() const { return m_name; }
    FieldLineEdit* patternField() const { return m_pattern; }
    // The message under the fields, shown while there is one.
    QLabel* errorLabel() const { return m_error; }
    ActionButton* saveButton() const { return m_save; }
    ActionButton* cancelButton() const { return m_cancel; }

signals:
    // A check that "Save" started has ended (passed or refused); tests wait on it.
    void checkFinished();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setValidationError(const std::optional<QString>& error);
    void patternEdited();
    void save();
    void updateSave();

    Catppuccin::Palette m_theme;
    std::function<void(QString, QString)> m_onSave;
    std::function<void()> m_onCancel;
    std::optional<QString> m_validationError;
    bool m_checking = false;
    // Tells a check's result from that of a later one; an edit of the pattern drops a running check.
    quint64 m_checkGeneration = 0;
    FieldLineEdit* m_name;
    FieldLineEdit* m_pattern;
    QLabel* m_error;
    ActionButton* m_save;
    Spinner* m_spinner;
    ActionButton* m_cancel;
};

} // namespace pellix
