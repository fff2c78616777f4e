#pragma once

#include <QWidget>
#include <chrono>

#include "theme/Palette.h"

class QAbstractButton;

namespace pellix {

class FingerprintCopyButton;
class FingerprintText;

// "Fingerprint" over the account's key fingerprint (one line, shortened in the middle when it does not fit)
// and a copy button that shows a checkmark for a while after each copy.
class FingerprintRow : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultCopiedDuration{2000};

    FingerprintRow(const QString& fingerprint, const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    QString fingerprint() const { return m_fingerprint; }
    void setFingerprint(const QString& fingerprint);
    // The fingerprint as drawn at the row's current width.
    QString shownText() const;
    bool isCopied() const { return m_copied; }
    QAbstractButton* copyButton() const;

    // Puts the whole fingerprint on the clipboard and shows the checkmark. Each copy turns the checkmark off
    // again on its own after the copied duration; a later copy does not prolong an earlier one.
    void copyFingerprint();
    void setCopiedDuration(std::chrono::milliseconds duration) { m_copiedDuration = duration; }

private:
    void setCopied(bool copied);

    Catppuccin::Palette m_theme;
    QString m_fingerprint;
    FingerprintText* m_text;
    FingerprintCopyButton* m_copyButton;
    bool m_copied = false;
    std::chrono::milliseconds m_copiedDuration = defaultCopiedDuration;
};

} // namespace pellix
