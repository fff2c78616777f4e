#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>
#include <vector>

#include "records/StorageUsage.h"
#include "theme/Palette.h"

class QHBoxLayout;

namespace pellix {

class ElidedLabel;

// The account's quota under the header's top row: a 4 px bar split by category (or one fill in a
// traffic-light colour when the service sends no categories), the used and total amounts, and a legend.
class StorageUsageBar : public QWidget {
    Q_OBJECT

public:
    // One filled rectangle of the bar, from its leading edge.
    struct Fill {
        QColor color;
        qreal x = 0;
        qreal width = 0;
    };

    StorageUsageBar(const StorageUsage& usage, const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    void setUsage(const StorageUsage& usage);
    const StorageUsage& usage() const { return m_usage; }

    // Colour of a category, by exact name; unknown names are drawn dim.
    static QColor colorFor(const QString& name, const Catppuccin::Palette& theme);
    // Colour of the single fill when there are no categories: red from 90 %, yellow from 75 %, else green.
    static QColor fallbackBarColor(const StorageUsage& usage, const Catppuccin::Palette& theme);
    // What the bar fills for a bar `barWidth` wide. Segments follow each category's percentage alone and
    // keep 1 px (the single fill 2 px) so a tiny amount stays visible.
    static std::vector<Fill> fills(const StorageUsage& usage, qreal barWidth, const Catppuccin::Palette& theme);

    // Shown texts, for tests.
    QString amountsText() const;
    QStringList legendTexts() const;
    bool hasLegend() const;

private:
    void rebuildLegend();

    StorageUsage m_usage;
    Catppuccin::Palette m_theme;
    QWidget* m_track = nullptr;
    ElidedLabel* m_amounts = nullptr;
    QWidget* m_legend = nullptr;
    QHBoxLayout* m_legendLayout = nullptr;
};

} // namespace pellix
