#pragma once

#include <QFrame>
#include <QPointer>
#include <optional>

namespace pellix {

class KeyboardFocus;
class PushConfirmationView;

// The small window in which a row shows its push dialog, attached below `anchor` (the push button), or above
// it where the screen ends, and kept on the anchor's screen. A border and a shadow set it apart from the rows
// it covers, and it takes the height of what the dialog holds now. A click outside closes it, as does the row;
// either way it is deleted, and closed() tells the row. It opens with the keyboard in the literal field.
class PushConfirmationPopup : public QFrame {
    Q_OBJECT

public:
    // Takes `view` and shows itself.
    PushConfirmationPopup(PushConfirmationView* view, QWidget* anchor);

    PushConfirmationView* view() const { return m_view; }
    KeyboardFocus& keyboardFocus() const { return *m_keyboardFocus; }

    // The edge the shadow takes on the right and at the bottom.
    static constexpr int shadowWidth = 3;

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    PushConfirmationView* m_view;
    KeyboardFocus* m_keyboardFocus;
    // Opened above the anchor: it grows and shrinks upwards, its bottom edge staying here.
    std::optional<int> m_bottom;
};

} // namespace pellix
