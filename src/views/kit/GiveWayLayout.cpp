/*
 * Lays parts out in one line and, when the line is short, takes width from them by rank. The parts
 * live in a single list, left to right, as layout items that the line owns. setGeometry()
 * subtracts the gaps, asks widths() for the share of each part and then places them; sizeHint()
 * adds up the same natural widths and gaps. Changes to the list or to the width mode call
 * invalidate(), so that sizes are worked out again.
 */
#include "views/kit/GiveWayLayout.h"

#include <QSpacerItem>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <numeric>

namespace pellix {

GiveWayLayout::GiveWayLayout(QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
}

// QLayout leaves its items to the subclass to delete. Deleting one frees the wrapper or the nested
// layout, not the widget it shows.
GiveWayLayout::~GiveWayLayout() {
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void GiveWayLayout::addPart(QWidget* widget, int rank) {
    addChildWidget(widget);
    m_parts.append({new QWidgetItemV2(widget), rank, false});
    invalidate();
}

void GiveWayLayout::addPart(QLayout* layout, int rank) {
    addChildLayout(layout);
    m_parts.append({layout, rank, false});
    invalidate();
}

void GiveWayLayout::addStretch() {
    m_parts.append({new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, true});
    invalidate();
}

void GiveWayLayout::setHoldsNaturalWidth(bool holds) {
    m_holdsNaturalWidth = holds;
    invalidate();
}

void GiveWayLayout::addItem(QLayoutItem* item) {
    // A part added without a rank gives way last.
    m_parts.append({item, INT_MAX, false});
    invalidate();
}

int GiveWayLayout::count() const {
    return int(m_parts.size());
}

QLayoutItem* GiveWayLayout::itemAt(int index) const {
    return index >= 0 && index < m_parts.size() ? m_parts[index].item : nullptr;
}

QLayoutItem* GiveWayLayout::takeAt(int index) {
    if (index < 0 || index >= m_parts.size()) {
        return nullptr;
    }
    QLayoutItem* item = m_parts.takeAt(index).item;
    // A nested layout is also a QObject child of this one. Whoever takes it becomes its owner, so
    // the parent link must go.
    if (QLayout* layout = item->layout(); layout && layout->parent() == this) {
        layout->setParent(nullptr);
    }
    invalidate();
    return item;
}

Qt::Orientations GiveWayLayout::expandingDirections() const {
    return Qt::Horizontal;
}

int GiveWayLayout::gaps() const {
    // Stretches and parts out of view take no gap: three shown parts at spacing 8 need 16 px, and
    // none shown gives 0, not -8.
    const auto shownParts = std::count_if(m_parts.begin(), m_parts.end(), [this](const Part& p) { return shown(p); });
    return int(std::max<qsizetype>(0, shownParts - 1)) * std::max(0, spacing());
}

QSize GiveWayLayout::sizeHint() const {
    int width = gaps();
    int height = 0;
    for (const Part& part : m_parts) {
        if (shown(part)) {
            const QSize hint = part.item->sizeHint();
            width += hint.width();
            height = std::max(height, hint.height());
        }
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

QSize GiveWayLayout::minimumSize() const {
    int height = 0;
    for (const Part& part : m_parts) {
        if (shown(part)) {
            height = std::max(height, part.item->minimumSize().height());
        }
    }
    const QMargins margins = contentsMargins();
    // sizeHint() already includes the margins, so they are added only in the other case.
    const int width = m_holdsNaturalWidth ? sizeHint().width() : margins.left() + margins.right();
    return {width, height + margins.top() + margins.bottom()};
}

QList<int> GiveWayLayout::widths(int available) const {
    QList<int> result(m_parts.size(), 0);
    QList<int> floors(m_parts.size(), 0);
    QList<qsizetype> order;
    for (qsizetype i = 0; i < m_parts.size(); ++i) {
        if (shown(m_parts[i])) {
            result[i] = m_parts[i].item->sizeHint().width();
            // Caps a minimum that lies above the natural width; the first pass would otherwise
            // compute a negative cut and widen the part.
            floors[i] = std::min(result[i], m_parts[i].item->minimumSize().width());
            order.append(i);
        }
    }
    std::stable_sort(order.begin(), order.end(),
                     [this](qsizetype a, qsizetype b) { return m_parts[a].rank < m_parts[b].rank; });
    // With natural widths 100 and 60, minimums 40 and 50, ranks 0 and 1 and 70 px available, 90 px
    // must go: the first pass takes 60 and 10, the second takes the last 20 from the first part,
    // which leaves 20 and 50.
    int over = std::accumulate(result.begin(), result.end(), 0) - available;
    // First down to the minimums, then below them: a line too short even for those still keeps its order.
    for (const bool belowMinimum : {false, true}) {
        for (const qsizetype i : order) {
            if (over <= 0) {
                return result;
            }
            const int cut = std::min(over, result[i] - (belowMinimum ? 0 : floors[i]));
            result[i] -= cut;
            over -= cut;
        }
    }
    return result;
}

void GiveWayLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    const QList<int> partWidths = widths(std::max(0, area.width() - gaps()));
    const int used = std::accumulate(partWidths.begin(), partWidths.end(), 0) + gaps();
    const auto stretches = std::count_if(m_parts.begin(), m_parts.end(), [](const Part& p) { return p.stretch; });
    int room = std::max(0, area.width() - used);
    int x = area.left();
    bool first = true;
    for (qsizetype i = 0; i < m_parts.size(); ++i) {
        const Part& part = m_parts[i];
        if (part.stretch) {
            // Whole pixels only: 100 px over three stretches gives 33 each and leaves 1 px at the
            // right end.
            const int share = stretches > 0 ? room / int(stretches) : 0;
            part.item->setGeometry(QRect(x, area.top(), share, area.height()));
            x += share;
            continue;
        }
        if (!shown(part)) {
            continue;
        }
        if (!first) {
            x += spacing();
        }
        first = false;
        // A part gets no more than its natural height; the rest is split above and below it.
        const int height = std::min(area.height(), part.item->sizeHint().height());
        part.item->setGeometry(QRect(x, area.top() + (area.height() - height) / 2, partWidths[i], height));
        x += partWidths[i];
    }
}

} // namespace pellix
