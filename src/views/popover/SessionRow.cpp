/*
 * Builds one session line of the list and keeps it in step with three sources: the item handed in,
 * the per-id states, and the app-wide expanded id. Item changes run through showItem(), which ends
 * in showItemState(); a change signalled by the states for this id enters at showItemState()
 * alone. A transcript is read on a worker, its result is stored in the states, and from there it
 * reaches the open panel. A push goes from the button to the dialog, then to confirmPush(), which
 * marks the id as pushing until the sync engine is done.
 */
#include "views/popover/SessionRow.h"

#include <QHBoxLayout>

#include "settings/ConfigService.h"
#include "viewmodel/AppState.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/GiveWayLayout.h"
#include "views/kit/HoverStrip.h"
#include "views/kit/ItemStates.h"
#include "views/kit/MonoFont.h"
#include "views/kit/SymbolIcon.h"
#include "views/popover/ListText.h"
#include "views/popover/PreviewSource.h"
#include "views/popover/PushConfirmationView.h"
#include "views/popover/ServiceAction.h"
#include "views/popover/SessionPreviewPanel.h"
#include "views/popover/ShareAddressLabel.h"
#include "views/popover/SharedComponents.h"
#include "views/popover/WidgetBackground.h"

// Lets the states carry the record in a QVariant, as loadPreview() stores it and preview() takes
// it out. The macro specialises a Qt template, so it has to stand outside the namespace.
Q_DECLARE_METATYPE(pellix::SessionPreview)

namespace pellix {

namespace {

// The Maximum policy makes the size hint the upper bound: a short name leaves the spare width to
// its neighbours.
ElidedLabel* nameLabel(const QColor& color, int pixelSize, QWidget* parent) {
    auto* made = new ElidedLabel(color, monoFont(pixelSize), parent);
    made->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return made;
}

} // namespace

// The push button keeps the id given here for its flag, while the other code reads m_item.id. Both
// agree only as long as setItem() is given values of the same session.
SessionRow::SessionRow(const SessionItem& item, AppState& appState, ItemStates& states,
                       const Catppuccin::Palette& theme, QWidget* parent)
    : ExpandableRow(theme, parent), m_item(item), m_appState(appState), m_states(&states),
      m_title(new ElidedLabel(theme.text, monoFont(12), line())),
      m_project(nameLabel(withOpacity(theme.blue, 0.7), 10, line())), m_age(factLabel(theme.textMuted, 10)),
      m_state(factLabel(theme.textMuted, 9)), m_link(new ShareAddressLabel(QString(), QString(), theme.blue, line())),
      m_pushButton(rowPushButton(
          false, states, item.id, [this] { openPushConfirmation(); }, theme, line())),
      m_dot(new SyncDot(false, false, std::nullopt, false, theme, line())) {
    auto* meta = new GiveWayLayout;
    meta->setSpacing(6);
    meta->addPart(m_project, nameRank);
    meta->addPart(m_age, factRank);
    meta->addPart(m_state, factRank);
    meta->addPart(m_link, addressRank);
    addTextColumn(m_title, meta);
    lineLayout()->addWidget(m_pushButton);
    m_chevron = addChevron();
    lineLayout()->addWidget(m_dot);

    connect(this, &ExpandableRow::lineTapped, this, &SessionRow::toggle);
    connect(&m_appState, &AppState::expandedItemIDChanged, this, &SessionRow::showExpansion);
    connect(&states, &ItemStates::changed, this, [this](const QString& id) {
        if (id == m_item.id) {
            showItemState();
        }
    });
    showItem();
    // No change signal comes for an id that was expanded before this row was built, so the row
    // looks once by itself.
    showExpansion();
}

// m_item is replaced first, because showItem() and loadPreview() read it and not the argument. A
// collapsed row reads no file here; toggle() does so when it opens.
void SessionRow::setItem(const SessionItem& item) {
    m_item = item;
    showItem();
    if (SessionPreviewPanel* panel = previewPanel()) {
        panel->setItem(item);
        // An open preview follows its transcript when a rescan found it changed.
        loadPreview();
    }
}

// The cast holds because createPanel() makes no other type; a collapsed row's null passes through
// it.
SessionPreviewPanel* SessionRow::previewPanel() const {
    return static_cast<SessionPreviewPanel*>(panel());
}

PushConfirmationView* SessionRow::pushConfirmation() const {
    return m_popup ? m_popup->view() : nullptr;
}

bool SessionRow::isPushing() const {
    return m_states && m_states->isPushing(m_item.id);
}

// What was read from a file wins over the screenshot table, and the table still answers once the
// states are gone.
std::optional<SessionPreview> SessionRow::preview() const {
    if (m_states) {
        const QVariant stored = m_states->preview(m_item.id);
        if (stored.isValid()) {
            return stored.value<SessionPreview>();
        }
    }
    // Screenshot mode hands its previews over in a table instead of files.
    if (const auto& table = m_appState.screenshotSessionPreviews()) {
        if (const auto entry = table->find(m_item.id); entry != table->end()) {
            return entry->second;
        }
    }
    return std::nullopt;
}

void SessionRow::showItem() {
    const SessionItem& item = m_item;
    const bool stale = item.isStale();
    // Full text colour marks what is not on the service as it stands: a local session never
    // pushed, or a stale one. With local and remote both there and not stale the title is muted;
    // with the remote alone it is dim.
    QColor base = m_theme.text;
    if (!item.local && item.remote) {
        base = m_theme.textDim;
    } else if (item.local && item.remote && !stale) {
        base = m_theme.textMuted;
    }
    const QString title = item.displayName();
    if (const std::optional<StyledText> styled =
            highlightedTitle(title, m_appState.searchText(), base, m_theme.yellow, withOpacity(m_theme.yellow, 0.15))) {
        m_title->setColor(base);
        m_title->setStyledText(*styled);
    } else {
        m_title->setColor(base);
        m_title->setText(title);
    }

    // The local project name wins when both sides exist; a remote without a label gives an empty
    // text, which hides the field.
    const QString project =
        item.local ? item.local->project : (item.remote ? item.remote->projectLabel.value_or(QString()) : QString());
    m_project->setText(project);
    m_project->setVisible(!project.isEmpty());

    // The warning colours the age only while there is a local file. An urgent one turns age and
    // state red, an approaching one yellow; without either, the state text stays empty and its
    // label hidden.
    const std::optional<CleanupWarning> warning = item.cleanupWarning();
    QString state;
    QColor stateColor = m_theme.textMuted;
    if (item.local) {
        m_age->setText(relativeTime(item.local->modified));
        if (warning == CleanupWarning::urgent) {
            m_age->setColor(m_theme.red);
            state = QStringLiteral("expiring soon");
            stateColor = m_theme.red;
        } else if (warning == CleanupWarning::approaching) {
            m_age->setColor(m_theme.yellow);
            state = QStringLiteral("push soon");
            stateColor = m_theme.yellow;
        } else {
            m_age->setColor(!item.remote || stale ? m_theme.textMuted : m_theme.textDim);
        }
    } else if (item.remote) {
        m_age->setText(relativeTime(item.modified()));
        m_age->setColor(m_theme.textDim);
        state = QStringLiteral("remote");
        stateColor = withOpacity(m_theme.textDim, 0.7);
    }
    m_age->setVisible(item.local || item.remote);
    m_state->setText(state);
    m_state->setColor(stateColor);
    m_state->setVisible(!state.isEmpty());

    // An address without a path, such as a bare host, gives an empty but present text, so the
    // label counts as visible. A missing remote or an address that does not parse hides it.
    const std::optional<QString> path = item.remote ? ShareAddressLabel::pathOf(item.remote->url) : std::nullopt;
    m_link->setAddress(path.value_or(QString()), item.remote ? item.remote->url : QString());
    m_link->setVisible(path.has_value());

    m_pushButton->setUpdate(stale);
    m_pushButton->setVisible(item.needsPush());
    showItemState();
}

// Also the way a finished read gets on screen: once the states report a change for this id, the
// open panel is given preview() again.
void SessionRow::showItemState() {
    const bool pushing = isPushing();
    m_pushButton->setPushing(pushing);
    // The first argument says only that a remote exists, so it is true for a stale item too;
    // SyncDot::look() tests stale first.
    m_dot->setState(m_item.remote.has_value(), m_item.isStale(), m_item.cleanupWarning(), pushing);
    if (SessionPreviewPanel* panel = previewPanel()) {
        panel->setPreview(preview());
    }
}

void SessionRow::showExpansion() {
    // Collapsing drops the panel, and with it the controls' own state (an open title editor, an armed delete).
    setExpanded(m_appState.expandedItemID() == m_item.id);
}

// The preview may still be none at this point, as toggle() expands before it loads;
// showItemState() hands it over later.
QWidget* SessionRow::createPanel() {
    return new SessionPreviewPanel(preview(), m_item, m_appState, m_theme, this);
}

// Expanding goes through the shared id, not through setExpanded() directly, so the row that was
// open sees the same change and collapses.
void SessionRow::toggle() {
    if (m_appState.expandedItemID() == m_item.id) {
        m_appState.setExpandedItemID(std::nullopt);
        return;
    }
    m_appState.setExpandedItemID(m_item.id);
    loadPreview();
}

// Called on each expansion and on each new item of an open row, so the checks below must keep
// repeated calls cheap. A session that is only remote has no file to read.
void SessionRow::loadPreview() {
    if (!m_states || !m_item.local) {
        return;
    }
    const QString id = m_item.id;
    const QVariant source = previewSource(m_item.local->path, m_item.local->modified, m_item.local->fileSize);
    // A stored preview counts only if it came from the same path, modification time and size. With
    // modified moved from 10:00 to 10:05 the sources differ, and the file is read again. With
    // nothing stored, preview() can only find a screenshot entry.
    if (m_states->preview(id).isValid() ? m_states->previewSource(id) == source : preview().has_value()) {
        return; // read from this version of the file already, or handed over by screenshot mode
    }
    if (m_readingSource == source) {
        return;
    }
    // The file is read on a worker: a transcript on a slow or stalled disk must not freeze the popover. The
    // preview read before stays on show until the new one is there.
    m_readingSource = source;
    QPointer<ItemStates> states = m_states;
    QPointer<SessionRow> row(this);
    // A copy for the worker, since setItem() may replace m_item while the file is being read.
    const LocalSession local = *m_item.local;
    m_appState.tasks().start(
        states, [local] { return readSessionPreview(local); },
        [states, row, id, source](SessionPreview read) {
            // Only the read that is still the awaited one clears the mark. If the item changed
            // from version A to B meanwhile, the end of A leaves B marked as under way.
            if (row && row->m_readingSource == source) {
                row->m_readingSource = QVariant();
            }
            // The result is stored even when the row is gone, so the next row for this id finds
            // it. It is dropped if a preview of this same version is stored already.
            if (states && states->previewSource(id) != source) {
                states->setPreview(id, QVariant::fromValue(read), source);
            }
        });
}

// An update proposes the privacy the session has on the service, so that confirming the dialog
// unchanged does not alter it. A first push proposes the configured one.
QString SessionRow::defaultPrivacy() const {
    if (m_item.isStale() && m_item.remote) {
        return m_item.remote->privacy;
    }
    return m_appState.config().effectiveSessionPrivacy();
}

// Same choice as for privacy, except that a stale session whose remote has no expiry falls through
// to the configured default.
QString SessionRow::defaultExpires() const {
    if (m_item.isStale() && m_item.remote && m_item.remote->expiresAt) {
        return *m_item.remote->expiresAt;
    }
    return m_appState.config().effectiveSessionExpires();
}

// One dialog at a time: m_popup is a QPointer and turns null when the popup is destroyed, which
// lets the next call open a new one. The proposed values are fixed here, whereas confirmPush()
// pushes m_item as it is by then.
void SessionRow::openPushConfirmation() {
    if (m_popup) {
        return;
    }
    auto* view = new PushConfirmationView(
        m_item.displayName(), defaultPrivacy(), defaultExpires(), m_item.isStale(),
        [this](const QString& privacy, const QString& expires, const QStringList& literals) {
            confirmPush(privacy, expires, literals);
        },
        [this] { closePushConfirmation(); }, m_theme);
    m_popup = new PushConfirmationPopup(view, m_pushButton);
}

void SessionRow::closePushConfirmation() {
    if (m_popup) {
        m_popup->close();
    }
}

// The dialog closes in either case, even if a push of this id is running already and no second one
// is started.
void SessionRow::confirmPush(const QString& privacy, const QString& expires, const QStringList& literals) {
    closePushConfirmation();
    if (!m_states || isPushing()) {
        return;
    }
    const QString id = m_item.id;
    // Set before the push starts, because the callback below is what takes it back, whether the
    // push succeeded or not.
    m_states->setPushing(id, true);
    QPointer<ItemStates> states = m_states;
    // The dialog's expiry is the user's choice, "never" (the empty text) included, so it is always passed:
    // none would let the configured default expiry apply to a session the user asked to keep.
    followServiceAction(
        m_appState.sync().pushSession(m_item, literals, privacy, expires), m_appState, states,
        [states, id](bool) { states->setPushing(id, false); }, QStringLiteral("Push failed: "));
}

} // namespace pellix
