/*
 * Shows either a note or the excerpts of a session, with item controls below them when there is a
 * remote record. The two parts are refreshed separately: setPreview() touches only the upper one
 * through showPreview(), while setItem() also calls showControls() if the record differs.
 * `m_preview` and `m_item` are stored before either function runs, as both read only these
 * members.
 */
#include "views/popover/SessionPreviewPanel.h"

#include <QVBoxLayout>

#include "viewmodel/AppState.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/MonoFont.h"
#include "views/popover/ItemControlsView.h"

namespace pellix {

namespace {

ElidedLabel* label(const QColor& color, int pixelSize, QWidget* parent) {
    return new ElidedLabel(color, monoFont(pixelSize), parent);
}

// A caption over its text, 2 px apart.
QWidget* block(ElidedLabel* caption, ElidedLabel* text, QWidget* parent) {
    auto* widget = new QWidget(parent);
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // The constructor makes these labels without a parent; here the block becomes their owner.
    caption->setParent(widget);
    text->setParent(widget);
    column->addWidget(caption);
    column->addWidget(text);
    return widget;
}

// Compares just the fields the controls are built from, so a field newly passed to
// ItemControlsView has to be added here. Two absent records are equal; an absent and a present one
// differ.
bool sameRecord(const std::optional<RemoteSession>& a, const std::optional<RemoteSession>& b) {
    if (!a || !b) {
        return a.has_value() == b.has_value();
    }
    return a->nanoid == b->nanoid && a->title == b->title && a->privacy == b->privacy && a->expiresAt == b->expiresAt;
}

} // namespace

QString SessionPreviewPanel::providerLabel(const QString& provider) {
    if (provider == kClaudeProvider) {
        return QStringLiteral("Claude:");
    }
    // Lowering everything first makes the result independent of the input's case: "openAI codex"
    // becomes "openai codex" and then "Openai Codex:". Only white space starts a new word, so
    // "my-tool" gives "My-tool:".
    QString label = provider.toLower();
    bool wordStart = true;
    for (QChar& c : label) {
        if (c.isSpace()) {
            wordStart = true;
        } else if (wordStart) {
            c = c.toUpper();
            wordStart = false;
        }
    }
    return label + QLatin1Char(':');
}

SessionPreviewPanel::SessionPreviewPanel(const std::optional<SessionPreview>& preview, const SessionItem& item,
                                         AppState& appState, const Catppuccin::Palette& theme, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_theme(theme), m_preview(preview), m_item(item),
      m_note(label(theme.textMuted, 10, this)), m_prompt(label(theme.blue, 10, nullptr)),
      m_answerCaption(label(theme.textMuted, 9, nullptr)), m_answer(label(theme.text, 10, nullptr)),
      m_column(new QVBoxLayout(this)) {
    m_column->setContentsMargins(12, 0, 12, 6);
    m_column->setSpacing(6);
    m_prompt->setMaxLines(3);
    m_answer->setMaxLines(4);
    auto* youCaption = label(theme.textMuted, 9, nullptr);
    youCaption->setText(QStringLiteral("You:"));
    m_promptBlock = block(youCaption, m_prompt, this);
    m_answerBlock = block(m_answerCaption, m_answer, this);
    m_column->addWidget(m_note);
    m_column->addWidget(m_promptBlock);
    m_column->addWidget(m_answerBlock);
    // Needs both blocks in place, since it sets their visibility.
    showPreview();
    showControls();
}

void SessionPreviewPanel::setPreview(const std::optional<SessionPreview>& preview) {
    m_preview = preview;
    showPreview();
}

void SessionPreviewPanel::setItem(const SessionItem& item) {
    // Must be compared before `m_item` is overwritten, or the old record would be lost. Leaving
    // unchanged controls alone keeps the existing widget and whatever state it holds.
    const bool recordChanged = !sameRecord(item.remote, m_item.remote);
    m_item = item;
    showPreview();
    if (recordChanged) {
        showControls();
    }
}

QString SessionPreviewPanel::note() const {
    // Asks about visibility relative to the panel, so the answer is right even while the panel
    // itself is not on screen.
    return m_note->isVisibleTo(this) ? m_note->text() : QString();
}

void SessionPreviewPanel::showPreview() {
    QString note;
    // Checked first, so a session that exists only remotely gets this note even if a preview is
    // loaded.
    if (!m_item.local && m_item.remote) {
        note = QStringLiteral("Local file removed — view on corvane.pellix");
    } else if (!m_preview) {
        note = QStringLiteral("Loading...");
    } else if (!m_preview->userPrompt && !m_preview->assistantResponse) {
        note = QStringLiteral("No preview available");
    }
    m_note->setText(note);
    m_note->setVisible(!note.isEmpty());
    // An empty note implies that `m_preview` is set and holds at least one excerpt, which is what
    // allows the dereferences below. A new case above must keep this true.
    const bool excerpts = note.isEmpty();
    m_promptBlock->setVisible(excerpts && m_preview->userPrompt.has_value());
    m_answerBlock->setVisible(excerpts && m_preview->assistantResponse.has_value());
    if (excerpts) {
        m_prompt->setText(m_preview->userPrompt.value_or(QString()));
        m_answerCaption->setText(providerLabel(m_item.provider()));
        m_answer->setText(m_preview->assistantResponse.value_or(QString()));
    }
}

void SessionPreviewPanel::showControls() {
    // Deleting the widget also takes it out of the layout; on the first call the pointer is null
    // and nothing happens. Without a remote record it stays null, and controls() returns that.
    delete m_controls;
    m_controls = nullptr;
    if (!m_item.remote) {
        return;
    }
    const RemoteSession& remote = *m_item.remote;
    m_controls = new ItemControlsView(remote.nanoid, remote.title, remote.privacy, remote.expiresAt,
                                      SyncItemType::session, m_appState, m_theme, this);
    m_column->addWidget(m_controls);
}

} // namespace pellix
