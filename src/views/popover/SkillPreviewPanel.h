#pragma once

#include <QList>
#include <QWidget>
#include <optional>

#include "records/SkillItem.h"
#include "theme/Palette.h"

class QVBoxLayout;

namespace pellix {

class AppState;
class ElidedLabel;
class ItemControlsView;

// What an expanded skill row shows under its line: for a skill on disk the head of its SKILL.md and its first
// files with their sizes; for one only the service holds, the service's file count, total size and
// description; and the item controls while the service holds it. SKILL.md is read anew, on a worker thread,
// each time the panel is made or handed a new item.
class SkillPreviewPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int shownFiles = 8;

    SkillPreviewPanel(const SkillItem& item, AppState& appState, const Catppuccin::Palette& theme,
                      QWidget* parent = nullptr);

    // "1023 B", "2 KB", "1.0 MB": units of 1024, whole kilobytes, megabytes to one decimal.
    static QString formatSize(qint64 bytes);

    void setItem(const SkillItem& item);

    bool isReading() const { return m_reading; }
    // The head of SKILL.md; hidden while it is read and when it cannot be.
    ElidedLabel* headLabel() const { return m_head; }
    // The file lines as shown ("path", "size"), then the "... and N more" line when there is one.
    const QList<std::pair<ElidedLabel*, ElidedLabel*>>& fileLines() const { return m_fileLines; }
    ElidedLabel* moreLine() const { return m_more; }
    // The count line and description of a skill only the service holds.
    ElidedLabel* summaryLine() const { return m_summary; }
    ElidedLabel* descriptionLabel() const { return m_description; }
    ItemControlsView* controls() const { return m_controls; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showContent();
    void showControls();
    void readHead();
    ElidedLabel* addLabel(QVBoxLayout* column, const QString& text, int pixelSize, const QColor& color);

    AppState& m_appState;
    Catppuccin::Palette m_theme;
    SkillItem m_item;
    QVBoxLayout* m_column;
    QWidget* m_content = nullptr;
    ElidedLabel* m_head = nullptr;
    QList<std::pair<ElidedLabel*, ElidedLabel*>> m_fileLines;
    ElidedLabel* m_more = nullptr;
    ElidedLabel* m_summary = nullptr;
    ElidedLabel* m_description = nullptr;
    ItemControlsView* m_controls = nullptr;
    bool m_reading = false;
    // Tells a read that a newer one has started.
    int m_readGeneration = 0;
};

} // namespace pellix
