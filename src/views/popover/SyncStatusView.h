#pragma once

#include <QDateTime>
#include <QHash>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include "theme/Palette.h"
#include "views/kit/HoverButton.h"
#include "views/kit/HoverStrip.h"

class QPropertyAnimation;

namespace pellix {

class AppState;
class ElidedLabel;
class KeyedRowList;
class Spinner;
class SymbolIcon;
class ToggleSwitch;

// A row of the projects-to-sync list: a check circle and a label; a tap hands the negation of `isOn` to
// `write`, the creator's setter, and the row shows the stored value when the creator calls setOn().
class SyncToggleRow : public HoverStrip {
    Q_OBJECT

public:
    SyncToggleRow(const QString& label, bool isOn, bool isBold, std::function<void(bool)> write,
                  const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    bool isOn() const { return m_isOn; }
    void setOn(bool isOn);
    QString label() const;

private:
    Catppuccin::Palette m_theme;
    bool m_isOn;
    std::function<void(bool)> m_setOn;
    SymbolIcon* m_check;
    ElidedLabel* m_label;
};

// The sync-now arrow of the status line; it works whether automatic sync is on or off.
class SyncNowButton : public HoverButton {
    Q_OBJECT

public:
    SyncNowButton(const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {11, 11}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Catppuccin::Palette m_theme;
};

// The strip under the popover header: what the sync engine does (rate-limit countdown, "Syncing...", or
// auto-sync on/off), how many projects automatic sync covers, when the last pass ended, a sync-now control,
// the auto-sync switch, and a list that opens under it for choosing the projects to sync.
class SyncStatusView : public QWidget {
    Q_OBJECT

public:
    using Now = std::function<QDateTime()>;

    SyncStatusView(AppState& appState, const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    // Where the countdown and "Last: " take the time from (the wall clock unless a test sets another).
    void setNow(Now now);
    // Redraws the texts that depend on the time; a timer does this every second while the strip shows.
    void refreshTimes();
    // When the times are refreshed next, in milliseconds; none while nothing shown depends on the time.
    std::optional<int> nextRefreshMs() const;

    // "2/5": stored project names / available projects.
    QString syncSummary() const;
    // Whole seconds left of a rate-limit wait, rounded up and never below 0; none when `seconds` is not a
    // finite number or its rounded value does not fit.
    static std::optional<qint64> countdownSeconds(double seconds);

    // What the line shows, for tests and screenshots.
    bool isExpanded() const { return m_expanded; }
    // The list's height still moving after a tap on the line.
    bool isAnimating() const;
    QString stateText() const;
    bool isSpinnerShown() const;
    std::optional<QString> summaryText() const;
    std::optional<QString> lastSyncText() const;
    bool isSyncNowShown() const;
    bool isChevronShown() const;
    HoverStrip* line() const { return m_line; }
    SyncNowButton* syncNowButton() const { return m_syncNow; }
    ToggleSwitch* autoSyncSwitch() const { return m_switch; }
    SyncToggleRow* allProjectsRow() const { return m_allProjects; }
    // The scrolling list of the project rows, under "All projects".
    KeyedRowList* projectList() const { return m_projectList; }
    // The row of a project; null while "All projects" is on, the list is closed or the name is unknown.
    SyncToggleRow* projectRow(const QString& name) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refreshLine();
    void refreshList();
    void toggleExpanded();
    void setSyncAll(bool syncAll);
    void setProjectChosen(const QString& name, bool chosen);
    // The sync-now arrow: a pass, or, while the logins are held after a destroyed account, the reason why not.
    // A pass that cannot fetch the service's lists puts why in the banner.
    void syncNow();
    // Starts a pass from a task of its own once the current event is done, if no pass runs then (and,
    // with `onlyWhenAutoSync`, only while automatic sync is on). With `reportsListFailure`, a pass that cannot
    // fetch the service's lists puts why in the banner.
    void startPassLater(bool onlyWhenAutoSync, bool reportsListFailure);
    void scheduleRefresh(const QDateTime& now);

    AppState& m_appState;
    Catppuccin::Palette m_theme;
    Now m_now;
    bool m_expanded = false;
    // Fires when a shown time's text changes next (a child, so the popover's timers can be found).
    QTimer m_tick{this};

    HoverStrip* m_line;
    SymbolIcon* m_stateIcon;
    Spinner* m_spinner;
    ElidedLabel* m_stateLabel;
    ElidedLabel* m_summary;
    ElidedLabel* m_last;
    SyncNowButton* m_syncNow;
    ToggleSwitch* m_switch;
    SymbolIcon* m_chevron;

    QWidget* m_listPanel;
    SyncToggleRow* m_allProjects;
    KeyedRowList* m_projectList;
    QPropertyAnimation* m_heightAnimation;
};

} // namespace pellix
