#include "views/settings/SettingsWindowView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "common/BuildVersion.h"
#include "viewmodel/AppState.h"
#include "views/kit/OverlayScrollStyle.h"
#include "views/settings/SectionDivider.h"
#include "views/settings/SettingsSections.h"
#include "views/settings/SettingsText.h"

namespace pellix {

SettingsWindowView::SettingsWindowView(AppState& appState, const Catppuccin::Palette& palette, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_palette(palette), m_scroll(new QScrollArea(this)),
      m_footer(settingsLabel(QStringLiteral("corvane.pellix v") + appVersion(), 10, palette.textDim)) {
    setFixedSize(contentSize);
    // The background comes from the same palette as the sections, so a light desktop gets a light window
    // behind its light sections.
    fillBackground(this, palette.bg);

    auto* content = new QWidget;
    fillBackground(content, palette.bg);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(20, 20, 20, 20);
    m_column->setSpacing(0);
    m_footer->setAlignment(Qt::AlignHCenter);

    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(m_scroll);
    // Tab stops at the controls and scrolls to them; the keys that scroll reach the area from them.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setWidgetResizable(true);
    m_scroll->setWidget(content);
    fillBackground(m_scroll->viewport(), palette.bg);
    // A thin indicator in the palette's colours that lies over the column's right margin: the sections keep
    // their width whether the column scrolls or not.
    OverlayScrollStyle::apply(m_scroll, palette);

    m_slots.resize(settingsSections().size());
    m_hadAccount = appState.account().has_value();
    arrange();
    connect(&appState, &AppState::accountChanged, this, [this] {
        // Set again with another account (a new username, say) the sections stay as they are.
        if (m_appState.account().has_value() != m_hadAccount) {
            m_hadAccount = m_appState.account().has_value();
            arrange();
        }
    });
}

QString SettingsWindowView::appVersion() {
    const QString version = buildVersion();
    return version.isEmpty() ? QStringLiteral("dev") : version;
}

void SettingsWindowView::arrange() {
    const bool hasAccount = m_appState.account().has_value();
    const std::vector<SettingsSection>& entries = settingsSections();
    QWidget* content = m_scroll->widget();
    while (QLayoutItem* taken = m_column->takeAt(0)) {
        delete taken;
    }
    bool first = true;
    for (size_t i = 0; i < entries.size(); ++i) {
        Slot& slot = m_slots[i];
        const bool shown = !entries[i].needsAccount || hasAccount;
        if (!shown) {
            discardWidget(slot.divider);
            discardWidget(slot.section);
            slot = {};
            continue;
        }
        if (!slot.section) {
            slot.section = entries[i].make(m_appState, m_palette);
            slot.section->setParent(content);
            slot.divider = new SectionDivider(m_palette, content);
        }
        // The first section on show needs no line above it.
        slot.divider->setVisible(!first);
        if (!first) {
            m_column->addWidget(slot.divider);
        }
        m_column->addWidget(slot.section);
        slot.section->show();
        first = false;
    }
    m_column->addSpacing(20);
    m_column->addWidget(m_footer);
    m_column->addStretch(1);
}

QList<QWidget*> SettingsWindowView::sections() const {
    QList<QWidget*> shown;
    for (const Slot& slot : m_slots) {
        if (slot.section) {
            shown << slot.section;
        }
    }
    return shown;
}

QList<QWidget*> SettingsWindowView::dividers() const {
    QList<QWidget*> shown;
    for (const Slot& slot : m_slots) {
        if (slot.divider && slot.divider->isVisibleTo(slot.divider->parentWidget())) {
            shown << slot.divider;
        }
    }
    return shown;
}

} // namespace pellix
