#pragma once

#include <QWidget>

#include "theme/Palette.h"
#include "viewmodel/AppState.h"

class QVBoxLayout;

namespace pellix {

class ErrorBanner;
class FooterView;
class HeaderView;
class SyncStatusView;
class TabBar;

// The popover once an identity exists: header, sync status, tabs, the error banner while there is an error,
// the list of the selected tab and the footer, stacked with dividers. A change of tab collapses the expanded
// row, clears the project and branch filters, sets the tab's default sort order and replaces the list.
class PopoverMainColumn : public QWidget {
    Q_OBJECT

public:
    PopoverMainColumn(AppState& appState, const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    HeaderView* header() const { return m_header; }
    SyncStatusView* syncStatus() const { return m_syncStatus; }
    TabBar* tabBar() const { return m_tabBar; }
    FooterView* footer() const { return m_footer; }
    // The banner while an error is shown, else null.
    ErrorBanner* errorBanner() const { return m_errorBanner; }
    // The content of the selected tab.
    QWidget* list() const { return m_list; }
    AppState::Tab listTab() const { return m_listTab; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void tabChanged();
    void showError();
    void showList();
    QWidget* createList(AppState::Tab tab);

    AppState& m_appState;
    Catppuccin::Palette m_theme;
    QVBoxLayout* m_column = nullptr;
    HeaderView* m_header = nullptr;
    SyncStatusView* m_syncStatus = nullptr;
    TabBar* m_tabBar = nullptr;
    FooterView* m_footer = nullptr;
    ErrorBanner* m_errorBanner = nullptr;
    QWidget* m_errorDivider = nullptr;
    QWidget* m_list = nullptr;
    AppState::Tab m_listTab;
};

} // namespace pellix
