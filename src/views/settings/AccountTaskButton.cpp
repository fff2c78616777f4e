/*
 * Pairs a button with a progress line and shows one of them at a time. The click runs the given
 * action but does not change the state: the owner calls setWorking(true) when the task starts and
 * setWorking(false) when it ends.
 */
#include "views/settings/AccountTaskButton.h"

#include <QHBoxLayout>
#include <QLabel>

#include "views/kit/ActionButton.h"
#include "views/kit/Spinner.h"
#include "views/settings/SettingsText.h"

namespace pellix {

AccountTaskButton::AccountTaskButton(const QString& label, const QColor& color, const QString& workingText,
                                     std::function<void()> action, const Catppuccin::Palette& theme, QWidget* parent)
    : QWidget(parent), m_button(new ActionButton(label, color,
                                                 [this, action = std::move(action)] {
                                                     // Checks the flag as well as relying on the hidden
                                                     // button, so an activation that still arrives while
                                                     // the task runs starts nothing. The flag is read at
                                                     // click time, when construction is long over.
                                                     if (!m_working) {
                                                         action();
                                                     }
                                                 })),
      m_progress(new QWidget), m_workingText(settingsLabel(workingText, 10, theme.textDim)) {
    auto* progressLine = new QHBoxLayout(m_progress);
    progressLine->setContentsMargins(0, 0, 0, 0);
    progressLine->setSpacing(6);
    progressLine->addWidget(new Spinner(theme, 12, 0.4), 0, Qt::AlignVCenter);
    progressLine->addWidget(m_workingText, 0, Qt::AlignVCenter);
    progressLine->addStretch(1);

    auto* stack = new QHBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(m_button);
    stack->addWidget(m_progress);
    stack->addStretch(1);
    // Hides the progress line, so that the button is what shows first.
    setWorking(false);
}

// Sets the flag and both visibilities together; changing one alone would break the rule that
// exactly one part shows.
void AccountTaskButton::setWorking(bool working) {
    m_working = working;
    m_button->setVisible(!working);
    m_progress->setVisible(working);
}

} // namespace pellix
