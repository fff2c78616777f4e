/*
 * Mirrors two notification flags of SyncService in a pair of toggle rows. A flipped row calls the
 * service's setter through its callback, and the service's change signals run refresh(), which
 * reads the flags back, so a change made elsewhere that raises a signal reaches the rows too. The
 * service is held by reference and must outlive the section's use of it.
 */
#include "views/settings/NotificationsSettingsSection.h"

#include <QVBoxLayout>

#include "sync/SyncService.h"
#include "views/settings/SectionHeader.h"
#include "views/settings/SettingsToggleRow.h"

namespace pellix {

NotificationsSettingsSection::NotificationsSettingsSection(SyncService& sync, const Catppuccin::Palette& theme,
                                                           QWidget* parent)
    : QWidget(parent), m_sync(sync),
      m_success(new SettingsToggleRow(
          QStringLiteral("Successful pushes"), QStringLiteral("Notify when items are synced"), sync.notifyOnSuccess(),
          [this](bool on) { m_sync.setNotifyOnSuccess(on); }, theme)),
      m_error(new SettingsToggleRow(
          QStringLiteral("Push errors"), QStringLiteral("Notify when sync fails"), sync.notifyOnError(),
          [this](bool on) { m_sync.setNotifyOnError(on); }, theme)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new SectionHeader(QStringLiteral("Notifications"), theme));
    column->addWidget(m_success);
    column->addWidget(m_error);
    connect(&sync, &SyncService::notifyOnSuccessChanged, this, &NotificationsSettingsSection::refresh);
    connect(&sync, &SyncService::notifyOnErrorChanged, this, &NotificationsSettingsSection::refresh);
}

// Serves both signals and rereads both flags, so it need not know which one changed.
void NotificationsSettingsSection::refresh() {
    m_success->setValue(m_sync.notifyOnSuccess());
    m_error->setValue(m_sync.notifyOnError());
}

} // namespace pellix
