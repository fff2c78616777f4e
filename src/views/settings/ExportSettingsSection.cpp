/*
 * Follows an export on the service from request to download and deletion. The last known status
 * and a few flags for running requests determine one face, and the body is rebuilt from it
 * whenever they change. Each appearance asks for the status, and an export that is still being
 * made is polled until it leaves that state or the section is hidden. Two counters mark which
 * answers still count: a callback keeps the number it started with and is ignored once the counter
 * has moved on. Code that changes the state has to render afterwards.
 */
#include "views/settings/ExportSettingsSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "api/APIClient.h"
#include "records/RemoteTimestamp.h"
#include "viewmodel/AppState.h"
#include "views/kit/ActionButton.h"
#include "views/kit/Spinner.h"
#include "views/kit/UrlOpener.h"
#include "views/settings/CountText.h"
#include "views/settings/SectionHeader.h"
#include "views/settings/SettingsRequest.h"
#include "views/settings/SettingsText.h"

namespace pellix {

namespace {

// The one test for "still being made", used both to go on polling and to choose the building face,
// so the two cannot disagree. The comparison is exact: a status in other letters counts as
// unknown.
bool isUnderWay(const ExportStatus& status) {
    return status.status == QLatin1String("pending") || status.status == QLatin1String("building");
}

QVBoxLayout* stack(QWidget* widget, int spacing) {
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    // Left only: a layout held to the top keeps to its size hint's height, which counts a wrapping message at
    // the width it would take on one line.
    column->setAlignment(Qt::AlignLeft);
    return column;
}

QHBoxLayout* line(QWidget* widget, int spacing) {
    auto* row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

} // namespace

// Only the header and the error line are placed for good; render() puts the body between them.
ExportSettingsSection::ExportSettingsSection(AppState& appState, const Catppuccin::Palette& theme, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_theme(theme), m_errorText(new SectionErrorText(theme)) {
    QVBoxLayout* column = stack(this, 12);
    column->addWidget(new SectionHeader(QStringLiteral("Data Export"), theme));
    column->addWidget(m_errorText);
    // One shot at a time: poll() starts the timer again only after its answer has come, so slow
    // answers do not pile up requests.
    m_pollTimer.setSingleShot(true);
    m_pollTimer.setInterval(defaultPollInterval);
    connect(&m_pollTimer, &QTimer::timeout, this, &ExportSettingsSection::poll);
    render();
}

// Uses steps of 1024: 2048 bytes read "2 KB" and 1572864 bytes read "1.5 MB". Nothing above MB is
// used, so large archives simply have large numbers.
QString ExportSettingsSection::formatBytes(qint64 bytes) {
    if (bytes < 1024) {
        return QString::number(bytes) + QStringLiteral(" B");
    }
    if (bytes < 1024 * 1024) {
        return QString::asprintf("%.0f KB", double(bytes) / 1024.0);
    }
    return QString::asprintf("%.1f MB", double(bytes) / (1024.0 * 1024.0));
}

// Gives whole hours and minutes, rounded down and without days: 93784 seconds are 26 hours, 3
// minutes and 4 seconds and read "26h 3m". Anything under a minute reads "0m".
QString ExportSettingsSection::formatDuration(double seconds) {
    // No expiry comes near the limit; a wild one is held there rather than overflowing the conversion.
    constexpr double limit = double(std::numeric_limits<qint64>::max() / 2);
    // Infinity and NaN must be caught before the conversion to an integer, where they have no
    // defined result; they count as 0, as negative values do.
    const qint64 whole = std::isfinite(seconds) ? qint64(std::clamp(std::trunc(seconds), 0.0, limit)) : 0;
    const qint64 minutes = (whole % 3600) / 60;
    if (whole < 3600) {
        return QString::number(minutes) + QLatin1Char('m');
    }
    return QString::number(whole / 3600) + QStringLiteral("h ") + QString::number(minutes) + QLatin1Char('m');
}

// Takes the present time as a parameter, so the result depends on the arguments alone. An address
// in the wrong form or one that cannot be parsed gives no line at all.
std::optional<QString> ExportSettingsSection::expiryText(const QString& expiresAt, TimePoint now) {
    // Only the internet date-time form, whose date and time are joined by "T"; the service's other form
    // ("yyyy-MM-dd HH:mm:ss") gives no expiry line.
    if (expiresAt.size() <= 10 || expiresAt[10] != QLatin1Char('T')) {
        return std::nullopt;
    }
    const std::optional<TimePoint> expires = parseRemoteTimestamp(expiresAt);
    if (!expires) {
        return std::nullopt;
    }
    const double interval = expires->secondsSinceEpoch() - now.secondsSinceEpoch();
    // The exact moment of expiry already counts as expired. With 30 seconds left the text is still
    // "Expires in 0m".
    if (interval > 0) {
        return QStringLiteral("Expires in ") + formatDuration(interval);
    }
    return QStringLiteral("Expired");
}

void ExportSettingsSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshStatus();
}

void ExportSettingsSection::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Off screen nothing is watched: the poll and the appearance check end, and the next appearance asks
    // afresh.
    // Nothing is rebuilt here: a hide also comes while the window is being torn down, and the next
    // appearance draws afresh anyway.
    stopPolling();
    ++m_checkGeneration;
    // The dropped check can no longer clear its flag, so that happens here. The flags of a running
    // request or deletion stay, because their callbacks still clear them.
    m_checking = false;
}

// Asks once and starts polling if the answer shows an export in the making. While it runs, a
// status known from before stays on screen; the checking line shows only when there is none.
void ExportSettingsSection::refreshStatus() {
    // Takes a new number and thereby outdates an earlier check. If check 3 is still running when
    // check 4 starts, the answer to 3 no longer matches and is ignored.
    const quint64 generation = ++m_checkGeneration;
    m_checking = true;
    render();
    runRequest(
        m_appState, this, [](APIClient& api) { return api.exportStatus(); },
        [this, generation](RequestOutcome<std::optional<ExportStatus>> outcome) {
            if (generation != m_checkGeneration) {
                return;
            }
            m_checking = false;
            if (outcome.failed()) {
                // Said, not swallowed: an idle "Export Data" would claim that no export exists.
                m_errorText->setError(outcome.error);
            } else {
                // The value is an optional inside an optional: the outer one is there because the
                // request succeeded, and the inner one is empty when the service has no export.
                setStatus(std::move(*outcome.value));
                if (m_status && isUnderWay(*m_status)) {
                    startPolling();
                }
            }
            render();
        });
}

// Used by both "Export Data" and "Retry". The old status is kept until the answer comes, so after
// a failed export the failure stays readable while the new request runs.
void ExportSettingsSection::requestExport() {
    if (m_requesting) {
        return;
    }
    m_errorText->setError(std::nullopt);
    m_requesting = true;
    render();
    // The service builds the archive whether or not the window is still open; only the section's own
    // widgets are left alone once it has gone.
    QPointer<ExportSettingsSection> section(this);
    runRequest(
        m_appState, &m_appState, [](APIClient& api) { return api.requestExport(QStringLiteral("zip")); },
        [section](RequestOutcome<ExportStatus> outcome) {
            if (!section) {
                return;
            }
            // Cleared on success and on failure alike; otherwise the guard at the top would refuse
            // every later request.
            section->m_requesting = false;
            if (outcome.failed()) {
                section->m_errorText->setError(outcome.error);
            } else {
                // Newer than any status check still on its way.
                ++section->m_checkGeneration;
                // The outdated check will not clear its own flag any more.
                section->m_checking = false;
                section->setStatus(std::move(*outcome.value));
                // Started whatever the status says; if the export is already done, the first poll
                // notices and ends the polling.
                section->startPolling();
            }
            section->render();
        });
}

// Begins a new run: stopping first gives it a new number and cuts off any poll of the run before.
void ExportSettingsSection::startPolling() {
    stopPolling();
    // The answer to an export request can arrive after the section was hidden. The next appearance
    // checks the status and takes up the polling itself.
    if (!isVisible()) {
        return;
    }
    m_polling = true;
    m_pollTimer.start();
}

// The counter is what stops a request already sent; stopping the timer only prevents the next one.
void ExportSettingsSection::stopPolling() {
    ++m_pollGeneration;
    m_pollTimer.stop();
    m_polling = false;
}

// Reads the counter without raising it, so the answer counts as long as polling was neither
// stopped nor restarted in between. If this poll carries 4 and a hide makes the counter 5, its
// answer is dropped.
void ExportSettingsSection::poll() {
    const quint64 generation = m_pollGeneration;
    runRequest(
        m_appState, this, [](APIClient& api) { return api.exportStatus(); },
        [this, generation](RequestOutcome<std::optional<ExportStatus>> outcome) {
            if (generation != m_pollGeneration) {
                return;
            }
            if (outcome.failed()) {
                // A check that fails ends the polling, and says why: "Building export..." would otherwise
                // stay on screen for ever.
                m_polling = false;
                m_errorText->setError(outcome.error);
            } else {
                setStatus(std::move(*outcome.value));
                // No export on the service means nothing is being built: nothing left to wait for.
                if (m_status && isUnderWay(*m_status)) {
                    // Starts the timer directly and not through startPolling(), so the same run
                    // goes on under the same number.
                    m_pollTimer.start();
                } else {
                    m_polling = false;
                }
            }
            render();
        });
}

// On success the status becomes empty, which brings back the idle face. On failure the status and
// the confirm step stay, so the user can try again.
void ExportSettingsSection::deleteExport() {
    if (m_deleting) {
        return;
    }
    m_errorText->setError(std::nullopt);
    m_deleting = true;
    render();
    runRequest(
        m_appState, this, [](APIClient& api) { api.deleteExport(); },
        [this](RequestOutcome<std::monostate> outcome) {
            m_deleting = false;
            if (outcome.failed()) {
                m_errorText->setError(outcome.error);
            } else {
                setStatus(std::nullopt);
                // Without this a later export would come up with its delete step already open.
                m_showDeleteConfirm = false;
            }
            render();
        });
}

// Chooses the face from the status first and looks at the flags only when there is none. A known
// status thus stays on screen during a new check.
ExportSettingsSection::Face ExportSettingsSection::face() const {
    if (!m_status) {
        // A first export request shares the checking face, which has no button, so the export
        // cannot be asked for twice.
        return m_checking || m_requesting ? Face::checking : Face::idle;
    }
    if (isUnderWay(*m_status)) {
        return Face::building;
    }
    if (m_status->status == QLatin1String("ready")) {
        return Face::ready;
    }
    if (m_status->status == QLatin1String("failed")) {
        return Face::failed;
    }
    return Face::unknown;
}

std::optional<QString> ExportSettingsSection::error() const {
    return m_errorText->error();
}

// QTimer applies a new interval to a running timer as well, by starting it over.
void ExportSettingsSection::setPollInterval(std::chrono::milliseconds interval) {
    m_pollTimer.setInterval(interval);
}

// Only stores the value; the caller decides about polling and calls render().
void ExportSettingsSection::setStatus(std::optional<ExportStatus> status) {
    m_status = std::move(status);
}

// Replaces the whole body instead of updating it, so widgets of the old one must not be kept
// across a call.
void ExportSettingsSection::render() {
    discardWidget(m_body);
    // The old body owned these widgets. They are reset before the new one is built, so a pointer
    // is set only if its widget is in the current body.
    m_exportButton = m_retryButton = m_downloadButton = nullptr;
    m_deleteButton = m_confirmDeleteButton = m_cancelDeleteButton = nullptr;
    m_statusLine = nullptr;
    m_sizeLine = m_sessionsLine = m_plansLine = m_expiryLine = nullptr;
    switch (face()) {
    case Face::checking:
        m_body = progressLine(QStringLiteral("Checking export status..."));
        break;
    case Face::idle:
        m_body = idleView();
        break;
    default:
        // The remaining faces all require a status, so the dereference is valid here; a new face
        // without one would need its own case above.
        m_body = statusView(*m_status);
        break;
    }
    // Position 1 lies between the header and the error line. The cast holds because the
    // constructor installs a QVBoxLayout through stack().
    static_cast<QVBoxLayout*>(layout())->insertWidget(1, m_body);
    m_body->show();
}

// Shared by the checking and building faces, which differ only in their text.
QWidget* ExportSettingsSection::progressLine(const QString& text) {
    auto* widget = new QWidget;
    QHBoxLayout* row = line(widget, 6);
    m_statusLine = messageLabel(text, 10, m_theme.textMuted);
    row->addWidget(new Spinner(m_theme, 12, 0.4), 0, Qt::AlignVCenter);
    row->addWidget(m_statusLine, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return widget;
}

QWidget* ExportSettingsSection::idleView() {
    auto* widget = new QWidget;
    QVBoxLayout* column = stack(widget, 6);
    column->addWidget(
        settingsLabel(QStringLiteral("Download all your sessions and plans as a ZIP archive."), 10, m_theme.textMuted));
    m_exportButton = new ActionButton(QStringLiteral("Export Data"), m_theme.blue, [this] { requestExport(); });
    column->addWidget(m_exportButton);
    return widget;
}

// Called only for faces that have a status, so the default branch is the unknown one. It shows the
// raw status text instead of hiding a state this code does not know.
QWidget* ExportSettingsSection::statusView(const ExportStatus& status) {
    switch (face()) {
    case Face::building:
        return progressLine(QStringLiteral("Building export..."));
    case Face::ready:
        return readyView(status);
    case Face::failed: {
        auto* widget = new QWidget;
        QVBoxLayout* column = stack(widget, 6);
        m_statusLine =
            messageLabel(QStringLiteral("Export failed: ") + status.error.value_or(QStringLiteral("unknown error")), 10,
                         m_theme.red);
        // While its request runs, Retry stays on screen but takes no second tap.
        m_retryButton = new ActionButton(QStringLiteral("Retry"), m_requesting ? m_theme.textDim : m_theme.blue,
                                         [this] { requestExport(); });
        m_retryButton->setEnabled(!m_requesting);
        column->addWidget(m_statusLine);
        // Aligned, the button does not hold the column (and the message in it) to its own width.
        column->addWidget(m_retryButton, 0, Qt::AlignLeft);
        return widget;
    }
    default: {
        auto* widget = new QWidget;
        QVBoxLayout* column = stack(widget, 0);
        m_statusLine = messageLabel(QStringLiteral("Unknown status: ") + status.status, 10, m_theme.textMuted);
        column->addWidget(m_statusLine);
        return widget;
    }
    }
}

// Lays out the facts, the expiry line and the buttons. The delete step lives in a flag and not in
// the widgets, so it survives the rebuilding.
QWidget* ExportSettingsSection::readyView(const ExportStatus& status) {
    auto* widget = new QWidget;
    QVBoxLayout* column = stack(widget, 6);

    auto* facts = new QWidget;
    QHBoxLayout* factsRow = line(facts, 12);
    auto* left = new QWidget;
    QVBoxLayout* leftColumn = stack(left, 2);
    leftColumn->addWidget(settingsLabel(QStringLiteral("Export ready"), 10, m_theme.green));
    // A fact the service left out gets no line, and its pointer stays null.
    if (status.fileSize) {
        m_sizeLine = settingsLabel(formatBytes(*status.fileSize), 10, m_theme.textDim);
        leftColumn->addWidget(m_sizeLine);
    }
    auto* right = new QWidget;
    QVBoxLayout* rightColumn = stack(right, 2);
    // Tests whether the count is present, not whether it is above zero: a count of 0 is shown as
    // "0 sessions".
    if (status.sessionCount) {
        m_sessionsLine = settingsLabel(countText(*status.sessionCount, QStringLiteral("session")), 10, m_theme.textDim);
        rightColumn->addWidget(m_sessionsLine);
    }
    if (status.planCount) {
        m_plansLine = settingsLabel(countText(*status.planCount, QStringLiteral("plan")), 10, m_theme.textDim);
        rightColumn->addWidget(m_plansLine);
    }
    factsRow->addWidget(left, 0, Qt::AlignVCenter);
    factsRow->addWidget(right, 0, Qt::AlignVCenter);
    factsRow->addStretch(1);
    column->addWidget(facts);

    // Worked out when the body is built; no timer here counts it down.
    if (const std::optional<QString> expiry = expiryText(status.expiresAt, TimePoint::now())) {
        // The red colour depends on the exact word that expiryText() returns, so the two must be
        // changed together.
        m_expiryLine = settingsLabel(*expiry, 10, *expiry == QLatin1String("Expired") ? m_theme.red : m_theme.textDim);
        column->addWidget(m_expiryLine);
    }

    auto* buttons = new QWidget;
    QHBoxLayout* buttonRow = line(buttons, 8);
    m_downloadButton = new ActionButton(QStringLiteral("Download"), m_theme.blue, [this] { download(); });
    buttonRow->addWidget(m_downloadButton, 0, Qt::AlignVCenter);
    if (m_showDeleteConfirm) {
        // While the deletion runs the button is greyed and disabled; a failed one brings it back
        // through render().
        m_confirmDeleteButton = new ActionButton(
            QStringLiteral("Confirm Delete"), m_deleting ? m_theme.textDim : m_theme.red, [this] { deleteExport(); });
        m_confirmDeleteButton->setEnabled(!m_deleting);
        m_cancelDeleteButton = new ActionButton(QStringLiteral("Cancel"), m_theme.textMuted, [this] {
            m_showDeleteConfirm = false;
            render();
        });
        buttonRow->addWidget(m_confirmDeleteButton, 0, Qt::AlignVCenter);
        buttonRow->addWidget(m_cancelDeleteButton, 0, Qt::AlignVCenter);
    } else {
        // The first tap only opens the confirm step; nothing is sent until "Confirm Delete" calls
        // deleteExport().
        m_deleteButton = new ActionButton(QStringLiteral("Delete"), m_theme.textMuted, [this] {
            m_showDeleteConfirm = true;
            render();
        });
        buttonRow->addWidget(m_deleteButton, 0, Qt::AlignVCenter);
    }
    buttonRow->addStretch(1);
    column->addWidget(buttons);
    return widget;
}

void ExportSettingsSection::download() {
    // The address is made from the status's token, so without a status there is nothing to open.
    if (!m_status) {
        return;
    }
    // The address is the service's download path with the token as one encoded segment, and it opens only
    // through the opener, which takes http and https alone.
    if (const std::optional<QUrl> address = m_appState.api().exportDownloadURL(m_status->token)) {
        UrlOpener::open(*address);
    }
}

} // namespace pellix
