/*
 * Draws one plan line and drives its two slow jobs, reading the preview and pushing. setItem
 * stores a new record and redraws the line, while showItemState redraws what depends on the shared
 * ItemStates. A tap sets the app-wide expanded id and starts loadPreview, whose text goes into
 * ItemStates and from there to the panel. The push button opens a dialog, and its confirmation
 * leads to push. Results are filed under the plan's id, not in the row.
 */
#include "views/popover/PlanRow.h"

#include <QCoreApplication>
#include <QHBoxLayout>

#include "settings/ConfigService.h"
#include "viewmodel/AppState.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/GiveWayLayout.h"
#include "views/kit/HoverStrip.h"
#include "views/kit/ItemStates.h"
#include "views/kit/MonoFont.h"
#include "views/popover/ListText.h"
#include "views/popover/PlanPreviewPanel.h"
#include "views/popover/PlanPreviewReader.h"
#include "views/popover/PreviewSource.h"
#include "views/popover/PushConfirmationPopup.h"
#include "views/popover/PushConfirmationView.h"
#include "views/popover/ServiceAction.h"
#include "views/popover/ShareAddressLabel.h"
#include "views/popover/SharedComponents.h"
#include "views/popover/WidgetBackground.h"

namespace pellix {

PlanRow::PlanRow(const PlanItem& item, AppState& appState, ItemStates& states, const Catppuccin::Palette& theme,
                 QWidget* parent)
    : ExpandableRow(theme, parent), m_appState(appState), m_states(&states), m_item(item),
      m_title(new ElidedLabel(theme.text, monoFont(12), line())), m_age(factLabel(theme.textMuted, 10)),
      m_warning(factLabel(theme.yellow, 9)), m_remoteTag(factLabel(withOpacity(theme.textDim, 0.7), 9)),
      m_address(new ShareAddressLabel(QString(), QString(), theme.blue, line())),
      m_pushButton(rowPushButton(
          item.isStale(), states, item.id, [this] { openPushConfirmation(); }, theme, line())),
      m_dot(new SyncDot(false, false, std::nullopt, false, theme, line())) {
    m_remoteTag->setText(QStringLiteral("remote"));
    auto* meta = new GiveWayLayout;
    meta->setSpacing(6);
    meta->addPart(m_age, factRank);
    meta->addPart(m_warning, factRank);
    meta->addPart(m_remoteTag, factRank);
    meta->addPart(m_address, addressRank);
    addTextColumn(m_title, meta);
    lineLayout()->addWidget(m_pushButton);
    addChevron();
    lineLayout()->addWidget(m_dot);
    connect(this, &ExpandableRow::lineTapped, this, &PlanRow::toggle);
    showItem();
    // showItem does not set the button's pushing look, so a row made in the middle of a push needs
    // this call too.
    showItemState();
}

void PlanRow::setItem(const PlanItem& item) {
    m_item = item;
    showItem();
    if (PlanPreviewPanel* panel = previewPanel()) {
        panel->setItem(item);
        // An open preview follows its plan file when a rescan found it changed.
        loadPreview();
    }
}

void PlanRow::showItem() {
    const PlanItem& item = m_item;
    const bool localOnly = item.local && !item.remote;
    const bool remoteOnly = !item.local && item.remote;
    const bool stale = item.local && item.remote && item.isStale();
    // A plan with something to push, local only or stale, gets the main text colour; one in step
    // with the service is muted, and one that only the service holds is dim.
    const QColor base = remoteOnly ? m_theme.textDim : (localOnly || stale) ? m_theme.text : m_theme.textMuted;
    const QString name = item.displayName();
    if (const std::optional<StyledText> styled =
            highlightedTitle(name, m_appState.searchText(), base, m_theme.yellow, withOpacity(m_theme.yellow, 0.15))) {
        m_title->setColor(base);
        m_title->setStyledText(*styled);
    } else {
        m_title->setColor(base);
        m_title->setText(name);
    }

    const std::optional<CleanupWarning> warning = item.cleanupWarning();
    if (item.local) {
        m_age->setText(relativeTime(item.local->modified));
        // A clean-up warning outranks the sync state: a plan in step with the service but close to
        // clean-up shows its age in yellow or red, not dim.
        m_age->setColor(warning == CleanupWarning::urgent        ? m_theme.red
                        : warning == CleanupWarning::approaching ? m_theme.yellow
                        : item.remote && !stale                  ? m_theme.textDim
                                                                 : m_theme.textMuted);
        m_warning->setVisible(warning.has_value());
        if (warning) {
            const bool urgent = *warning == CleanupWarning::urgent;
            m_warning->setText(urgent ? QStringLiteral("expiring soon") : QStringLiteral("push soon"));
            m_warning->setColor(urgent ? m_theme.red : m_theme.yellow);
        }
        m_remoteTag->hide();
    } else {
        m_age->setText(relativeTime(item.modified()));
        m_age->setColor(m_theme.textDim);
        m_warning->hide();
        m_remoteTag->setVisible(item.remote.has_value());
    }

    const std::optional<QString> path = item.remote ? ShareAddressLabel::pathOf(item.remote->url) : std::nullopt;
    m_address->setVisible(path.has_value());
    // A path exists only when there is a remote record, so item.remote can be read here.
    if (path) {
        m_address->setAddress(*path, item.remote->url);
    }

    m_pushButton->setVisible(item.needsPush());
    m_pushButton->setUpdate(item.isStale());
    // m_states turns null when the ItemStates object is destroyed, hence the check before each
    // use. The dot is worked out here and in showItemState alike, so either call alone leaves it
    // right.
    const bool pushing = m_states && m_states->isPushing(item.id);
    m_dot->setState(item.remote.has_value(), item.isStale(), warning, pushing);
}

void PlanRow::showItemState() {
    const bool pushing = m_states && m_states->isPushing(m_item.id);
    m_pushButton->setPushing(pushing);
    m_dot->setState(m_item.remote.has_value(), m_item.isStale(), m_item.cleanupWarning(), pushing);
    if (PlanPreviewPanel* panel = previewPanel()) {
        panel->setText(previewText(), m_readingPreview);
    }
}

std::optional<QString> PlanRow::previewText() const {
    if (m_states) {
        const QVariant held = m_states->preview(m_item.id);
        // An invalid value means that nothing is held, which differs from a held empty text.
        if (held.isValid()) {
            return held.toString();
        }
    }
    // Screenshot mode hands the rows their previews instead of files.
    if (const auto& table = m_appState.screenshotPlanPreviews()) {
        if (const auto found = table->find(m_item.id); found != table->end()) {
            return found->second;
        }
    }
    return std::nullopt;
}

PlanPreviewPanel* PlanRow::previewPanel() const {
    return static_cast<PlanPreviewPanel*>(panel());
}

QWidget* PlanRow::createPanel() {
    auto* panel = new PlanPreviewPanel(std::nullopt, m_item, m_appState, m_theme, this);
    // The constructor takes no reading flag, so text and flag are set together here; a panel
    // opened during a read then starts blank.
    panel->setText(previewText(), m_readingPreview);
    return panel;
}

void PlanRow::toggle() {
    // The app state holds a single expanded id, so a tap on another plan replaces this one, and a
    // second tap on the same plan clears it.
    if (m_appState.expandedItemID() == m_item.id) {
        m_appState.setExpandedItemID(std::nullopt);
        return;
    }
    m_appState.setExpandedItemID(m_item.id);
    loadPreview();
}

void PlanRow::loadPreview() {
    // One read at a time for each row. If the file changes during a read, the text is stored with
    // the older source, so the next call finds a mismatch and reads again.
    if (!m_item.local || m_readingPreview || !m_states) {
        return;
    }
    const QString id = m_item.id;
    // Id and source are copied now because setItem may replace m_item before the result arrives.
    const QVariant source = previewSource(m_item.local->path, m_item.local->modified, m_item.local->fileSize);
    // A held preview counts only if path, modification time and size all match: one read at 900
    // bytes is read again once a rescan reports 950. With nothing held, only the screenshot table
    // can supply a text.
    if (m_states->preview(id).isValid() ? m_states->previewSource(id) == source : previewText().has_value()) {
        return; // read from this version of the file already, or handed over by screenshot mode
    }
    // The preview read before stays on show until the new one is there.
    m_readingPreview = true;
    showItemState();
    // The job gets its own copy of the path and touches nothing of the row, since it runs on a
    // worker thread.
    m_appState.tasks().start(
        this, [path = m_item.local->path] { return parsePlanPreview(path); },
        [this, id, source](std::optional<QString> text) {
            // Cleared before showItemState, which passes the flag to the panel. After a failed
            // read with no older text, the panel then changes from blank to "No preview
            // available".
            m_readingPreview = false;
            // None is not kept: the next expansion reads the file again.
            if (text && m_states) {
                m_states->setPreview(id, *text, source);
            }
            showItemState();
        });
}

void PlanRow::openPushConfirmation() {
    // One dialog at a time; the pointer turns null by itself when the popup is deleted, and the
    // button works again.
    if (m_popup) {
        return;
    }
    // An update starts from the values the service holds, so it does not silently fall back to the
    // configured defaults. A stale plan without an expiry on the service keeps its privacy but is
    // offered the configured expiry.
    const bool fromService = m_item.isStale() && m_item.remote;
    const QString privacy = fromService ? m_item.remote->privacy : m_appState.config().effectivePlanPrivacy();
    const QString expires = fromService && m_item.remote->expiresAt ? *m_item.remote->expiresAt
                                                                    : m_appState.config().effectivePlanExpires();
    auto* view = new PushConfirmationView(
        m_item.displayName(), privacy, expires, m_item.isStale(),
        [this](const QString& privacy, const QString& expires, const QStringList& redactions) {
            push(privacy, expires, redactions);
        },
        [this] {
            if (m_popup) {
                m_popup->close();
            }
        },
        m_theme);
    m_popup = new PushConfirmationPopup(view, m_pushButton);
}

void PlanRow::push(const QString& privacy, const QString& expires, const QStringList& redactions) {
    if (m_popup) {
        m_popup->close();
    }
    if (!m_states) {
        return;
    }
    const QString id = m_item.id;
    // Set before the push starts, so the row can show it as running from the outset.
    m_states->setPushing(id, true);
    // The dialog's expiry is the user's choice, "never" (the empty text) included, so it is always passed:
    // none would let the configured default expiry apply to a plan the user asked to keep.
    followServiceAction(
        m_appState.sync().pushPlan(m_item, redactions, privacy, expires), m_appState, m_states,
        [states = m_states, id](bool) {
            if (states) {
                states->setPushing(id, false);
            }
        },
        QStringLiteral("Push failed: "));
}

} // namespace pellix
