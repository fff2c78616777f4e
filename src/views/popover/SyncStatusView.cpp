/*
 * Builds the strip that shows the sync state and the foldable list for choosing projects. Signals
 * from the sync service, the settings and the two discoveries lead to refreshLine() and, where
 * projects are concerned, refreshList(), which read the state afresh; taps write to the services
 * or settings and leave the redraw to those signals. refreshLine() ends in refreshTimes(), which
 * fills in the time-dependent texts and sets a single-shot timer for the next change. Passes asked
 * for here go through startPassLater(), which queues them on the application object, so they can
 * outlive the view.
 */
#include "views/popover/SyncStatusView.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

#include "api/APIClient.h"
#include "discovery/PlanDiscovery.h"
#include "discovery/SessionDiscovery.h"
#include "settings/ConfigService.h"
#include "sync/SyncService.h"
#include "viewmodel/AppState.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/KeyedRowList.h"
#include "views/kit/MonoFont.h"
#include "views/kit/Spinner.h"
#include "views/kit/SymbolIcon.h"
#include "views/kit/ToggleSwitch.h"
#include "views/popover/FailureText.h"
#include "views/popover/ListText.h"

namespace pellix {

namespace {

// Upper limit in pixels for the open project list; beyond it the rows scroll.
constexpr int projectListMaxHeight = 150;
// The project rows an open list keeps in sight when the popover is too low for more.
constexpr int projectListMinRows = 3;

// The open project list: it asks for the height of its rows (up to its maximum), where a scroll area keeps
// asking for the height its content had when first measured.
class ProjectRowList : public KeyedRowList {
public:
    using KeyedRowList::KeyedRowList;

    // The width is the scroll area's own, while the height is asked of the inner widget at each
    // call, so added or removed rows count at once.
    QSize sizeHint() const override { return {KeyedRowList::sizeHint().width(), widget()->sizeHint().height()}; }
};

const QString syncFailedPrefix = QStringLiteral("Sync failed: ");

// A rate limit that the line already counts down needs no banner beside it.
bool isShownAsCountdown(const std::exception_ptr& failure, const SyncService& sync) {
    // Rethrowing is the way to learn the type behind an exception_ptr. The pointer must not be
    // null, so the caller tests it first.
    try {
        std::rethrow_exception(failure);
    } catch (const APIError& error) {
        // Both conditions are needed: once the service holds no waiting time, the line shows no
        // countdown and the banner has to tell of the failure.
        return error.kind() == APIError::Kind::rateLimited && sync.rateLimitedUntil().has_value();
    } catch (...) {
        // Other kinds of failure have no place on the line, so they count as not shown.
        return false;
    }
}

// The label is made without a parent; the layout it is added to gives it one. The fixed policy
// keeps the row from stretching or squeezing it.
ElidedLabel* textLabel(const QColor& colour, int pixelSize) {
    auto* label = new ElidedLabel(colour, monoFont(pixelSize));
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

// Change the text of such a label through this function: its width is fixed, so a longer text set
// directly would stay in the width of the previous one.
void setLabelText(ElidedLabel* label, const QString& text) {
    label->setText(text);
    label->setFixedWidth(label->sizeHint().width());
}

} // namespace

// SyncToggleRow

SyncToggleRow::SyncToggleRow(const QString& label, bool isOn, bool isBold, std::function<void(bool)> write,
                             const Catppuccin::Palette& theme, QWidget* parent)
    : HoverStrip(theme, parent), m_theme(theme), m_isOn(!isOn), m_setOn(std::move(write)),
      m_check(new SymbolIcon(Symbol::circle, theme.textMuted, 10)),
      m_label(new ElidedLabel(isBold ? theme.text : theme.textMuted, monoFont(isBold ? 11 : 10))) {
    setFocusPolicy(Qt::TabFocus);
    auto* layout = new QHBoxLayout(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->setContentsMargins(16, 3, 16, 3);
    layout->setSpacing(6);
    layout->addWidget(m_check);
    layout->addWidget(m_label, 1);
    m_label->setText(label);
    // m_isOn was initialised to the opposite value, so this call gets past the early return in
    // setOn() and gives the check its first symbol and colour.
    setOn(isOn);
    // The tap does not change the row itself. If the setter leaves the stored value alone, the
    // check keeps showing the old one.
    connect(this, &HoverStrip::clicked, this, [this] {
        if (m_setOn) {
            m_setOn(!m_isOn);
        }
    });
}

// Only changes the display and does not call the setter, so a refresh from the settings cannot
// write back to them.
void SyncToggleRow::setOn(bool isOn) {
    if (m_isOn == isOn) {
        return;
    }
    m_isOn = isOn;
    m_check->setSymbol(isOn ? Symbol::checkmarkCircleFill : Symbol::circle);
    m_check->setColor(isOn ? m_theme.green : m_theme.textMuted);
}

QString SyncToggleRow::label() const {
    return m_label->text();
}

// SyncNowButton

SyncNowButton::SyncNowButton(const Catppuccin::Palette& theme, QWidget* parent) : HoverButton(parent), m_theme(theme) {
    // Inside the constructor the call resolves to this class's sizeHint(), which gives 11 by 11
    // pixels.
    setFixedSize(sizeHint());
}

void SyncNowButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    SymbolIcon::paint(painter, Symbol::arrowClockwise, rect(), isHovered() ? m_theme.text : m_theme.textMuted);
}

// SyncStatusView

SyncStatusView::SyncStatusView(AppState& appState, const Catppuccin::Palette& theme, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_theme(theme), m_now([] { return QDateTime::currentDateTimeUtc(); }),
      m_line(new HoverStrip(theme)), m_stateIcon(new SymbolIcon(Symbol::arrowTriangle2Circlepath, theme.green, 11)),
      m_spinner(new Spinner(theme, 12, 0.5)), m_stateLabel(textLabel(theme.text, 11)),
      m_summary(textLabel(theme.textDim, 10)), m_last(textLabel(theme.textMuted, 10)),
      m_syncNow(new SyncNowButton(theme)), m_switch(new ToggleSwitch(theme, 0.6)),
      m_chevron(new SymbolIcon(Symbol::chevronRight, theme.textMuted, 9)), m_listPanel(new QWidget),
      m_allProjects(nullptr), m_projectList(new ProjectRowList(theme)),
      m_heightAnimation(new QPropertyAnimation(m_listPanel, "maximumHeight", this)) {
    // This tells Qt not to clear the background first, so paintEvent() has to fill the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // At most as tall as its content. The open project list can give up height down to a few rows and scroll
    // within itself, so a low popover keeps its footer in sight.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // The widgets created without a parent above are adopted by this widget, the line or the list
    // panel as they enter the layouts.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_line);
    column->addWidget(m_listPanel);
    // The line opens and closes the list of projects to sync.
    m_line->setFocusPolicy(Qt::TabFocus);

    auto* row = new QHBoxLayout(m_line);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);
    row->addWidget(m_stateIcon);
    row->addWidget(m_spinner);
    row->addWidget(m_stateLabel);
    row->addWidget(m_summary);
    row->addStretch(1);
    row->addWidget(m_last);
    row->addWidget(m_syncNow);
    m_switch->setFixedSize(36, m_switch->sizeHint().height());
    row->addWidget(m_switch);
    m_chevron->setWeight(QFont::DemiBold);
    row->addWidget(m_chevron);

    auto* list = new QVBoxLayout(m_listPanel);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    m_allProjects = new SyncToggleRow(
        QStringLiteral("All projects"), m_appState.config().syncAll(), true, [this](bool on) { setSyncAll(on); },
        theme);
    list->addWidget(m_allProjects);
    m_projectList->setBackground(theme.bgSurface);
    m_projectList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->addWidget(m_projectList);
    m_listPanel->hide();
    m_heightAnimation->setDuration(200);
    m_heightAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    // Runs when the movement reaches its end. The panel is hidden only now, so that it stays in
    // sight while it closes.
    connect(m_heightAnimation, &QPropertyAnimation::finished, this, [this] {
        if (!m_expanded) {
            m_listPanel->hide();
        }
        // The animation leaves its last value as the maximum height. Lifting it lets the open
        // panel follow later changes in the number of rows.
        m_listPanel->setMaximumHeight(QWIDGETSIZE_MAX);
    });

    SyncService& sync = m_appState.sync();
    ConfigService& config = m_appState.config();
    connect(m_line, &HoverStrip::clicked, this, &SyncStatusView::toggleExpanded);
    connect(m_line, &HoverStrip::hoveredChanged, this, [this] { update(); });
    // The service is the context object here, and the lambda uses nothing of the view.
    connect(m_switch, &QAbstractButton::clicked, &sync, [&sync](bool on) { sync.setAutoSyncEnabled(on); });
    connect(m_syncNow, &QAbstractButton::clicked, this, &SyncStatusView::syncNow);

    // The signals must have the same type for this braced list to compile; one with other
    // parameters needs a connection of its own.
    for (auto signal : {&SyncService::rateLimitedUntilChanged, &SyncService::isSyncingChanged,
                        &SyncService::autoSyncEnabledChanged, &SyncService::lastSyncTimeChanged}) {
        connect(&sync, signal, this, &SyncStatusView::refreshLine);
    }
    connect(&config, &ConfigService::syncAllChanged, this, [this] {
        refreshLine();
        refreshList();
    });
    connect(&config, &ConfigService::syncProjectsChanged, this, [this] {
        refreshLine();
        refreshList();
    });
    // New sessions or plans can change the available projects, and with them the summary, the
    // chevron and the rows.
    const auto projectsChanged = [this] {
        refreshLine();
        refreshList();
    };
    connect(&m_appState.sessionDiscovery(), &SessionDiscovery::sessionsChanged, this, projectsChanged);
    connect(&m_appState.planDiscovery(), &PlanDiscovery::plansChanged, this, projectsChanged);

    // Each refresh sets the next wait anew, as it differs with what is shown.
    m_tick.setSingleShot(true);
    connect(&m_tick, &QTimer::timeout, this, &SyncStatusView::refreshTimes);
    // The view is not visible yet, so this fills in the texts without starting the timer;
    // showEvent() does that.
    refreshLine();
}

// Refreshing at once replaces texts and a wait that were worked out with the previous clock.
void SyncStatusView::setNow(Now now) {
    m_now = std::move(now);
    refreshTimes();
}

// For example, 12.3 gives 13, -3.4 gives 0, and infinity or NaN gives none.
std::optional<qint64> SyncStatusView::countdownSeconds(double seconds) {
    if (!std::isfinite(seconds)) {
        return std::nullopt;
    }
    // Rounding up keeps the count at 1 until the wait is really over: 0.2 seconds left still reads
    // as 1.
    const double whole = std::ceil(seconds);
    if (whole < 0) {
        return 0;
    }
    // 2^63 itself does not fit; every double below it does.
    if (whole >= 9223372036854775808.0) {
        return std::nullopt;
    }
    // The checks above leave only values from 0 to below 2^63, for which this conversion is
    // defined.
    return qint64(whole);
}

// The two sizes are taken separately; stored names are not matched here against the available
// ones.
QString SyncStatusView::syncSummary() const {
    return QString::number(m_appState.config().syncProjects().size()) + QLatin1Char('/') +
           QString::number(m_appState.availableProjects().size());
}

void SyncStatusView::refreshTimes() {
    const SyncService& sync = m_appState.sync();
    // The clock is read once, so both texts and the next wait are worked out from the same moment.
    const QDateTime now = m_now();
    // With 12300 ms left, remaining is 12.3 and the label reads "Rate limited, 13s...". Without a
    // limit the state label is left as refreshLine() wrote it.
    if (const std::optional<QDateTime> until = sync.rateLimitedUntil()) {
        const double remaining = double(now.msecsTo(*until)) / 1000.0;
        const std::optional<qint64> seconds = countdownSeconds(remaining);
        setLabelText(m_stateLabel, seconds ? QStringLiteral("Rate limited, %1s...").arg(*seconds)
                                           : QStringLiteral("Rate limited..."));
    }
    if (const std::optional<QDateTime> last = sync.lastSyncTime()) {
        setLabelText(m_last, QStringLiteral("Last: ") + relativeTime(*last, now));
    }
    m_last->setVisible(sync.lastSyncTime().has_value());
    scheduleRefresh(now);
}

// Picks the wait by priority: none while invisible, one second during a countdown, otherwise the
// time until the age of the last sync turns. With neither time to show, the timer stops.
void SyncStatusView::scheduleRefresh(const QDateTime& now) {
    const SyncService& sync = m_appState.sync();
    std::optional<qint64> wait;
    if (!isVisible()) {
        // Nothing to keep current while closed; showing refreshes first.
    } else if (sync.rateLimitedUntil()) {
        wait = 1000; // the countdown's seconds
    } else if (const std::optional<QDateTime> last = sync.lastSyncTime()) {
        // The age reads in whole minutes, hours or days: wake when it turns, not every second in between.
        const qint64 age = std::max<qint64>(0, last->msecsTo(now));
        // An age of 150 s has the unit 60 s and a remainder of 30 s, so the wait is 30 s. An age
        // of 90 minutes has the unit one hour and waits 30 minutes. On an exact boundary the wait
        // is a full unit, so it is never 0.
        const qint64 unit = age < 3600 * 1000 ? 60 * 1000 : age < 86400 * 1000 ? 3600 * 1000 : 86400 * 1000;
        wait = unit - age % unit;
    }
    if (wait) {
        // The limit of one day, 86400000 ms, fits an int. Starting a running timer replaces its
        // old wait.
        m_tick.start(static_cast<int>(std::min<qint64>(*wait, 86400 * 1000)));
    } else {
        m_tick.stop();
    }
}

std::optional<int> SyncStatusView::nextRefreshMs() const {
    return m_tick.isActive() ? std::optional<int>(m_tick.remainingTime()) : std::nullopt;
}

// A rate limit takes precedence over a running pass, and a running pass over the automatic sync
// state. The spinner and the state icon share one place, so exactly one of them is visible.
void SyncStatusView::refreshLine() {
    const SyncService& sync = m_appState.sync();
    const bool rateLimited = sync.rateLimitedUntil().has_value();
    const bool syncing = !rateLimited && sync.isSyncing();
    m_spinner->setVisible(syncing);
    m_stateIcon->setVisible(!syncing);
    // Only symbol and colours are set in this branch; the text comes from refreshTimes() at the
    // end.
    if (rateLimited) {
        m_stateIcon->setSymbol(Symbol::hourglass);
        m_stateIcon->setColor(m_theme.yellow);
        m_stateLabel->setColor(m_theme.yellow);
    } else {
        m_stateIcon->setSymbol(Symbol::arrowTriangle2Circlepath);
        m_stateIcon->setColor(sync.autoSyncEnabled() ? m_theme.green : m_theme.textMuted);
        m_stateLabel->setColor(m_theme.text);
        setLabelText(m_stateLabel, syncing
                                       ? QStringLiteral("Syncing...")
                                       : QStringLiteral("Auto-sync: ") +
                                             (sync.autoSyncEnabled() ? QStringLiteral("ON") : QStringLiteral("OFF")));
    }
    const bool syncAll = m_appState.config().syncAll();
    m_summary->setVisible(!syncAll);
    if (!syncAll) {
        setLabelText(m_summary, syncSummary());
    }
    // This asks isSyncing() rather than `syncing`, which is false during a rate limit even if a
    // pass runs.
    m_syncNow->setVisible(!sync.isSyncing() && !rateLimited);
    // setChecked() does not emit clicked(), so showing the stored state does not write it to the
    // service again.
    m_switch->setChecked(sync.autoSyncEnabled());
    const bool hasProjects = !m_appState.availableProjects().isEmpty();
    m_chevron->setVisible(hasProjects);
    m_chevron->setSymbol(m_expanded ? Symbol::chevronDown : Symbol::chevronRight);
    m_line->setStateBackground(m_expanded ? std::optional<QColor>(m_theme.bgSurface) : std::nullopt);
    // Has to follow the branches above: it writes the countdown into the state label and
    // reschedules the timer for the new state.
    refreshTimes();
    update();
}

void SyncStatusView::refreshList() {
    // A closed list is left as it is; toggleExpanded() calls this again on opening.
    if (!m_expanded) {
        return;
    }
    const ConfigService& config = m_appState.config();
    m_allProjects->setOn(config.syncAll());
    // With all projects synced there is nothing to choose singly, so the rows are emptied and the
    // list is hidden below.
    const QStringList projects = config.syncAll() ? QStringList() : m_appState.availableProjects();
    const QStringList chosen = config.syncProjects();
    // The first function makes the row for a name, the second brings an existing row up to date.
    // Both hold a copy of the chosen names.
    m_projectList->setRows(
        projects,
        [this, chosen](const QString& name) {
            return new SyncToggleRow(
                name, chosen.contains(name), false, [this, name](bool on) { setProjectChosen(name, on); }, m_theme);
        },
        [chosen](QWidget* row, const QString& name) {
            static_cast<SyncToggleRow*>(row)->setOn(chosen.contains(name));
        });
    m_projectList->setVisible(!projects.isEmpty());
    // Besides skipping needless work, this guards the division by the number of projects.
    if (!projects.isEmpty()) {
        const int rowsHeight = m_projectList->widget()->sizeHint().height();
        const auto shortest = qsizetype(projectListMinRows);
        // The share of the rows that must stay in sight: ten rows of 200 px in all give 200 * 3 /
        // 10 = 60 px, while two rows of 40 px keep their full 40.
        m_projectList->setMinimumHeight(int(rowsHeight * qMin(shortest, projects.size()) / projects.size()));
        m_projectList->setMaximumHeight(projectListMaxHeight);
    }
}

// The cast relies on refreshList() putting nothing but SyncToggleRow into this list; a null
// pointer stays null.
SyncToggleRow* SyncStatusView::projectRow(const QString& name) const {
    return static_cast<SyncToggleRow*>(m_projectList->row(name));
}

void SyncStatusView::toggleExpanded() {
    if (m_appState.availableProjects().isEmpty()) {
        return;
    }
    // The flag has to change first, because both refreshes read it. The rows must be up to date
    // before the panel's height is measured below.
    m_expanded = !m_expanded;
    refreshList();
    refreshLine();
    // The strip's height change is animated; the list itself appears and goes without an effect of its own.
    m_heightAnimation->stop();
    const int full = m_listPanel->sizeHint().height();
    if (m_expanded) {
        // Set before show(), so the panel does not appear at full height for a moment.
        m_listPanel->setMaximumHeight(0);
        m_listPanel->show();
        m_heightAnimation->setStartValue(0);
        m_heightAnimation->setEndValue(full);
    } else {
        // Closing starts from the present height, which is less than the full one if the panel was
        // still opening.
        m_heightAnimation->setStartValue(m_listPanel->height());
        m_heightAnimation->setEndValue(0);
    }
    m_heightAnimation->start();
}

void SyncStatusView::setSyncAll(bool syncAll) {
    try {
        m_appState.config().setSyncAll(syncAll);
    } catch (const ConfigService::FileError& error) {
        // The choice holds in memory for this run; tell the user the file kept the old one.
        m_appState.setError(error.message());
    }
    // Switching on may bring in projects not yet synced, so a pass follows even if the file could
    // not be written. Switching off needs none.
    if (syncAll) {
        startPassLater(true, false);
    }
}

// Edits a local copy of the stored names and hands the whole list back. A name already present is
// not added twice, and removing takes out every copy of it.
void SyncStatusView::setProjectChosen(const QString& name, bool chosen) {
    ConfigService& config = m_appState.config();
    QStringList projects = config.syncProjects();
    if (chosen) {
        if (!projects.contains(name)) {
            projects.append(name);
        }
    } else {
        projects.removeAll(name);
    }
    try {
        config.setSyncProjects(projects);
    } catch (const ConfigService::FileError& error) {
        m_appState.setError(error.message());
    }
    if (chosen) {
        startPassLater(true, false);
    }
}

void SyncStatusView::syncNow() {
    if (m_appState.sync().isLoginOnDemandHeld()) {
        // A pass would only find that it may not log in; the user is told why instead.
        m_appState.setPassFailure(APIClient::loginHeldMessage);
        return;
    }
    // A tap on the arrow counts as an explicit wish: it ignores the automatic sync switch and
    // reports a failure.
    startPassLater(false, true);
}

void SyncStatusView::startPassLater(bool onlyWhenAutoSync, bool reportsListFailure) {
    // The task runs later from the event loop, when either object may be gone; the guarded
    // pointers then read as null.
    QPointer<AppState> state(&m_appState);
    QPointer<SyncService> sync(&m_appState.sync());
    // The guards are read when the task runs, not at the tap; the task is not tied to this view.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [state, sync, onlyWhenAutoSync, reportsListFailure] {
            if (!sync || sync->isSyncing() || (onlyWhenAutoSync && !sync->autoSyncEnabled())) {
                return;
            }
            QFuture<std::exception_ptr> pass = sync->performReportedSync(false);
            if (reportsListFailure && state) {
                // The state is the context object, so the continuation runs in its thread and is
                // dropped if it is destroyed first. That is why `state` is used below without
                // another test.
                pass.then(state, [state](std::exception_ptr listFailure) {
                    // A null pointer means the lists were fetched. It must be tested first, as
                    // isShownAsCountdown() rethrows what it is given.
                    if (listFailure && !isShownAsCountdown(listFailure, state->sync())) {
                        state->setPassFailure(syncFailedPrefix + failureText(listFailure));
                    }
                });
            }
        },
        Qt::QueuedConnection);
}

bool SyncStatusView::isAnimating() const {
    return m_heightAnimation->state() == QAbstractAnimation::Running;
}

QString SyncStatusView::stateText() const {
    return m_stateLabel->text();
}

// isHidden() looks at the widget's own flag, so the answer holds even while the popover is closed;
// isVisible() would then be false. The other queries below rely on the same.
bool SyncStatusView::isSpinnerShown() const {
    return !m_spinner->isHidden();
}

std::optional<QString> SyncStatusView::summaryText() const {
    return m_summary->isHidden() ? std::nullopt : std::optional<QString>(m_summary->text());
}

std::optional<QString> SyncStatusView::lastSyncText() const {
    return m_last->isHidden() ? std::nullopt : std::optional<QString>(m_last->text());
}

bool SyncStatusView::isSyncNowShown() const {
    return !m_syncNow->isHidden();
}

bool SyncStatusView::isChevronShown() const {
    return !m_chevron->isHidden();
}

void SyncStatusView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), m_expanded ? m_theme.bgSurface : m_theme.bg);
}

void SyncStatusView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The view already counts as visible here, so this updates texts that aged while it was hidden
    // and also starts the timer.
    refreshTimes();
}

void SyncStatusView::hideEvent(QHideEvent* event) {
    // No wake-ups are needed while hidden; the next showEvent() schedules anew.
    m_tick.stop();
    QWidget::hideEvent(event);
}

} // namespace pellix
