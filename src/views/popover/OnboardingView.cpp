/*
 * Builds the screen shown while there is no signing key and runs the onboarding sequence from its
 * button. A click switches the screen to its working state, clears the last error and starts the
 * view model's asynchronous work, whose end is reported through a future watcher. By then the
 * screen may have been destroyed, so the watcher belongs to the view model and reaches the screen
 * through a guarded pointer. If the screen is still there, it shows the failure when no key exists
 * and brings the button back.
 */
#include "views/popover/OnboardingView.h"

#include <QAbstractButton>
#include <QFutureWatcher>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "api/AuthService.h"
#include "viewmodel/AppState.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/HoverButton.h"
#include "views/kit/MonoFont.h"
#include "views/kit/Spinner.h"
#include "views/popover/FailureText.h"
#include "views/popover/VudororuView.h"
#include "views/popover/WidgetBackground.h"

namespace pellix {

namespace {

// "Get Started": dark text on a green rounded pill, no hover look.
class StartButton : public HoverButton {
public:
    StartButton(const Catppuccin::Palette& theme, QWidget* parent) : HoverButton(parent), m_theme(theme) {
        setText(QStringLiteral("Get Started"));
        setFont(monoFont(12));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // Padding is 20 pixels on the left and right and 6 above and below: a text 80 wide and 15
        // high gives a 120 by 27 pill. The fixed size policy holds the button to this size.
        return {metrics.horizontalAdvance(text()) + 2 * 20, metrics.height() + 2 * 6};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath pill;
        pill.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(pill, m_theme.green);
        painter.setPen(m_theme.bg);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    Catppuccin::Palette m_theme;
};

ElidedLabel* centredText(const QString& text, int pixelSize, const QColor& color, QWidget* parent) {
    auto* label = new ElidedLabel(color, monoFont(pixelSize), parent);
    label->setMaxLines(0);
    label->setAlignment(Qt::AlignHCenter);
    label->setText(text);
    label->setContentsMargins(24, 0, 24, 0);
    return label;
}

} // namespace

OnboardingView::OnboardingView(AppState& appState, const Catppuccin::Palette& theme, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_theme(theme) {
    setWidgetBackground(this, m_theme.bg);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // This stretch and the equal one at the end keep the content vertically centred.
    outer->addStretch(1);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(16);
    content->addWidget(new VudororuView(40, m_theme, this), 0, Qt::AlignHCenter);
    content->addWidget(centredText(QStringLiteral("corvane.pellix"), 13, m_theme.text, this));
    content->addWidget(
        centredText(QStringLiteral("Generate an Ed25519 keypair to get started."), 11, m_theme.textMuted, this));

    m_button = new StartButton(m_theme, this);
    connect(m_button, &QAbstractButton::clicked, this, &OnboardingView::onboard);
    content->addWidget(m_button, 0, Qt::AlignHCenter);
    m_spinner = new Spinner(m_theme, 24, 0.6, this);
    m_spinner->hide();
    content->addWidget(m_spinner, 0, Qt::AlignHCenter);

    m_errorLabel = centredText({}, 10, m_theme.red, this);
    m_errorLabel->hide();
    content->addWidget(m_errorLabel);

    outer->addLayout(content);
    outer->addStretch(1);
}

// Button and spinner swap places, so no second click can start another run while one is going on.
void OnboardingView::setWorking(bool working) {
    m_isWorking = working;
    m_button->setVisible(!working);
    m_spinner->setVisible(working);
}

// Without an error the label is emptied and hidden, so it takes no room in the layout.
void OnboardingView::setError(std::optional<QString> error) {
    m_error = std::move(error);
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
}

void OnboardingView::onboard() {
    setWorking(true);
    setError(std::nullopt);
    // The sequence goes on after a key is loaded, and by then this screen has given way to the main column;
    // the view model puts such later failures into the popover's banner, so only a failure that leaves no
    // key (and so this screen) is shown here.
    QPointer<OnboardingView> screen(this);
    AppState* appState = &m_appState;
    // Parented to the view model, not to this screen, so that it outlives the screen and still
    // gets to delete itself.
    auto* watcher = new QFutureWatcher<void>(appState);
    connect(watcher, &QFutureWatcher<void>::finished, appState, [watcher, screen, appState] {
        watcher->deleteLater();
        // The guarded pointer turns null once the screen is destroyed; the handler must not touch
        // it after that.
        if (!screen) {
            return;
        }
        if (!appState->auth().hasSigningKey()) {
            screen->setError(failureText(watcher->future()));
        }
        screen->setWorking(false);
    });
    // Set only after the connection is made, so the finished signal cannot be missed, however
    // quickly the work ends.
    watcher->setFuture(m_appState.performOnboarding());
}

} // namespace pellix
