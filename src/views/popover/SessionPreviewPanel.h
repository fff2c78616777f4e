#pragma once

#include <QWidget>
#include <optional>

#include "records/SessionItem.h"
#include "theme/Palette.h"
#include "views/popover/SessionPreviewReader.h"

class QVBoxLayout;

namespace pellix {

class AppState;
class ElidedLabel;
class ItemControlsView;

// The expanded part of a session row: the first prompt and answer of the session (or why there are none)
// and, for a session the service holds, its item controls.
class SessionPreviewPanel : public QWidget {
    Q_OBJECT

public:
    SessionPreviewPanel(const std::optional<SessionPreview>& preview, const SessionItem& item, AppState& appState,
                        const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    // "Claude:" for Claude Code, else the provider with each word capitalised and a colon.
    static QString providerLabel(const QString& provider);

    void setPreview(const std::optional<SessionPreview>& preview);
    // Shows the item's new values; the controls are made again only when the service record changed.
    void setItem(const SessionItem& item);

    // The note shown instead of the excerpts ("Loading...", "No preview available", ...); empty when none.
    QString note() const;
    ElidedLabel* promptLabel() const { return m_prompt; }
    ElidedLabel* answerCaption() const { return m_answerCaption; }
    ElidedLabel* answerLabel() const { return m_answer; }
    ItemControlsView* controls() const { return m_controls; }

private:
    void showPreview();
    void showControls();

    AppState& m_appState;
    Catppuccin::Palette m_theme;
    std::optional<SessionPreview> m_preview;
    SessionItem m_item;

    ElidedLabel* m_note;
    QWidget* m_promptBlock;
    ElidedLabel* m_prompt;
    QWidget* m_answerBlock;
    ElidedLabel* m_answerCaption;
    ElidedLabel* m_answer;
    ItemControlsView* m_controls = nullptr;
    QVBoxLayout* m_column;
};

} // namespace pellix
