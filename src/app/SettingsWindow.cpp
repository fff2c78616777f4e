#include "app/SettingsWindow.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "views/settings/SettingsWindowView.h"

namespace pellix {

SettingsWindow::SettingsWindow(AppState& appState, const Catppuccin::Palette& palette)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_content(new SettingsWindowView(appState, palette, this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Settings"));
    setFixedSize(windowSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted()) {
        emit closing(this);
    }
}

} // namespace pellix
