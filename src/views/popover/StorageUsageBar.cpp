/*
 * Draws the storage quota as a thin bar with the amounts beside it and a legend below. setUsage is
 * the one way in for new figures: it stores them, writes the amounts, rebuilds the legend and asks
 * the track to repaint. The track keeps no figures of its own; on each paint it reads the owner's
 * usage and has the static fills() work out the rectangles for its current width. Bar and legend
 * share hasCategories and colorFor, so they agree on the mode and on the colours.
 */
#include "views/popover/StorageUsageBar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

#include "views/kit/ElidedLabel.h"
#include "views/kit/MonoFont.h"

namespace pellix {

namespace {

constexpr int barHeight = 4;
constexpr qreal cornerRadius = 2;

// A missing list and an empty one are treated alike: both lead to the single fill and no legend.
bool hasCategories(const StorageUsage& usage) {
    return usage.categories.has_value() && !usage.categories->empty();
}

ElidedLabel* textLabel(const QString& text, int pixelSize, const QColor& color, QWidget* parent) {
    auto* label = new ElidedLabel(color, monoFont(pixelSize), parent);
    label->setText(text);
    // Amounts and legend entries are short and are never cut.
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

// The bar itself: track, then either the category segments or the single fill.
class UsageTrack : public QWidget {
public:
    // The track keeps a reference to the bar, which is also its parent. Since the usage is read at
    // paint time, a plain update() is enough to show new figures.
    UsageTrack(const StorageUsageBar& owner, const Catppuccin::Palette& theme, QWidget* parent)
        : QWidget(parent), m_owner(owner), m_theme(theme) {
        setFixedHeight(barHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QPainterPath track;
        track.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        QColor trackColor = m_theme.textMuted;
        trackColor.setAlphaF(0.15f);
        painter.fillPath(track, trackColor);

        const StorageUsage& usage = m_owner.usage();
        const auto fills = StorageUsageBar::fills(usage, width(), m_theme);
        if (hasCategories(usage)) {
            // Segments are plain rectangles. The clip gives the outer ends the track's round
            // corners and cuts off what runs past the end when the widths add up to more than the
            // bar.
            painter.setClipPath(track);
            for (const auto& fill : fills) {
                painter.fillRect(QRectF(fill.x, 0, fill.width, height()), fill.color);
            }
        } else {
            // The single fill is rounded by itself, so its right end is round also when it stops
            // in the middle of the track.
            for (const auto& fill : fills) {
                QPainterPath bar;
                bar.addRoundedRect(QRectF(fill.x, 0, fill.width, height()), cornerRadius, cornerRadius);
                painter.fillPath(bar, fill.color);
            }
        }
    }

private:
    const StorageUsageBar& m_owner;
    Catppuccin::Palette m_theme;
};

// A 5 px dot in a category's colour.
class LegendDot : public QWidget {
public:
    LegendDot(const QColor& color, QWidget* parent) : QWidget(parent), m_color(color) { setFixedSize(5, 5); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(rect());
    }

private:
    QColor m_color;
};

} // namespace

StorageUsageBar::StorageUsageBar(const StorageUsage& usage, const Catppuccin::Palette& theme, QWidget* parent)
    : QWidget(parent), m_usage(usage), m_theme(theme) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_track = new UsageTrack(*this, m_theme, this);
    m_amounts = textLabel({}, 9, m_theme.textDim, this);
    row->addWidget(m_track, 1, Qt::AlignVCenter);
    row->addWidget(m_amounts, 0, Qt::AlignVCenter);
    column->addLayout(row);

    m_legend = new QWidget(this);
    m_legendLayout = new QHBoxLayout(m_legend);
    m_legendLayout->setContentsMargins(0, 0, 0, 0);
    m_legendLayout->setSpacing(8);
    column->addWidget(m_legend);

    // Has to come last, since it uses the track, the amounts label and the legend layout made
    // above.
    setUsage(usage);
}

void StorageUsageBar::setUsage(const StorageUsage& usage) {
    m_usage = usage;
    m_amounts->setText(m_usage.used + QStringLiteral(" / ") + m_usage.limit);
    rebuildLegend();
    m_track->update();
}

void StorageUsageBar::rebuildLegend() {
    // takeAt gives up ownership, so both the entry widget, with its dot and label, and the layout
    // item are deleted here. The stretch at the end has no widget, and deleting null does nothing.
    while (QLayoutItem* item = m_legendLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_legend->setVisible(hasCategories(m_usage));
    if (!hasCategories(m_usage)) {
        return;
    }
    for (const StorageCategory& category : *m_usage.categories) {
        auto* entry = new QWidget(m_legend);
        auto* entryLayout = new QHBoxLayout(entry);
        entryLayout->setContentsMargins(0, 0, 0, 0);
        entryLayout->setSpacing(3);
        entryLayout->addWidget(new LegendDot(colorFor(category.name, m_theme), entry), 0, Qt::AlignVCenter);
        entryLayout->addWidget(textLabel(category.name + QLatin1Char(' ') + category.human, 8, m_theme.textDim, entry),
                               0, Qt::AlignVCenter);
        m_legendLayout->addWidget(entry, 0, Qt::AlignVCenter);
    }
    // Takes up the spare width, so the entries stay together at the leading edge.
    m_legendLayout->addStretch(1);
}

QColor StorageUsageBar::colorFor(const QString& name, const Catppuccin::Palette& theme) {
    if (name == QLatin1String("Sessions")) {
        return theme.blue;
    }
    if (name == QLatin1String("Plans")) {
        return theme.green;
    }
    if (name == QLatin1String("Skills")) {
        return theme.yellow;
    }
    if (name == QLatin1String("Search")) {
        return theme.mauve;
    }
    return theme.textDim;
}

QColor StorageUsageBar::fallbackBarColor(const StorageUsage& usage, const Catppuccin::Palette& theme) {
    // Without a positive limit there is no share to work out, and the division below would be by
    // zero.
    if (usage.limitBytes <= 0) {
        return theme.green;
    }
    const double share = static_cast<double>(usage.usedBytes) / static_cast<double>(usage.limitBytes);
    // The higher bound is tested first: 92 of 100 bytes give 0.92 and stop here at red, while 80
    // of 100 fall through to yellow.
    if (share >= 0.9) {
        return theme.red;
    }
    if (share >= 0.75) {
        return theme.yellow;
    }
    return theme.green;
}

std::vector<StorageUsageBar::Fill> StorageUsageBar::fills(const StorageUsage& usage, qreal barWidth,
                                                          const Catppuccin::Palette& theme) {
    std::vector<Fill> result;
    if (hasCategories(usage)) {
        qreal x = 0;
        for (const StorageCategory& category : *usage.categories) {
            // On a bar 200 px wide, 25 percent gives 50 px, and 0 percent is raised to 1 px. Each
            // segment starts where the last one ended, so a raised width moves the later ones
            // along and the sum can pass barWidth; the percentages are not scaled to fit.
            const qreal width = std::max(barWidth * static_cast<qreal>(category.percent) / 100.0, qreal(1));
            result.push_back({colorFor(category.name, theme), x, width});
            x += width;
        }
        return result;
    }
    qreal share = 0;
    if (usage.limitBytes > 0) {
        // Usage above the limit is held at a full bar: 120 of 100 bytes give 1.0, not 1.2.
        share = std::min(static_cast<double>(usage.usedBytes) / static_cast<double>(usage.limitBytes), 1.0);
    }
    // With no positive limit the share is still 0, which leaves a green fill 2 px wide.
    result.push_back({fallbackBarColor(usage, theme), 0, std::max(barWidth * share, qreal(2))});
    return result;
}

QString StorageUsageBar::amountsText() const {
    return m_amounts->text();
}

QStringList StorageUsageBar::legendTexts() const {
    QStringList texts;
    // The search goes down through the entry widgets. Each entry has one ElidedLabel, and its dot
    // is of another class, so the result is one text per category.
    for (const ElidedLabel* label : m_legend->findChildren<ElidedLabel*>()) {
        texts.append(label->text());
    }
    return texts;
}

bool StorageUsageBar::hasLegend() const {
    // Asks whether the legend itself was hidden, so the answer also holds while the whole bar is
    // not on screen, when isVisible() would be false.
    return !m_legend->isHidden();
}

} // namespace pellix
