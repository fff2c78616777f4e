#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace pellix {

class AppState;

// What the controls of an item the service holds are doing, kept by the item's nanoid outside the controls.
// A refresh of the service's lists builds the controls anew, and an open title editor with its text, the busy
// flags of changes under way, an armed delete and the control that had the keyboard must outlive that.
// Collapsing the item's row closes the editor, disarms the delete and forgets the keyboard's place
// (forgetOpenState); a busy flag stays until its request has ended, wherever its controls went. Main thread only.
class ItemControlStates : public QObject {
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;

    // A control of the item's controls that the keyboard is kept for.
    struct KeyboardSpot {
        enum class Control { titleEditor, privacyChips, expiryChips };
        Control control = Control::titleEditor;
        // In a group of chips, the option whose chip takes the keyboard; empty for the chip shown as chosen (the
        // first when none is), where Tab enters the group.
        QString option;

        bool operator==(const KeyboardSpot&) const = default;
    };

    struct State {
        bool isEditing = false;
        QString editText;
        // Where the keyboard was when the controls were built anew, or when the change it started disabled the
        // chips that had it. The controls that show the item give it back once that control takes it again.
        std::optional<KeyboardSpot> keyboard;
        bool isSaving = false;
        bool isUpdatingPrivacy = false;
        bool isUpdatingExpiry = false;
        bool isDeleting = false;
        // When an armed delete disarms by itself; none while it is not armed.
        std::optional<Clock::time_point> deleteArmedUntil;

        bool operator==(const State&) const = default;
    };

    using QObject::QObject;

    // The one set of `appState`, made on first use.
    static ItemControlStates& of(AppState& appState);

    State state(const QString& nanoid) const;
    // Applies `edit` to the state of `nanoid` and announces it when that changed it.
    void change(const QString& nanoid, const std::function<void(State&)>& edit);
    // What a collapse drops: the open editor, an armed delete and the keyboard's place.
    void forgetOpenState(const QString& nanoid);

signals:
    void changed(const QString& nanoid);

private:
    QHash<QString, State> m_states;
};

} // namespace pellix
