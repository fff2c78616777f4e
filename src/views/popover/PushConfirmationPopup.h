#pragma once

#include <QFrame>
#include <QPointer>

namespace pellix {

class PushConfirmationView;

// The small window in which a row shows its push dialog, attached below `anchor` (the push button) and kept
// on the anchor's screen. A click outside closes it, as does the row; either way it is deleted, and
// closed() tells the row.
class PushConfirmationPopup : public QFrame {
    Q_OBJECT

public:
    // Takes `view` and shows itself.
    PushConfirmationPopup(PushConfirmationView* view, QWidget* anchor);

    PushConfirmationView* view() const { return m_view; }

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    PushConfirmationView* m_view;
};

} // namespace pellix
