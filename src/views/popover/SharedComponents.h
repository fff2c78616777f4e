#pragma once

#include <QFuture>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "records/CleanupWarning.h"
#include "theme/Palette.h"
#include "views/kit/HoverButton.h"

class QGraphicsOpacityEffect;
class QSequentialAnimationGroup;

namespace pellix {

class ElidedLabel;
class ItemStates;
class Spinner;

// The small views every list of the popover shares.

// The round push icon at the right end of a row whose item needs a push, or a spinner while the row's push
// runs. The pushing flag belongs to the creator (it outlives the row): the button writes it through
// `setPushingFlag` and shows it when the creator calls setPushing().
class PushButton : public HoverButton {
    Q_OBJECT

public:
    using Action = std::function<QFuture<void>()>;

    PushButton(bool isUpdate, std::function<void(bool)> setPushingFlag, Action action, const Catppuccin::Palette& theme,
               QWidget* parent = nullptr);

    bool isPushing() const { return m_pushing; }
    void setPushing(bool pushing);
    bool isUpdate() const { return m_isUpdate; }
    void setUpdate(bool isUpdate);
    QSize sizeHint() const override { return {12, 12}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Catppuccin::Palette m_theme;
    bool m_isUpdate;
    std::function<void(bool)> m_setPushingFlag;
    Action m_action;
    bool m_pushing = false;
    Spinner* m_spinner;
};

// The 8 px dot that tells whether an item is on the service, outdated there, or local only and near its
// local clean-up.
// The push button of a list row: its pushing flag is kept in `states` under `id` (the states may go before
// the row does), and a tap runs `openConfirmation`.
PushButton* rowPushButton(bool isUpdate, ItemStates& states, const QString& id, std::function<void()> openConfirmation,
                          const Catppuccin::Palette& theme, QWidget* parent);

class SyncDot : public QWidget {
    Q_OBJECT

public:
    struct Look {
        std::optional<QColor> fill; // none: hollow
        QColor ring;
        qreal ringWidth = 0;
        qreal opacity = 1.0;
        bool operator==(const Look&) const = default;
    };
    static Look look(bool synced, bool stale, std::optional<CleanupWarning> cleanupWarning, bool syncing,
                     const Catppuccin::Palette& theme);

    SyncDot(bool synced, bool stale, std::optional<CleanupWarning> cleanupWarning, bool syncing,
            const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    void setState(bool synced, bool stale, std::optional<CleanupWarning> cleanupWarning, bool syncing);
    const Look& currentLook() const { return m_look; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Catppuccin::Palette m_theme;
    Look m_look;
};

// The breathing spinner line a list shows instead of its rows while the view model loads.
class LoadingStatusView : public QWidget {
    Q_OBJECT

public:
    LoadingStatusView(const std::optional<QString>& status, const Catppuccin::Palette& theme,
                      QWidget* parent = nullptr);

    void setStatus(const std::optional<QString>& status);
    QString text() const;
    bool isPulsing() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ElidedLabel* m_label;
    QGraphicsOpacityEffect* m_opacity;
    QSequentialAnimationGroup* m_pulse;
};

// The centred message of a list without rows.
class EmptyStateView : public QWidget {
    Q_OBJECT

public:
    EmptyStateView(const QString& message, const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    QString message() const;

private:
    ElidedLabel* m_label;
};

// The last row of a paged list: "37 more sessions". It asks for the next page by itself each time it comes
// into the visible part of its scroll area; taps do nothing.
class LoadMoreRow : public QWidget {
    Q_OBJECT

public:
    LoadMoreRow(int remaining, const QString& label, std::function<void()> action, const Catppuccin::Palette& theme,
                QWidget* parent = nullptr);

    QString text() const;
    bool isOnScreen() const { return m_onScreen; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void checkOnScreen();

    std::function<void()> m_action;
    ElidedLabel* m_label;
    bool m_onScreen = false;
    QPointer<QWidget> m_viewport;
};

} // namespace pellix
