/*
 * Shows and runs the controls for one service item: title, privacy, expiry and delete. What must
 * survive a rebuild lives in ItemControlStates: a tap writes a busy flag there and starts the
 * service call, and the call's end clears it. Each change of this item's state comes back through
 * the changed signal to showBusy() and giveKeyboardBack(), which bring the widgets in line.
 * Callbacks of service calls hold the shared state and the nanoid, not the view, because the view
 * may be gone by then.
 */
#include "views/popover/ItemControlsView.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>

#include "records/RemoteTimestamp.h"
#include "viewmodel/AppState.h"
#include "views/kit/ActionButton.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/FieldLineEdit.h"
#include "views/kit/KeyboardFocus.h"
#include "views/kit/MonoFont.h"
#include "views/kit/Spinner.h"
#include "views/kit/TwoStepConfirm.h"
#include "views/popover/EditableTitleRow.h"
#include "views/popover/FailureText.h"
#include "views/popover/OptionChip.h"
#include "views/popover/PushConfirmationView.h"
#include "views/popover/ServiceAction.h"
#include "views/popover/SymbolButton.h"

namespace pellix {

namespace {

// Must equal the text of an entry of the expiry options: it picks the chip to select and the tap
// that sends an empty text.
const QString neverOption = QStringLiteral("never");

// The hairline above the controls: `border`, half a pixel high.
class Rule : public QWidget {
public:
    Rule(const QColor& color, QWidget* parent) : QWidget(parent), m_color(color) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRectF(0, 0, width(), 0.5), m_color);
    }

private:
    QColor m_color;
};

// Runs inside the task deleteNow() starts, so a throw from the client is caught there.
void deleteOnService(APIClient& api, SyncItemType type, const QString& nanoid) {
    switch (type) {
    case SyncItemType::session:
        api.deleteSession(nanoid);
        break;
    case SyncItemType::plan:
        api.deletePlan(nanoid);
        break;
    case SyncItemType::skill:
        api.deleteSkill(nanoid);
        break;
    }
}

using State = ItemControlStates::State;
using KeyboardSpot = ItemControlStates::KeyboardSpot;

// Returns a reference so that the start and the end of a change write the same flag. Any group but
// privacyChips falls to the expiry flag, so titleEditor must not be passed.
bool& busyFlag(State& state, KeyboardSpot::Control group) {
    return group == KeyboardSpot::Control::privacyChips ? state.isUpdatingPrivacy : state.isUpdatingExpiry;
}

void startChange(ItemControlStates& states, const QString& nanoid, KeyboardSpot::Control group,
                 const std::optional<KeyboardSpot>& keyboard) {
    states.change(nanoid, [group, &keyboard](State& state) {
        busyFlag(state, group) = true;
        // The chips are disabled while the change runs, and a disabled chip loses the keyboard: the controls
        // that show the item when the change has ended give it back.
        if (keyboard && keyboard->control == group) {
            state.keyboard = keyboard;
        }
    });
}

void endChange(ItemControlStates& states, const QString& nanoid, KeyboardSpot::Control group, bool failed) {
    // Flag and option change in one edit, so the single signal finds both right: the chips are
    // enabled first and the keyboard then goes to the right one.
    states.change(nanoid, [group, failed](State& state) {
        busyFlag(state, group) = false;
        // A refused change leaves the item as it was, and the keyboard on the chip of what it still has.
        if (failed && state.keyboard && state.keyboard->control == group) {
            state.keyboard->option.clear();
        }
    });
}

} // namespace

ItemControlsView::ItemControlsView(const QString& nanoid, const QString& currentTitle, const QString& currentPrivacy,
                                   const std::optional<QString>& currentExpiresAt, SyncItemType itemType,
                                   AppState& appState, const Catppuccin::Palette& theme, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_theme(theme), m_nanoid(nanoid), m_currentPrivacy(currentPrivacy),
      m_currentExpiresAt(currentExpiresAt), m_itemType(itemType), m_states(ItemControlStates::of(appState)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(new Rule(theme.border, this));
    column->addSpacing(2);
    m_titleRow = new EditableTitleRow(currentTitle, nanoid, itemType, appState, theme, this);
    column->addWidget(m_titleRow);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(0);
    m_privacyPicker =
        makePicker(PushConfirmationView::privacyOptions(), theme.blue, m_privacyChips, &ItemControlsView::tapPrivacy);
    controls->addWidget(m_privacyPicker);
    controls->addSpacing(4);
    controls->addStretch(1);
    m_expiryPicker =
        makePicker(PushConfirmationView::expiryOptions(), theme.yellow, m_expiryChips, &ItemControlsView::tapExpiry);
    controls->addWidget(m_expiryPicker);
    controls->addSpacing(4);
    controls->addStretch(1);

    m_deleteConfirm = new TwoStepConfirm(this);
    m_trash = new SymbolButton(Symbol::trash, 10, theme.textMuted, std::nullopt, this);
    m_confirmDelete = new ActionButton(QStringLiteral("Delete?"), theme.red, {}, this);
    m_deleteSpinner = new Spinner(theme, 16, 0.4, this);
    connect(m_trash, &QAbstractButton::clicked, this, &ItemControlsView::tapDelete);
    connect(m_confirmDelete, &QAbstractButton::clicked, this, &ItemControlsView::tapDelete);
    connect(m_deleteConfirm, &TwoStepConfirm::armedChanged, this, &ItemControlsView::armedChanged);
    controls->addWidget(m_trash);
    controls->addWidget(m_confirmDelete);
    controls->addWidget(m_deleteSpinner);
    column->addLayout(controls);

    for (OptionChip* chip : m_privacyChips) {
        chip->setSelected(chip->text() == m_currentPrivacy);
    }
    // A missing expiry and an empty one both count as none.
    const bool expires = m_currentExpiresAt && !m_currentExpiresAt->isEmpty();
    for (OptionChip* chip : m_expiryChips) {
        // Only "never" can show as chosen: an expiry that is set is a date, not the choice that set it.
        chip->setSelected(chip->text() == neverOption && !expires);
    }
    if (expires) {
        m_expiryLine = new ElidedLabel(theme.textDim, monoFont(9), this);
        m_expiryLine->setText(QStringLiteral("expires ") + relativeExpiry(*m_currentExpiresAt));
        column->addWidget(m_expiryLine);
    }
    // The signal tells of any item's change, hence the check. showBusy() must come first: it
    // enables the chips, and giveKeyboardBack() passes over a disabled control.
    connect(&m_states, &ItemControlStates::changed, this, [this](const QString& changed) {
        if (changed == m_nanoid) {
            showBusy();
            giveKeyboardBack();
        }
    });
    // The state may be older than these controls, so a running change, an arming or a kept
    // keyboard is taken up at once.
    showBusy();
    giveKeyboardBack();
}

ItemControlsView::~ItemControlsView() {
    // Going away is no disarming: controls built anew for the same item take the arming over.
    m_deleteConfirm->disconnect(this);
    // No longer one to show the item's state, nor to take back the keyboard it leaves: controls built anew for
    // the item take it where it is now.
    m_states.disconnect(this);
    // The focus is read here because the child widgets still exist; QWidget's destructor deletes
    // them later. After a collapse nothing is saved, or the dropped spot would come back.
    if (const std::optional<KeyboardSpot> keyboard = keyboardSpot(); keyboard && !m_forgotten) {
        m_states.change(m_nanoid, [&keyboard](State& state) { state.keyboard = keyboard; });
    }
}

// Fills `chips` in the order of `options` and routes each chip's tap to the given method. The
// options must not be empty, since controlAt() falls back on the first chip.
QWidget* ItemControlsView::makePicker(const QStringList& options, const QColor& color, QList<OptionChip*>& chips,
                                      void (ItemControlsView::*tap)(const QString&)) {
    auto* picker = new QWidget(this);
    auto* row = new QHBoxLayout(picker);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* group = new QButtonGroup(picker);
    for (const QString& option : options) {
        auto* chip = new OptionChip(
            option, color, [this, tap, option] { (this->*tap)(option); }, m_theme, picker);
        row->addWidget(chip);
        group->addButton(chip);
        chips.append(chip);
    }
    // showBusy() casts this effect back without a check, so the picker must keep an opacity
    // effect.
    auto* dim = new QGraphicsOpacityEffect(picker);
    dim->setOpacity(1.0);
    picker->setGraphicsEffect(dim);
    return picker;
}

// Asked of the shared state, so that controls built during a change refuse a second tap too.
bool ItemControlsView::isUpdatingPrivacy() const {
    return m_states.state(m_nanoid).isUpdatingPrivacy;
}

bool ItemControlsView::isUpdatingExpiry() const {
    return m_states.state(m_nanoid).isUpdatingExpiry;
}

bool ItemControlsView::isDeleting() const {
    return m_states.state(m_nanoid).isDeleting;
}

bool ItemControlsView::isConfirmingDelete() const {
    return m_deleteConfirm->isArmed();
}

// Besides the dropping of the stored state, the flag keeps these controls from giving the keyboard
// back, and from storing its place again when they are destroyed.
void ItemControlsView::forgetOpenState() {
    m_forgotten = true;
    m_states.forgetOpenState(m_nanoid);
}

void ItemControlsView::tapPrivacy(const QString& option) {
    if (isUpdatingPrivacy() || option == m_currentPrivacy) {
        return;
    }
    ItemControlStates* states = &m_states;
    const QString nanoid = m_nanoid;
    // The keyboard's place is read before startChange() runs, as the signal it sends disables the
    // chips and they lose the focus.
    startChange(*states, nanoid, KeyboardSpot::Control::privacyChips, keyboardSpot());
    // The flag is the item's, not these controls': controls rebuilt meanwhile still show the change under way.
    followServiceAction(
        m_appState.sync().updatePrivacy(nanoid, option, m_itemType), m_appState, states,
        [states, nanoid](bool failed) { endChange(*states, nanoid, KeyboardSpot::Control::privacyChips, failed); });
}

void ItemControlsView::tapExpiry(const QString& option) {
    if (isUpdatingExpiry()) {
        return;
    }
    ItemControlStates* states = &m_states;
    const QString nanoid = m_nanoid;
    startChange(*states, nanoid, KeyboardSpot::Control::expiryChips, keyboardSpot());
    // Every tap is sent, "never" as the empty text, also when it matches what the item has.
    followServiceAction(m_appState.sync().updateExpiry(nanoid, option == neverOption ? QString() : option, m_itemType),
                        m_appState, states, [states, nanoid](bool failed) {
                            endChange(*states, nanoid, KeyboardSpot::Control::expiryChips, failed);
                        });
}

void ItemControlsView::tapDelete() {
    // A tap during a running delete never reaches the confirm. Otherwise its tap() decides, and
    // only a true answer goes on to the delete.
    if (isDeleting() || !m_deleteConfirm->tap()) {
        return;
    }
    deleteNow();
}

// A deadline that is already set is kept, so re-arming rebuilt controls does not prolong it. With
// a window of 3 s, say, controls rebuilt after 2 s arm for 1 s, and the stored time stays as it
// was.
void ItemControlsView::armedChanged(bool armed) {
    const std::chrono::milliseconds window = m_deleteConfirm->window();
    m_states.change(m_nanoid, [armed, window](ItemControlStates::State& state) {
        if (!armed) {
            state.deleteArmedUntil.reset();
        } else if (!state.deleteArmedUntil) {
            state.deleteArmedUntil = ItemControlStates::Clock::now() + window;
        }
    });
}

void ItemControlsView::deleteNow() {
    AppState* state = &m_appState;
    QPointer<ItemControlStates> states(&m_states);
    const QString nanoid = m_nanoid;
    const SyncItemType type = m_itemType;
    states->change(nanoid, [](ItemControlStates::State& item) { item.isDeleting = true; });
    // Clears the flag and the arming together, so that after a failure the trash symbol shows
    // again, not the confirm button.
    const auto ended = [states, nanoid] {
        if (states) {
            states->change(nanoid, [](ItemControlStates::State& item) {
                item.isDeleting = false;
                item.deleteArmedUntil.reset();
            });
        }
    };
    // The client blocks on the network, so the call runs on one of AppState's tasks.
    state->runWithClient(
        state,
        [type, nanoid](APIClient& api) -> std::exception_ptr {
            // The exception is handed on as a pointer, null for success, for the second callback
            // to turn into the error text.
            try {
                deleteOnService(api, type, nanoid);
            } catch (...) {
                return std::current_exception();
            }
            return nullptr;
        },
        [state, ended](std::exception_ptr failure) {
            if (failure) {
                state->setError(failureText(failure));
                ended();
                return;
            }
            state->refreshStorageUsage();
            // The flag stays set while the lists are refreshed, so the spinner lasts until the row
            // is collapsed.
            state->sync().refreshRemote().then(state, [state, ended] {
                state->setExpandedItemID(std::nullopt);
                ended();
            });
        });
}

void ItemControlsView::showBusy() {
    const ItemControlStates::State state = m_states.state(m_nanoid);
    // The arming follows the item's: a predecessor's arming carries on for what is left of its window.
    if (!state.deleteArmedUntil) {
        m_deleteConfirm->disarm();
    } else if (!m_deleteConfirm->isArmed()) {
        // Rounding up keeps a rest of 0.4 ms as 1 ms, so only a deadline that has been reached
        // counts as over.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*state.deleteArmedUntil - ItemControlStates::Clock::now());
        if (left.count() > 0) {
            m_deleteConfirm->armFor(left);
        } else {
            m_deleteConfirm->disarm();
            // The confirm was not armed, so its signal is not relied on: the stale deadline is
            // cleared directly. This runs showBusy() once more from within, which then finds no
            // deadline.
            armedChanged(false);
        }
    }
    for (QWidget* picker : {m_privacyPicker, m_expiryPicker}) {
        const bool busy = picker == m_privacyPicker ? state.isUpdatingPrivacy : state.isUpdatingExpiry;
        picker->setEnabled(!busy);
        static_cast<QGraphicsOpacityEffect*>(picker->graphicsEffect())->setOpacity(busy ? 0.5 : 1.0);
    }
    // Exactly one of the three is set visible, with a running delete taking precedence over an
    // arming.
    m_deleteSpinner->setVisible(state.isDeleting);
    m_confirmDelete->setVisible(!state.isDeleting && m_deleteConfirm->isArmed());
    m_trash->setVisible(!state.isDeleting && !m_deleteConfirm->isArmed());
}

const QList<OptionChip*>& ItemControlsView::chipsOf(KeyboardSpot::Control group) const {
    return group == KeyboardSpot::Control::privacyChips ? m_privacyChips : m_expiryChips;
}

// Finds which control holds the keyboard, none if it is elsewhere. A chip is named by its text,
// not its pointer, so the place still means something to controls built later.
std::optional<KeyboardSpot> ItemControlsView::keyboardSpot() const {
    if (m_titleRow->isEditing() && KeyboardFocus::hasKeyboard(m_titleRow->field())) {
        return KeyboardSpot{KeyboardSpot::Control::titleEditor, {}};
    }
    for (const KeyboardSpot::Control group :
         {KeyboardSpot::Control::privacyChips, KeyboardSpot::Control::expiryChips}) {
        for (const OptionChip* chip : chipsOf(group)) {
            if (KeyboardFocus::hasKeyboard(chip)) {
                return KeyboardSpot{group, chip->text()};
            }
        }
    }
    return std::nullopt;
}

// Null for a title editor that is not open. For chips, an empty option looks for the selected one;
// when nothing matches, as with an expiry date set, where no chip is selected, the first chip is
// taken.
QWidget* ItemControlsView::controlAt(const KeyboardSpot& spot) const {
    if (spot.control == KeyboardSpot::Control::titleEditor) {
        return m_titleRow->isEditing() ? m_titleRow->field() : nullptr;
    }
    const QList<OptionChip*>& chips = chipsOf(spot.control);
    const auto found = std::find_if(chips.begin(), chips.end(), [&spot](const OptionChip* chip) {
        return spot.option.isEmpty() ? chip->isSelected() : chip->text() == spot.option;
    });
    return found != chips.end() ? *found : chips.first();
}

void ItemControlsView::giveKeyboardBack() {
    const std::optional<KeyboardSpot> spot = m_states.state(m_nanoid).keyboard;
    if (!spot || m_forgotten) {
        return;
    }
    QWidget* control = controlAt(*spot);
    // Chips whose change runs take it once the change has ended.
    if (!control || !control->isEnabled()) {
        return;
    }
    // The window is asked, not these controls: built anew, they do not show yet, and a popup counts as active
    // only where it shows. Such controls take the keyboard once they show, since a popup gives no focus to what
    // it hides.
    const bool windowActive = window()->isActiveWindow();
    if (windowActive && !control->isVisible()) {
        return;
    }
    // The spot is cleared before the focus moves: the change calls this method again through the
    // signal, and that inner call finds no spot and returns.
    m_states.change(m_nanoid, [](State& state) { state.keyboard.reset(); });
    // A keyboard the user took elsewhere meanwhile, or out of the window, stays where it went.
    const QWidget* focus = QApplication::focusWidget();
    if (windowActive && (!focus || focus == window())) {
        KeyboardFocus::giveKeyboard(control);
    }
}

void ItemControlsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Takes up a spot that was left stored while the controls were not visible yet.
    giveKeyboardBack();
}

// Text that cannot be parsed is returned as it came. The remaining time is cut, not rounded, to
// whole units: 3599 s gives "in 59m", 3600 s "in 1h", 86399 s "in 23h" and 90000 s "in 1d".
QString ItemControlsView::relativeExpiry(const QString& expiresAt, TimePoint now) {
    const std::optional<TimePoint> expiry = parseInternetTimestamp(expiresAt);
    if (!expiry) {
        return expiresAt;
    }
    const double seconds = expiry->secondsSinceEpoch() - now.secondsSinceEpoch();
    const auto whole = [](double value) { return QString::number(static_cast<qint64>(std::trunc(value))); };
    if (seconds <= 0) {
        return QStringLiteral("expired");
    }
    if (seconds < 3600) {
        return QStringLiteral("in ") + whole(seconds / 60) + QLatin1Char('m');
    }
    if (seconds < 86400) {
        return QStringLiteral("in ") + whole(seconds / 3600) + QLatin1Char('h');
    }
    return QStringLiteral("in ") + whole(seconds / 86400) + QLatin1Char('d');
}

} // namespace pellix
