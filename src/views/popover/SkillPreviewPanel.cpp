/*
 * Builds the preview from two widgets in one column: the content on top, deleted and rebuilt for
 * each item, and the service controls below, rebuilt only when the values they were made from
 * differ. For a local skill the content starts a task that reads the head of SKILL.md and fills a
 * hidden label when it is done. Each read carries a generation number, so a slow read of an
 * earlier item cannot write into the label of a newer one.
 */
#include "views/popover/SkillPreviewPanel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cstdio>

#include "viewmodel/AppState.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/MonoFont.h"
#include "views/popover/ItemControlsView.h"
#include "views/popover/SkillPreviewReader.h"

namespace pellix {

namespace {

// Compares just the four values that showControls hands to ItemControlsView, so a new file count
// or description leaves the controls alone. Two absent skills count as equal, an absent and a
// present one do not.
bool sameServiceValues(const std::optional<RemoteSkill>& a, const std::optional<RemoteSkill>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a ||
           (a->nanoid == b->nanoid && a->title == b->title && a->privacy == b->privacy && a->expiresAt == b->expiresAt);
}

QString printed(const char* format, double value) {
    // The C library's rounding: to nearest, a tie to the even neighbour.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return QString::fromLatin1(buffer);
}

} // namespace

SkillPreviewPanel::SkillPreviewPanel(const SkillItem& item, AppState& appState, const Catppuccin::Palette& theme,
                                     QWidget* parent)
    : QWidget(parent), m_appState(appState), m_theme(theme), m_item(item), m_column(new QVBoxLayout(this)) {
    m_column->setContentsMargins(12, 0, 12, 6);
    m_column->setSpacing(4);
    showContent();
    showControls();
}

// Ties go to the even number: 2560 bytes are 2.5 units and give "2 KB", 3584 bytes are 3.5 and
// give "4 KB". The limits are tested on the bytes before rounding, so 1048575 bytes still give
// "1024 KB", and one byte more gives "1.0 MB".
QString SkillPreviewPanel::formatSize(qint64 bytes) {
    if (bytes <= 1023) {
        return QString::number(bytes) + QStringLiteral(" B");
    }
    if (bytes <= 1048575) {
        return printed("%.0f KB", double(bytes) / 1024.0);
    }
    return printed("%.1f MB", double(bytes) / 1048576.0);
}

void SkillPreviewPanel::setItem(const SkillItem& item) {
    // Must be compared before m_item is overwritten. When the values match, the same controls
    // widget stays in place with whatever state it holds.
    const bool controlsChanged = !sameServiceValues(m_item.remote, item.remote);
    m_item = item;
    showContent();
    if (controlsChanged) {
        showControls();
    }
}

ElidedLabel* SkillPreviewPanel::addLabel(QVBoxLayout* column, const QString& text, int pixelSize, const QColor& color) {
    auto* label = new ElidedLabel(color, monoFont(pixelSize), m_content);
    label->setText(text);
    column->addWidget(label);
    return label;
}

void SkillPreviewPanel::showContent() {
    // This also deletes the labels inside the old content, so the pointers to them are cleared
    // before anything can use them. On the first call m_content is null and the delete does
    // nothing.
    delete m_content;
    m_content = new QWidget(this);
    m_head = m_more = m_summary = m_description = nullptr;
    m_fileLines.clear();
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // Index 0 puts the new content above the controls, which may already be in the column.
    m_column->insertWidget(0, m_content);

    if (m_item.local) {
        const LocalSkill& local = *m_item.local;
        addLabel(column, QStringLiteral("SKILL.md"), 9, m_theme.textDim);
        m_head = addLabel(column, QString(), 10, m_theme.textMuted);
        m_head->setMaxLines(skillpreview::headLines);
        m_head->hide();
        readHead();
        if (!local.files.empty()) {
            column->addSpacing(4);
            addLabel(column, QStringLiteral("Files:"), 9, m_theme.textDim);
            // With 11 files the first 8 get a line and the last line says "... and 3 more"; with
            // exactly 8 there is no such line.
            const size_t shown = std::min<size_t>(local.files.size(), shownFiles);
            for (size_t i = 0; i < shown; ++i) {
                auto* line = new QHBoxLayout;
                line->setContentsMargins(0, 0, 0, 0);
                auto* path = new ElidedLabel(m_theme.textMuted, monoFont(10), m_content);
                path->setText(local.files[i].path);
                auto* size = new ElidedLabel(m_theme.textDim, monoFont(10), m_content);
                size->setText(formatSize(local.files[i].size));
                // The stretch gives the spare width to the path, which leaves the size at the end
                // of the line.
                line->addWidget(path, 1);
                line->addWidget(size);
                column->addLayout(line);
                m_fileLines.append(std::make_pair(path, size));
            }
            if (local.files.size() > shownFiles) {
                m_more =
                    addLabel(column, QStringLiteral("... and %1 more").arg(qint64(local.files.size()) - shownFiles), 10,
                             m_theme.textDim);
            }
        }
    } else if (m_item.remote) {
        const RemoteSkill& remote = *m_item.remote;
        m_summary = addLabel(
            column, QString::number(remote.fileCount) + QStringLiteral(" files, ") + formatSize(remote.totalSize), 10,
            m_theme.textDim);
        if (remote.description && !remote.description->isEmpty()) {
            m_description = addLabel(column, *remote.description, 10, m_theme.textMuted);
            m_description->setMaxLines(3);
        }
    }
}

void SkillPreviewPanel::readHead() {
    m_reading = true;
    const int generation = ++m_readGeneration;
    // The task gets its own copy of the skill, so a setItem during the read does not change what
    // is being read.
    m_appState.tasks().start(
        this, [local = *m_item.local] { return skillpreview::readSkillHead(local); },
        [this, generation](std::optional<QString> head) {
            // If setItem starts read 2 while read 1 is running, the result of read 1 finds the
            // counter at 2 and is dropped. m_reading stays true for the read still under way.
            if (generation != m_readGeneration) {
                return;
            }
            // An item that has since lost its local copy starts no read, so the earlier result
            // still gets here and ends the reading. m_head is null in that case, hence the test
            // below.
            m_reading = false;
            // Unreadable: the label stays alone, with no message.
            if (m_head && head) {
                m_head->setText(*head);
                m_head->show();
            }
        });
}

void SkillPreviewPanel::showControls() {
    // The old controls go even when the new item has no service copy, and the pointer is cleared
    // because controls() hands it out.
    delete m_controls;
    m_controls = nullptr;
    if (!m_item.remote) {
        return;
    }
    const RemoteSkill& remote = *m_item.remote;
    m_controls = new ItemControlsView(remote.nanoid, remote.title, remote.privacy, remote.expiresAt,
                                      SyncItemType::skill, m_appState, m_theme, this);
    m_column->addWidget(m_controls);
}

void SkillPreviewPanel::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), m_theme.bgSurface);
}

} // namespace pellix
