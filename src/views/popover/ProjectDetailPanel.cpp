/*
 * Builds the expanded part of a project row and runs its edits against the service. Taps change
 * flags or the pending privacy level, and the show methods derive texts, colours and visibility
 * from that state. Saving, applying privacy and deleting each raise a busy flag and go through
 * runClientCall(), which makes the call, refreshes the lists after a success and at the end runs a
 * callback that lowers the flag. After construction m_project is replaced by setProject() alone,
 * so a changed value reaches the labels through the refreshed record. The three actions have
 * separate busy flags and can overlap.
 */
#include "views/popover/ProjectDetailPanel.h"

#include <QButtonGroup>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPromise>
#include <QVBoxLayout>
#include <memory>

#include "api/APIClient.h"
#include "discovery/TextPrefix.h"
#include "sync/SyncService.h"
#include "viewmodel/AppState.h"
#include "views/kit/ActionButton.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/FieldLineEdit.h"
#include "views/kit/HoverButton.h"
#include "views/kit/MonoFont.h"
#include "views/kit/Spinner.h"
#include "views/kit/SymbolIcon.h"
#include "views/kit/TwoStepConfirm.h"
#include "views/popover/OptionChip.h"
#include "views/popover/ServiceAction.h"
#include "views/popover/SymbolButton.h"
#include "views/popover/WidgetBackground.h"

namespace pellix {

namespace {

// A control made of other widgets that takes the taps over all of them.
class TapArea : public HoverButton {
public:
    // The fixed policy keeps the area at the size of its content, so the empty space beside it
    // takes no taps.
    explicit TapArea(QWidget* parent) : HoverButton(parent) { setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }
    // Without this attribute the child would be the target of the press; with it Qt gives the
    // press to the button beneath.
    void adopt(QWidget* child) { child->setAttribute(Qt::WA_TransparentForMouseEvents); }
    // The area has no text or icon of its own, so its size comes from the layout of its children.
    // Without a layout the size is invalid, which Qt takes as no recommendation.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }

protected:
    // Draws nothing of the button itself: the children paint on their own.
    void paintEvent(QPaintEvent*) override {}
};

// A symbol followed by a number, as the counts line shows them.
ElidedLabel* addCount(QHBoxLayout* row, Symbol symbol, const Catppuccin::Palette& theme, QWidget* parent) {
    // Icon and number form one unit, 3 px apart, while the spacing of `row` separates the pairs.
    // The number starts empty, and showDescription() fills it through the returned label.
    auto* pair = new QHBoxLayout;
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(3);
    pair->addWidget(new SymbolIcon(symbol, theme.textMuted, 10, parent));
    auto* number = new ElidedLabel(theme.textMuted, monoFont(10), parent);
    pair->addWidget(number);
    row->addLayout(pair);
    return number;
}

// Runs `call` on the service client off the main thread (the client blocks on the network); after a success
// the lists are refreshed and `afterRefresh` runs. A failure goes to the error banner. `ended` runs last, on
// the main thread, while `owner` exists; the work goes on when the owner goes away.
void runClientCall(AppState& appState, QObject* owner, std::function<void(APIClient&)> call,
                   std::function<void()> afterRefresh, std::function<void(bool failed)> ended) {
    // QPromise cannot be copied, and both the callback below and the continuation of the refresh
    // need it, hence the shared pointer.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    SyncService* sync = &appState.sync();
    appState.runWithClient(
        &appState,
        [call = std::move(call)](APIClient& api) -> std::exception_ptr {
            // The exception is carried to the callback below as a pointer; null stands for
            // success.
            try {
                call(api);
            } catch (...) {
                return std::current_exception();
            }
            return nullptr;
        },
        [promise, sync, afterRefresh = std::move(afterRefresh)](std::exception_ptr failure) {
            // A failed call skips the refresh and `afterRefresh`. setException() alone does not
            // finish the future, so finish() is needed here as well.
            if (failure) {
                promise->setException(failure);
                promise->finish();
                return;
            }
            // With `sync` as its context the continuation runs in that object's thread. finish()
            // comes after `afterRefresh`, so by the time `ended` runs after a success, both steps
            // are done.
            sync->refreshRemote().then(sync, [promise, afterRefresh] {
                if (afterRefresh) {
                    afterRefresh();
                }
                promise->finish();
            });
        });
    // `owner` guards `ended` alone. `call` and `afterRefresh` may run after the panel is gone, so
    // they must not capture it.
    followServiceAction(promise->future(), appState, owner, std::move(ended));
}

} // namespace

const QStringList& ProjectDetailPanel::privacyOptions() {
    // Made once. The order here is the order of the chips, and the chosen string is sent to the
    // service as it stands.
    static const QStringList options{QStringLiteral("private"), QStringLiteral("secret"), QStringLiteral("public")};
    return options;
}

ProjectDetailPanel::ProjectDetailPanel(const RemoteProject& project, AppState& appState,
                                       const Catppuccin::Palette& theme, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_theme(theme), m_project(project) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 0, 12, 6);
    column->setSpacing(4);

    auto* counts = new QHBoxLayout;
    counts->setSpacing(8);
    m_sessionCount = addCount(counts, Symbol::docText, theme, this);
    m_planCount = addCount(counts, Symbol::checkmarkSquareFill, theme, this);
    counts->addStretch();
    column->addLayout(counts);

    // The description as shown, with its pencil.
    m_shownRow = new QWidget(this);
    // This row and the editor's are both made once, and showDescription() shows one of the two, so
    // the field and its connections last as long as the panel.
    auto* shown = new QHBoxLayout(m_shownRow);
    shown->setContentsMargins(0, 0, 0, 0);
    shown->setSpacing(4);
    m_description = new ElidedLabel(theme.textDim, monoFont(10), m_shownRow);
    m_description->setMaxLines(2);
    m_pencil = new SymbolButton(Symbol::pencil, 9, theme.textMuted, std::nullopt, m_shownRow);
    connect(m_pencil, &QAbstractButton::clicked, this, &ProjectDetailPanel::openEditor);
    shown->addWidget(m_description);
    shown->addWidget(m_pencil);
    shown->addStretch();
    column->addWidget(m_shownRow);

    // The editor.
    m_editRow = new QWidget(this);
    auto* edit = new QHBoxLayout(m_editRow);
    edit->setContentsMargins(0, 0, 0, 0);
    edit->setSpacing(4);
    m_field = new FieldLineEdit(theme, 10, m_editRow);
    m_field->setTextMargins(4, 2, 4, 2);
    m_field->setPlaceholderText(QStringLiteral("Description"));
    connect(m_field, &QLineEdit::returnPressed, this, &ProjectDetailPanel::saveDescription);
    m_saveSpinner = new Spinner(theme, 12, 0.3, m_editRow);
    m_save = new ActionButton(
        QStringLiteral("Save"), theme.green, [this] { saveDescription(); }, m_editRow);
    m_cancel = new ActionButton(
        QStringLiteral("Cancel"), theme.textMuted, [this] { closeEditor(); }, m_editRow);
    edit->addWidget(m_field, 1);
    edit->addWidget(m_saveSpinner);
    edit->addWidget(m_save);
    edit->addWidget(m_cancel);
    column->addWidget(m_editRow);

    auto* rule = new QWidget(this);
    rule->setFixedHeight(1);
    setWidgetBackground(rule, theme.border);
    // The margins sit in a layout around the line because its background fills the whole widget: 2
    // + 1 + 2 px gives a strip of 5 px with a thin line in it.
    auto* ruleBox = new QVBoxLayout;
    ruleBox->setContentsMargins(0, 2, 0, 2);
    ruleBox->addWidget(rule);
    column->addLayout(ruleBox);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(0);
    // The chips and "apply to all" share this parent so that showPrivacy() can dim and disable
    // them together. The apply button and its spinner stay outside it and keep their full opacity.
    m_picker = new QWidget(this);
    auto* picker = new QHBoxLayout(m_picker);
    picker->setContentsMargins(0, 0, 0, 0);
    picker->setSpacing(0);
    auto* chipRow = new QHBoxLayout;
    chipRow->setSpacing(0);
    auto* chipGroup = new QButtonGroup(m_picker);
    for (const QString& option : privacyOptions()) {
        auto* chip = new OptionChip(
            option, theme.yellow, [this, option] { tapChip(option); }, theme, m_picker);
        chipRow->addWidget(chip);
        chipGroup->addButton(chip);
        m_chips.append(chip);
    }
    picker->addLayout(chipRow);
    auto* box = new TapArea(m_picker);
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(4, 0, 0, 0);
    boxRow->setSpacing(3);
    m_applyToAllIcon = new SymbolIcon(Symbol::square, theme.textMuted, 9, box);
    m_applyToAllText = new ElidedLabel(theme.textDim, monoFont(9), box);
    m_applyToAllText->setText(QStringLiteral("apply to all"));
    box->adopt(m_applyToAllIcon);
    box->adopt(m_applyToAllText);
    boxRow->addWidget(m_applyToAllIcon);
    boxRow->addWidget(m_applyToAllText);
    m_applyToAllBox = box;
    connect(box, &QAbstractButton::clicked, this, &ProjectDetailPanel::toggleApplyToAll);
    picker->addWidget(box);
    // showPrivacy() casts the picker's effect to this type without a check, so it must be set
    // before the first call and not be replaced by another kind. The picker owns it.
    m_picker->setGraphicsEffect(new QGraphicsOpacityEffect(m_picker));
    controls->addWidget(m_picker);
    controls->addStretch(1);
    controls->addSpacing(4);

    m_apply = new SymbolButton(Symbol::checkmarkCircleFill, 11, theme.yellow, withOpacity(theme.yellow, 0.7), this);
    m_apply->setToolTip(QStringLiteral("Apply privacy changes"));
    connect(m_apply, &QAbstractButton::clicked, this, &ProjectDetailPanel::applyPrivacy);
    m_applySpinner = new Spinner(theme, 12, 0.3, this);
    controls->addWidget(m_apply);
    controls->addWidget(m_applySpinner);
    controls->addSpacing(8);

    m_trash = new SymbolButton(Symbol::trash, 10, theme.textMuted, std::nullopt, this);
    m_confirmDelete = new ActionButton(
        QStringLiteral("Delete?"), theme.red, [this] { tapDelete(); }, this);
    m_deleteSpinner = new Spinner(theme, 16, 0.4, this);
    // The trash button and "Delete?" both lead to tapDelete(). A change of the armed state comes
    // back through armedChanged, and showDelete() then swaps the two buttons.
    m_deleteConfirm = new TwoStepConfirm(this);
    connect(m_trash, &QAbstractButton::clicked, this, &ProjectDetailPanel::tapDelete);
    connect(m_deleteConfirm, &TwoStepConfirm::armedChanged, this, &ProjectDetailPanel::showDelete);
    controls->addWidget(m_trash);
    controls->addWidget(m_confirmDelete);
    controls->addWidget(m_deleteSpinner);
    column->addLayout(controls);

    // These use the widgets made above, so they come last. They fill in the first texts and hide
    // what does not apply yet.
    showDescription();
    showPrivacy();
    showDelete();
}

void ProjectDetailPanel::setProject(const RemoteProject& project) {
    // The pending level, the ticked box and the busy flags stay as they are, and showDescription()
    // does not write to the field, so a refresh while the user types loses nothing. showDelete()
    // is not needed, as it reads nothing from the record.
    m_project = project;
    showDescription();
    showPrivacy();
}

QString ProjectDetailPanel::shownPrivacy() const {
    // With "private" in the record and "public" pending this gives "public"; once the pending
    // level is reset it gives "private" again.
    return m_pendingPrivacy.value_or(m_project.privacy);
}

bool ProjectDetailPanel::isConfirmingDelete() const {
    return m_deleteConfirm->isArmed();
}

QAbstractButton* ProjectDetailPanel::pencilButton() const {
    return m_pencil;
}

QAbstractButton* ProjectDetailPanel::trashButton() const {
    return m_trash;
}

QAbstractButton* ProjectDetailPanel::confirmDeleteButton() const {
    return m_confirmDelete;
}

// ---- description ---------------------------------------------------------------------------------------

void ProjectDetailPanel::showDescription() {
    m_sessionCount->setText(QString::number(m_project.sessions));
    m_planCount->setText(QString::number(m_project.plans));
    // Tested as it came: a description of blanks is shown as it is, not as missing.
    if (m_project.description && !m_project.description->isEmpty()) {
        m_description->setColor(m_theme.textDim);
        m_description->setText(*m_project.description);
    } else {
        m_description->setColor(withOpacity(m_theme.textDim, 0.5));
        m_description->setText(QStringLiteral("No description"));
    }
    // The two flags alone decide, so a caller sets a flag and calls this method. During a save the
    // spinner stands in for both buttons, which also keeps Cancel from closing the editor midway.
    m_shownRow->setVisible(!m_isEditingDesc);
    m_editRow->setVisible(m_isEditingDesc);
    m_saveSpinner->setVisible(m_isSavingDesc);
    m_save->setVisible(!m_isSavingDesc);
    m_cancel->setVisible(!m_isSavingDesc);
}

void ProjectDetailPanel::openEditor() {
    // The field starts from the record each time, so a draft dropped with Cancel does not come
    // back. A missing description gives an empty field.
    m_field->setText(m_project.description.value_or(QString()));
    m_isEditingDesc = true;
    showDescription();
    // Comes after showDescription(), because the field cannot take the keyboard while its row is
    // hidden.
    m_field->setFocus();
}

void ProjectDetailPanel::closeEditor() {
    m_isEditingDesc = false;
    showDescription();
}

void ProjectDetailPanel::saveDescription() {
    // The field stays visible during a save and its Return key still leads here, so hiding the
    // Save button would not be enough to stop a second call.
    if (m_isSavingDesc) {
        return;
    }
    // An empty description is allowed and is sent as such.
    const QString description = trimHorizontalSpace(m_field->text()).toString();
    m_isSavingDesc = true;
    showDescription();
    // Copied, because the call runs off the main thread and may outlast the panel.
    const QString nanoid = m_project.nanoid;
    runClientCall(
        m_appState, this,
        [nanoid, description](APIClient& api) { api.updateProject(nanoid, std::nullopt, std::nullopt, description); },
        {},
        [this](bool) {
            // Runs after a failure too. The editor closes either way, and the label shows what
            // m_project holds by then: the new text if the refresh brought it, otherwise the old
            // one.
            m_isSavingDesc = false;
            m_isEditingDesc = false;
            showDescription();
        });
}

// ---- privacy -------------------------------------------------------------------------------------------

void ProjectDetailPanel::showPrivacy() {
    const QString shown = shownPrivacy();
    // False while nothing is pending, since an empty optional equals no string. With "private" in
    // the record: nothing pending gives a blue "private" chip; "public" pending gives a yellow
    // "public" chip; "private" itself pending, as after ticking the box, turns that chip yellow.
    const bool ownPending = m_pendingPrivacy == m_project.privacy;
    // Recoloured, never made anew: the keyboard stays on the chip it chose.
    for (OptionChip* chip : std::as_const(m_chips)) {
        // The project's own level is blue unless it is the pending choice; any other level shows only as pending.
        const bool own = chip->text() == m_project.privacy && !ownPending;
        chip->setSelectedColor(own ? m_theme.blue : m_theme.yellow);
        chip->setSelected(chip->text() == shown);
    }
    m_applyToAllIcon->setSymbol(m_applyToAll ? Symbol::checkmarkSquareFill : Symbol::square);
    m_applyToAllIcon->setColor(m_applyToAll ? m_theme.yellow : m_theme.textMuted);
    m_applyToAllText->setColor(m_applyToAll ? m_theme.textDim : withOpacity(m_theme.textDim, 0.6));
    static_cast<QGraphicsOpacityEffect*>(m_picker->graphicsEffect())->setOpacity(m_isUpdatingPrivacy ? 0.5 : 1.0);
    m_picker->setEnabled(!m_isUpdatingPrivacy);
    // The box counts by itself: a tap on the project's own chip clears the pending level while the
    // box stays ticked. Applying then sends the project's own level with `recursive` set.
    const bool applyShown = m_pendingPrivacy.has_value() || m_applyToAll;
    m_apply->setVisible(applyShown && !m_isUpdatingPrivacy);
    m_applySpinner->setVisible(applyShown && m_isUpdatingPrivacy);
}

void ProjectDetailPanel::tapChip(const QString& option) {
    if (m_isUpdatingPrivacy) {
        return;
    }
    // Choosing the level the project already has withdraws the pending one. With "secret" in the
    // record, tapping "public" and then "secret" leaves nothing pending, and the apply button
    // hides if the box is not ticked.
    if (option == m_project.privacy) {
        m_pendingPrivacy.reset();
    } else {
        m_pendingPrivacy = option;
    }
    showPrivacy();
}

void ProjectDetailPanel::toggleApplyToAll() {
    if (m_isUpdatingPrivacy) {
        return;
    }
    m_applyToAll = !m_applyToAll;
    // Ticking it makes the current level the pending one, so there is something to apply.
    if (m_applyToAll && !m_pendingPrivacy) {
        m_pendingPrivacy = m_project.privacy;
    }
    showPrivacy();
}

void ProjectDetailPanel::applyPrivacy() {
    if (m_isUpdatingPrivacy) {
        return;
    }
    // Both choices are read into locals before the call starts, so the work holds copies and does
    // not reach into the panel.
    const QString privacy = shownPrivacy();
    const bool recursive = m_applyToAll;
    m_isUpdatingPrivacy = true;
    showPrivacy();
    const QString nanoid = m_project.nanoid;
    runClientCall(
        m_appState, this,
        [nanoid, privacy, recursive](APIClient& api) { api.setProjectPrivacy(nanoid, privacy, recursive); }, {},
        [this](bool) {
            // The pending level is kept through the call and the refresh, so the chips do not fall
            // back to the old level in between. Both choices are cleared here, after a failure
            // too, and the chips show the level of the record again.
            m_isUpdatingPrivacy = false;
            m_pendingPrivacy.reset();
            m_applyToAll = false;
            showPrivacy();
        });
}

// ---- delete --------------------------------------------------------------------------------------------

void ProjectDetailPanel::showDelete() {
    // Exactly one of the three widgets is made visible: a running delete wins over the armed
    // state, and the armed state over the trash button.
    const bool armed = m_deleteConfirm->isArmed();
    m_deleteSpinner->setVisible(m_isDeleting);
    m_confirmDelete->setVisible(!m_isDeleting && armed);
    m_trash->setVisible(!m_isDeleting && !armed);
}

void ProjectDetailPanel::tapDelete() {
    // While a delete runs, the condition ends before tap(), so the confirmation is left untouched.
    // Otherwise the tap is passed on, and the delete starts when tap() returns true.
    if (m_isDeleting || !m_deleteConfirm->tap()) {
        return;
    }
    deleteNow();
}

void ProjectDetailPanel::deleteNow() {
    m_isDeleting = true;
    showDelete();
    const QString nanoid = m_project.nanoid;
    // The refresh may already have removed the row and this panel with it, so the callback
    // captures the app state and not `this`.
    AppState* state = &m_appState;
    runClientCall(
        m_appState, this, [nanoid](APIClient& api) { api.deleteProject(nanoid); },
        [state] {
            // Skipped when the delete fails, so the row is not collapsed then. After a success the
            // id of the deleted project must not stay behind as the expanded one.
            state->setExpandedItemID(std::nullopt);
            state->refreshStorageUsage();
        },
        [this](bool) {
            // armedChanged says nothing about m_isDeleting, so showDelete() is called here
            // explicitly. If the project is still there after a failure, the trash button returns.
            m_isDeleting = false;
            m_deleteConfirm->disarm();
            showDelete();
        });
}

} // namespace pellix
