#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "theme/Palette.h"

class QAbstractButton;
class QVBoxLayout;

namespace pellix {

class ActionButton;
class ElidedLabel;
class FieldLineEdit;
class OptionChip;

// The small dialog a row shows at its push button before a manual push: privacy and expiry of the pushed
// item and literal strings to redact from it. It calls no service: "Cancel" and the push button hand the
// outcome to the row, which closes the dialog.
class PushConfirmationView : public QWidget {
    Q_OBJECT

public:
    // privacy, expiry ("" for "never"), literals to redact
    using PushAction = std::function<void(const QString&, const QString&, const QStringList&)>;

    static const QStringList& privacyOptions();
    static const QStringList& expiryOptions();

    PushConfirmationView(const QString& title, const QString& defaultPrivacy, const QString& defaultExpires,
                         bool isUpdate, PushAction onPush, std::function<void()> onCancel,
                         const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    QString selectedPrivacy() const { return m_selectedPrivacy; }
    QString selectedExpires() const { return m_selectedExpires; }
    const QStringList& redactions() const { return m_redactions; }

    const QList<OptionChip*>& privacyChips() const { return m_privacyChips; }
    const QList<OptionChip*>& expiryChips() const { return m_expiryChips; }
    FieldLineEdit* literalField() const { return m_field; }
    ActionButton* addButton() const { return m_addButton; }
    // The remove icons of the literal chips, in list order.
    const QList<QAbstractButton*>& removeButtons() const { return m_removeButtons; }
    ActionButton* cancelButton() const { return m_cancelButton; }
    QAbstractButton* pushButton() const { return m_pushButton; }
    ElidedLabel* titleLabel() const { return m_title; }
    const Catppuccin::Palette& theme() const { return m_theme; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<OptionChip*> addOptionRow(QVBoxLayout* column, const QString& label, const QStringList& options,
                                    const QColor& color, const std::function<void(const QString&)>& choose);
    void addRedaction();
    void removeRedaction(qsizetype index);
    void showRedactions();
    void showSelection();
    void push();

    Catppuccin::Palette m_theme;
    PushAction m_onPush;
    std::function<void()> m_onCancel;
    QString m_selectedPrivacy;
    QString m_selectedExpires;
    QStringList m_redactions;

    ElidedLabel* m_title = nullptr;
    QList<OptionChip*> m_privacyChips;
    QList<OptionChip*> m_expiryChips;
    QWidget* m_redactionChips = nullptr;
    QVBoxLayout* m_redactionLayout = nullptr;
    QList<QAbstractButton*> m_removeButtons;
    FieldLineEdit* m_field = nullptr;
    ActionButton* m_addButton = nullptr;
    ActionButton* m_cancelButton = nullptr;
    QAbstractButton* m_pushButton = nullptr;
};

} // namespace pellix
