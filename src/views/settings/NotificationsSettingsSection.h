#pragma once

#include <QWidget>

#include "theme/Palette.h"

namespace pellix {

class SettingsToggleRow;
class SyncService;

// "Notifications": the two switches of the sync engine's success and error notifications. The engine owns
// and stores both flags; the section only shows and flips them.
class NotificationsSettingsSection : public QWidget {
    Q_OBJECT

public:
    NotificationsSettingsSection(SyncService& sync, const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    SettingsToggleRow* successRow() const { return m_success; }
    SettingsToggleRow* errorRow() const { return m_error; }

private:
    void refresh();

    SyncService& m_sync;
    SettingsToggleRow* m_success;
    SettingsToggleRow* m_error;
};

} // namespace pellix
