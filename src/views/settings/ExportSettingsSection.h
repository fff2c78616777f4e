#pragma once

#include <QTimer>
#include <QWidget>
#include <chrono>
#include <optional>

#include "records/ExportStatus.h"
#include "records/TimePoint.h"
#include "theme/Palette.h"

class QLabel;

namespace pellix {

class ActionButton;
class AppState;
class ElidedLabel;
class SectionErrorText;

// "Data Export": asks the service for a ZIP archive of all sessions and plans, follows the job while it is
// built (a status check every 2 s while the section is on screen), then shows the archive's size, counts and
// remaining lifetime with "Download" (the browser fetches it) and a confirmed "Delete". The archive lives on
// the service; the section keeps only the last status it heard.
class ExportSettingsSection : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultPollInterval{2000};

    enum class Face { checking, idle, building, ready, failed, unknown };

    ExportSettingsSection(AppState& appState, const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    // "0 B", "1 KB", "1.5 MB": binary units, "." as the decimal mark whatever the locale.
    static QString formatBytes(qint64 bytes);
    // Whole minutes below an hour ("59m"), else hours and minutes ("25h 1m"); for a positive count of seconds.
    static QString formatDuration(double seconds);
    // "Expires in ..." or "Expired" for an ISO 8601 internet date-time; none when it does not read.
    static std::optional<QString> expiryText(const QString& expiresAt, TimePoint now);

    // Fetches the current status; runs each time the section comes on screen.
    void refreshStatus();
    // Asks for a new archive; does nothing while such a request is already under way.
    void requestExport();
    // Checks the status every poll interval until the export is neither pending nor building.
    void startPolling();
    // Deletes the archive on the service; does nothing while a deletion is under way.
    void deleteExport();

    Face face() const;
    const std::optional<ExportStatus>& exportStatus() const { return m_status; }
    bool isPolling() const { return m_polling; }
    bool isRequesting() const { return m_requesting; }
    bool isDeleting() const { return m_deleting; }
    bool isDeleteConfirmShown() const { return m_showDeleteConfirm; }
    std::optional<QString> error() const;
    void setPollInterval(std::chrono::milliseconds interval);

    // The controls and lines of the current face; none where the face has no such thing.
    ActionButton* exportButton() const { return m_exportButton; }
    ActionButton* retryButton() const { return m_retryButton; }
    ActionButton* downloadButton() const { return m_downloadButton; }
    ActionButton* deleteButton() const { return m_deleteButton; }
    ActionButton* confirmDeleteButton() const { return m_confirmDeleteButton; }
    ActionButton* cancelDeleteButton() const { return m_cancelDeleteButton; }
    // The one line of the checking, building, failed and unknown faces.
    ElidedLabel* statusLine() const { return m_statusLine; }
    QLabel* sizeLine() const { return m_sizeLine; }
    QLabel* sessionsLine() const { return m_sessionsLine; }
    QLabel* plansLine() const { return m_plansLine; }
    QLabel* expiryLine() const { return m_expiryLine; }
    SectionErrorText* errorText() const { return m_errorText; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void stopPolling();
    void poll();
    void setStatus(std::optional<ExportStatus> status);
    void render();
    QWidget* progressLine(const QString& text);
    QWidget* idleView();
    QWidget* statusView(const ExportStatus& status);
    QWidget* readyView(const ExportStatus& status);
    void download();

    AppState& m_appState;
    Catppuccin::Palette m_theme;

    std::optional<ExportStatus> m_status;
    bool m_checking = false;
    bool m_requesting = false;
    bool m_deleting = false;
    bool m_showDeleteConfirm = false;
    // Each appearance and each poll gets a new number; an answer for an older one is dropped.
    quint64 m_checkGeneration = 0;
    quint64 m_pollGeneration = 0;
    bool m_polling = false;
    QTimer m_pollTimer;

    QWidget* m_body = nullptr;
    SectionErrorText* m_errorText;
    ActionButton* m_exportButton = nullptr;
    ActionButton* m_retryButton = nullptr;
    ActionButton* m_downloadButton = nullptr;
    ActionButton* m_deleteButton = nullptr;
    ActionButton* m_confirmDeleteButton = nullptr;
    ActionButton* m_cancelDeleteButton = nullptr;
    ElidedLabel* m_statusLine = nullptr;
    QLabel* m_sizeLine = nullptr;
    QLabel* m_sessionsLine = nullptr;
    QLabel* m_plansLine = nullptr;
    QLabel* m_expiryLine = nullptr;
};

} // namespace pellix
