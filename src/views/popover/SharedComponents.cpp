/*
 * Small widgets for the lists: a push icon with a spinner, a sync dot, a loading line, an empty
 * message, and a row that asks for more items when it scrolls into view. They hold display state
 * only and reach the outside through callbacks. A click on the push icon runs in a later turn of
 * the event loop and reports start and end through the flag callback; the icon changes only when
 * its creator answers with setPushing(). The last row watches its scroll area and fires once per
 * entry into the visible part.
 */
#include "views/popover/SharedComponents.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QSequentialAnimationGroup>
#include <QTimer>

#include "views/kit/ElidedLabel.h"
#include "views/kit/ItemStates.h"
#include "views/kit/MonoFont.h"
#include "views/kit/Spinner.h"
#include "views/kit/SymbolIcon.h"

namespace pellix {

namespace {

// Spinner and text side by side, centred in the width the list offers.
QHBoxLayout* centredRow(QWidget* owner, int spacing, int marginY) {
    // The width may grow with the list, while the height stays at what the content and the margins
    // need.
    owner->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, marginY, 0, marginY);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

// PushButton

PushButton::PushButton(bool isUpdate, std::function<void(bool)> setPushingFlag, Action action,
                       const Catppuccin::Palette& theme, QWidget* parent)
    : HoverButton(parent), m_theme(theme), m_isUpdate(isUpdate), m_setPushingFlag(std::move(setPushingFlag)),
      m_action(std::move(action)), m_spinner(new Spinner(theme, 12, 0.5, this)) {
    // The spinner has the same 12 px as the fixed size, so swapping it with the icon never moves
    // the row's layout.
    setFixedSize(sizeHint());
    m_spinner->hide();
    setUpdate(isUpdate);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The push runs as a task of its own: the flag is set when it starts, and the flag and the wait
        // belong to the creator's state, so a row that goes away mid-push still has its flag cleared.
        QTimer::singleShot(0, QCoreApplication::instance(), [setFlag = m_setPushingFlag, action = m_action] {
            // The flag goes up before the action runs, so an action that finishes at once still
            // ends with the flag down and not the other way round.
            setFlag(true);
            QFuture<void> pushed = action ? action() : QFuture<void>();
            // A default-constructed future, as rowPushButton() returns, ends here: it has no
            // result to wait for, and then() must not be called on an invalid one.
            if (pushed.isFinished() || !pushed.isValid()) {
                setFlag(false);
                return;
            }
            // An exception in the push skips then() and arrives in onFailed(), so both have to
            // clear the flag. The application object as context brings both calls to its thread,
            // where widgets may be touched.
            pushed.then(QCoreApplication::instance(), [setFlag] { setFlag(false); })
                .onFailed(QCoreApplication::instance(), [setFlag] { setFlag(false); });
        });
    });
}

// Disabling the button keeps a second click from starting another push while the spinner shows. It
// does not write the flag back, so a creator may call this from its own change handler.
void PushButton::setPushing(bool pushing) {
    m_pushing = pushing;
    m_spinner->setVisible(pushing);
    setEnabled(!pushing);
    update();
}

void PushButton::setUpdate(bool isUpdate) {
    m_isUpdate = isUpdate;
    setToolTip(isUpdate ? QStringLiteral("Update on corvane.pellix") : QStringLiteral("Push to corvane.pellix"));
    update();
}

void PushButton::paintEvent(QPaintEvent*) {
    if (m_pushing) {
        return; // the spinner shows instead
    }
    QPainter painter(this);
    painter.setOpacity(isHovered() ? 0.7 : 1.0);
    SymbolIcon::paint(painter, m_isUpdate ? Symbol::arrowClockwiseCircle : Symbol::arrowUpCircle, rect(),
                      m_theme.green);
}

// SyncDot

SyncDot::Look SyncDot::look(bool synced, bool stale, std::optional<CleanupWarning> cleanupWarning, bool syncing,
                            const Catppuccin::Palette& theme) {
    Look look;
    // The order decides. Stale comes before synced because an outdated item is passed as both:
    // synced and stale gives yellow, not green. A clean-up warning counts only for an item that is
    // neither, yellow when approaching and red when urgent.
    if (stale) {
        look.fill = theme.yellow;
    } else if (synced) {
        look.fill = theme.green;
    } else if (cleanupWarning == CleanupWarning::approaching) {
        look.fill = theme.yellow;
    } else if (cleanupWarning == CleanupWarning::urgent) {
        look.fill = theme.red;
    }
    // Without a fill the dot is a muted ring 1 px wide; with one the ring has width 0 and is not
    // drawn. A running sync changes the opacity alone, so the colour still tells the state before
    // it.
    look.ring = look.fill.value_or(theme.textMuted);
    look.ringWidth = look.fill ? 0 : 1;
    look.opacity = syncing ? 0.5 : 1.0;
    return look;
}

SyncDot::SyncDot(bool synced, bool stale, std::optional<CleanupWarning> cleanupWarning, bool syncing,
                 const Catppuccin::Palette& theme, QWidget* parent)
    : QWidget(parent), m_theme(theme), m_look(look(synced, stale, cleanupWarning, syncing, theme)) {
    setFixedSize(8, 8);
}

void SyncDot::setState(bool synced, bool stale, std::optional<CleanupWarning> cleanupWarning, bool syncing) {
    const Look next = look(synced, stale, cleanupWarning, syncing, m_theme);
    // Different inputs can give the same look, for instance a warning on a synced item, and then
    // no repaint is needed.
    if (next == m_look) {
        return;
    }
    m_look = next;
    update();
}

void SyncDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_look.opacity);
    const QRectF circle(0, 0, 8, 8);
    if (m_look.fill) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(*m_look.fill);
        painter.drawEllipse(circle);
    }
    if (m_look.ringWidth > 0) {
        // Inside the edge, so the dot stays 8 px wide.
        QPen ring(m_look.ring);
        ring.setWidthF(m_look.ringWidth);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        // A pen is drawn centred on its path. With width 1 the inset is 0.5, so the path runs from
        // 0.5 to 7.5 and the stroke covers 0 to 8.
        const qreal inset = m_look.ringWidth / 2;
        painter.drawEllipse(circle.adjusted(inset, inset, -inset, -inset));
    }
}

// LoadingStatusView

LoadingStatusView::LoadingStatusView(const std::optional<QString>& status, const Catppuccin::Palette& theme,
                                     QWidget* parent)
    : QWidget(parent), m_label(new ElidedLabel(theme.textMuted, monoFont(11))),
      m_opacity(new QGraphicsOpacityEffect(this)), m_pulse(new QSequentialAnimationGroup(this)) {
    QHBoxLayout* layout = centredRow(this, 6, 20);
    // Equal stretches on both sides keep spinner and text together in the middle. The widgets are
    // made without a parent; the layout gives them this one.
    layout->addStretch(1);
    layout->addWidget(new Spinner(theme, 12, 0.5));
    layout->addWidget(m_label);
    layout->addStretch(1);
    setStatus(status);

    // Starts at the value the first half of the pulse begins with, so there is no jump when it
    // starts.
    m_opacity->setOpacity(0.6);
    setGraphicsEffect(m_opacity);
    // One second up from 0.6 to 1.0 and one second back. The cycle ends on the value it began
    // with, so the endless loop below runs without a visible seam.
    for (const auto& [from, to] : {std::pair{0.6, 1.0}, std::pair{1.0, 0.6}}) {
        auto* half = new QPropertyAnimation(m_opacity, "opacity", m_pulse);
        half->setStartValue(from);
        half->setEndValue(to);
        half->setDuration(1000);
        half->setEasingCurve(QEasingCurve::InOutQuad);
        m_pulse->addAnimation(half);
    }
    m_pulse->setLoopCount(-1);
}

void LoadingStatusView::setStatus(const std::optional<QString>& status) {
    m_label->setText(status.value_or(QStringLiteral("Loading...")));
}

QString LoadingStatusView::text() const {
    return m_label->text();
}

bool LoadingStatusView::isPulsing() const {
    return m_pulse->state() == QAbstractAnimation::Running;
}

// The pulse is tied to visibility: an endless animation would otherwise keep repainting and waking
// the event loop behind a hidden list. Each show starts it from the beginning.
void LoadingStatusView::showEvent(QShowEvent* event) {
    m_pulse->start();
    QWidget::showEvent(event);
}

void LoadingStatusView::hideEvent(QHideEvent* event) {
    m_pulse->stop();
    QWidget::hideEvent(event);
}

// EmptyStateView

EmptyStateView::EmptyStateView(const QString& message, const Catppuccin::Palette& theme, QWidget* parent)
    : QWidget(parent), m_label(new ElidedLabel(theme.textMuted, monoFont(12))) {
    m_label->setMaxLines(0);
    m_label->setAlignment(Qt::AlignHCenter);
    m_label->setText(message);
    // No stretches here, unlike in the other two rows: the label takes the whole width, and its
    // own alignment centres the text.
    QHBoxLayout* layout = centredRow(this, 0, 20);
    layout->addWidget(m_label);
}

QString EmptyStateView::message() const {
    return m_label->text();
}

// LoadMoreRow

LoadMoreRow::LoadMoreRow(int remaining, const QString& label, std::function<void()> action,
                         const Catppuccin::Palette& theme, QWidget* parent)
    : QWidget(parent), m_action(std::move(action)), m_label(new ElidedLabel(theme.textMuted, monoFont(10))) {
    m_label->setText(QString::number(remaining) + QStringLiteral(" more ") + label);
    QHBoxLayout* layout = centredRow(this, 6, 8);
    layout->addStretch(1);
    layout->addWidget(new Spinner(theme, 10, 0.4));
    layout->addWidget(m_label);
    layout->addStretch(1);
    // The row filters its own events, so eventFilter() sees its moves as well as the viewport's
    // resizes.
    installEventFilter(this);
}

QString LoadMoreRow::text() const {
    return m_label->text();
}

// Finds the nearest enclosing scroll area on the first show and keeps it. Later shows skip the
// search, which also keeps the scroll bar signals from being connected twice.
void LoadMoreRow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_viewport) {
        for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
            if (auto* area = qobject_cast<QAbstractScrollArea*>(ancestor)) {
                m_viewport = area->viewport();
                m_viewport->installEventFilter(this);
                connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &LoadMoreRow::checkOnScreen);
                // The range changes when the content grows or shrinks, which can bring the row
                // into view without any scrolling.
                connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, &LoadMoreRow::checkOnScreen);
                break;
            }
        }
    }
    // After the layout has placed the row.
    QTimer::singleShot(0, this, &LoadMoreRow::checkOnScreen);
}

void LoadMoreRow::hideEvent(QHideEvent* event) {
    // Counts as leaving the screen, so a row that is shown again in the visible part asks for a
    // page again.
    m_onScreen = false;
    QWidget::hideEvent(event);
}

bool LoadMoreRow::eventFilter(QObject* watched, QEvent* event) {
    // A move within the content or a resized viewport can uncover the row while the scroll bar's
    // value stays the same. The event is only observed here and goes on to its receiver.
    if ((watched == this && event->type() == QEvent::Move) ||
        (watched == m_viewport && event->type() == QEvent::Resize)) {
        checkOnScreen();
    }
    return QWidget::eventFilter(watched, event);
}

// Acts on changes only: many scroll steps with the row in sight lead to one request, and it must
// leave the visible part before it can ask again. Without a scroll area, being visible with a size
// above zero is enough.
void LoadMoreRow::checkOnScreen() {
    bool onScreen = isVisible() && width() > 0 && height() > 0;
    if (onScreen && m_viewport) {
        // The row's rectangle in viewport coordinates; one shared pixel line is enough. In a
        // viewport 400 px high, a row at y 400 is still outside, and scrolling by one pixel puts
        // it at 399 and triggers the request.
        const QRect inViewport(mapTo(m_viewport, QPoint(0, 0)), size());
        onScreen = inViewport.intersects(m_viewport->rect());
    }
    if (onScreen == m_onScreen) {
        return;
    }
    // Stored before the action is queued, so checks that run in between do not queue it a second
    // time.
    m_onScreen = onScreen;
    if (onScreen && m_action) {
        // Not from inside the scroll or layout handling: the action grows the list, which replaces this row.
        QMetaObject::invokeMethod(
            this, [this] { m_action(); }, Qt::QueuedConnection);
    }
}

// The flag set by a click lasts only while the confirmation is being opened, since the empty
// future clears it right away. Whoever starts the push after the confirmation has to set the flag
// itself, as SessionRow::confirmPush() does.
PushButton* rowPushButton(bool isUpdate, ItemStates& states, const QString& id, std::function<void()> openConfirmation,
                          const Catppuccin::Palette& theme, QWidget* parent) {
    return new PushButton(
        isUpdate,
        [states = QPointer<ItemStates>(&states), id](bool pushing) {
            if (states) {
                states->setPushing(id, pushing);
            }
        },
        [openConfirmation = std::move(openConfirmation)] {
            openConfirmation();
            return QFuture<void>();
        },
        theme, parent);
}

} // namespace pellix
