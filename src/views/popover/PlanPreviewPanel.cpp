/*
 * Shows an expanded plan's preview text and, beneath it, the controls for its copy on the service.
 * Text and record arrive separately, through setText and setItem, and each redraws the label from
 * the stored state. The controls hold what the user may be working with, so setItem leaves them
 * alone unless a value they were built from has changed.
 */
#include "views/popover/PlanPreviewPanel.h"

#include <QVBoxLayout>

#include "viewmodel/AppState.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/MonoFont.h"
#include "views/popover/ItemControlsView.h"

namespace pellix {

namespace {

bool sameServiceValues(const std::optional<RemotePlan>& a, const std::optional<RemotePlan>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    // Two absent records count as equal. Only the four values handed to ItemControlsView are
    // compared, so a change of url alone rebuilds nothing.
    return !a ||
           (a->nanoid == b->nanoid && a->title == b->title && a->privacy == b->privacy && a->expiresAt == b->expiresAt);
}

} // namespace

PlanPreviewPanel::PlanPreviewPanel(const std::optional<QString>& text, const PlanItem& item, AppState& appState,
                                   const Catppuccin::Palette& theme, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_theme(theme), m_item(item), m_previewText(text),
      m_column(new QVBoxLayout(this)), m_text(new ElidedLabel(theme.textDim, monoFont(10), this)) {
    m_column->setContentsMargins(12, 0, 12, 6);
    m_column->setSpacing(0);
    m_column->addWidget(m_text);
    showText();
    showControls();
}

void PlanPreviewPanel::setText(const std::optional<QString>& text, bool reading) {
    m_previewText = text;
    m_reading = reading;
    showText();
}

void PlanPreviewPanel::setItem(const PlanItem& item) {
    // Compared before m_item is overwritten; afterwards the old values are gone.
    const bool controlsChanged = !sameServiceValues(m_item.remote, item.remote);
    m_item = item;
    showText();
    if (controlsChanged) {
        showControls();
    }
}

void PlanPreviewPanel::showText() {
    // Checked first, so this note wins even when a preview text is still held.
    if (!m_item.local && m_item.remote) {
        m_text->setMaxLines(1);
        m_text->setColor(m_theme.textMuted);
        m_text->setText(QStringLiteral("Local file removed — view on corvane.pellix"));
    } else if (m_previewText && !m_previewText->isEmpty()) {
        m_text->setMaxLines(8);
        m_text->setColor(m_theme.textDim);
        m_text->setText(*m_previewText);
    } else {
        m_text->setMaxLines(1);
        m_text->setColor(m_theme.textMuted);
        // Blank during a read, so that the "No preview available" text does not flash up before
        // the result.
        m_text->setText(m_reading ? QString() : QStringLiteral("No preview available"));
    }
}

void PlanPreviewPanel::showControls() {
    // Deleting the box also deletes the controls inside it and takes it out of the column. Both
    // pointers are cleared so that controls() returns null when the plan has no remote record.
    delete m_controlsBox;
    m_controlsBox = nullptr;
    m_controls = nullptr;
    if (!m_item.remote) {
        return;
    }
    const RemotePlan& remote = *m_item.remote;
    m_controlsBox = new QWidget(this);
    auto* box = new QVBoxLayout(m_controlsBox);
    box->setContentsMargins(0, 6, 0, 0);
    m_controls = new ItemControlsView(remote.nanoid, remote.title, remote.privacy, remote.expiresAt, SyncItemType::plan,
                                      m_appState, m_theme, m_controlsBox);
    box->addWidget(m_controls);
    m_column->addWidget(m_controlsBox);
}

} // namespace pellix
