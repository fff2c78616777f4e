#include "views/kit/KeyedRowList.h"

#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>

#include "views/kit/OverlayScrollStyle.h"

namespace pellix {

namespace {
// Rows made below the visible part, so the next small scroll finds its row ready.
constexpr int visibleMargin = 48;
} // namespace

KeyedRowList::KeyedRowList(const Catppuccin::Palette& theme, QWidget* parent)
    : QScrollArea(parent), m_content(new QWidget), m_layout(new QVBoxLayout(m_content)),
      m_rowBox(new QWidget(m_content)), m_rowLayout(new QVBoxLayout(m_rowBox)), m_unmade(new QWidget(m_content)) {
    // Tab stops at the rows' controls, not at the list, and scrolls to them.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar lies over the rows' right padding: rows that a scan adds while the list shows keep every row's
    // controls where they were.
    OverlayScrollStyle::apply(this, theme);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(0);
    // The rows have a widget of their own: showing the footer or resizing the blank then lays out a handful
    // of items, not every row of a long list.
    m_layout->addWidget(m_rowBox);
    // The content grows before its items are placed: a row or footer shown lays the content out at once,
    // before the scroll area gives it its new height, and squeezing the rows into the old height and back
    // would move every row of a long list twice.
    m_layout->setSizeConstraint(QLayout::SetMinimumSize);
    m_unmade->setFixedHeight(0);
    m_unmade->hide();
    m_layout->addWidget(m_unmade);
    m_layout->addStretch(1);
    m_content->setAutoFillBackground(true);
    setBackground(theme.bg);
    setWidget(m_content);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &KeyedRowList::makeRowsInView);
    // Rows settle into their places after a refresh; those that land in view are brought up to date then.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &KeyedRowList::updateRowsInView);
}

void KeyedRowList::setBackground(const QColor& colour) {
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colour);
    viewport()->setPalette(colours);
    m_content->setPalette(colours);
}

void KeyedRowList::setRows(const QStringList& ids, Create create, Update update) {
    m_create = std::move(create);
    m_update = std::move(update);
    QStringList order;
    order.reserve(ids.size());
    QSet<QString> seen;
    seen.reserve(ids.size());
    for (const QString& id : ids) {
        if (!seen.contains(id)) { // a repeated id gets one row, at its first place
            seen.insert(id);
            order.append(id);
        }
    }
    // The made part keeps its length, so rows the user has scrolled past stay made.
    const int keep = std::min(m_made, static_cast<int>(order.size()));
    const QSet<QString> onList(order.cbegin(), order.cbegin() + keep);
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        QWidget* row = it.value();
        if (onList.contains(it.key())) {
            ++it;
            continue;
        }
        if (m_placed.removeOne(row)) {
            m_rowLayout->removeWidget(row);
            m_rowsMoved = true;
        }
        row->hide();
        if (seen.contains(it.key())) {
            ++it; // set aside until scrolled to
            continue;
        }
        // Later: the row may be the sender of the signal that led to this refresh.
        row->deleteLater();
        it = m_rows.erase(it);
    }
    holdLayout();
    m_order = std::move(order);
    m_stale.clear();
    // Rows out of view wait: a long list would otherwise redraw hundreds of rows nobody sees. Where a row
    // lands is judged from its new place in the order, with a screen to spare on either side.
    const auto [top, bottom] = reach();
    const int screen = std::max(1, viewport()->height());
    const int height = std::max(1, rowHeight());
    for (int index = 0; index < keep; ++index) {
        const QString& id = m_order.at(index);
        const int at = index * height;
        const QWidget* existing = m_rows.value(id);
        if (existing && !existing->isHidden() && (at < top - screen || at > bottom)) {
            m_stale.insert(id);
        }
        placeRow(index);
    }
    m_madeHeight = static_cast<qint64>(keep) * rowHeight();
    m_made = keep;
    makeRowsInView();
    sizeUnmade();
    releaseLayout();
}

void KeyedRowList::holdLayout() {
    if (m_rowLayout->isEnabled()) {
        m_rowLayout->setEnabled(false);
        m_rowsMoved = false;
    }
}

void KeyedRowList::releaseLayout() {
    if (!m_rowLayout->isEnabled()) {
        m_rowLayout->setEnabled(true);
        // Rows that only show new values ask for their own layout; a long list is laid out again only when
        // rows came, went or moved.
        if (m_rowsMoved) {
            // At once, so rows take taps where they are drawn as soon as the refresh returns.
            m_rowLayout->invalidate();
            // In the height the rows now need, so each row is placed once, not squeezed into the old one first.
            const int width = m_rowBox->width();
            const int height = m_rowLayout->hasHeightForWidth() ? m_rowLayout->totalHeightForWidth(width)
                                                                : m_rowLayout->totalSizeHint().height();
            m_rowBox->resize(width, height);
            m_rowLayout->activate();
        }
    }
}

QWidget* KeyedRowList::row(const QString& id) const {
    QWidget* row = m_rows.value(id);
    // Handed out up to date.
    if (row && m_stale.remove(id) && m_update) {
        m_update(row, id);
    }
    return row;
}

std::pair<int, int> KeyedRowList::reach() const {
    const int top = verticalScrollBar()->value();
    return {top, top + std::max(1, viewport()->height()) + visibleMargin};
}

void KeyedRowList::updateRowsInView() {
    if (m_stale.isEmpty() || !m_update) {
        return;
    }
    const auto [top, bottom] = reach();
    for (auto it = m_stale.begin(); it != m_stale.end();) {
        QWidget* row = m_rows.value(*it);
        if (row && row->geometry().bottom() >= top && row->geometry().top() <= bottom) {
            m_update(row, *it);
            it = m_stale.erase(it);
        } else {
            ++it;
        }
    }
}

void KeyedRowList::placeRow(int index) {
    const QString& id = m_order.at(index);
    QWidget* row = m_rows.value(id);
    const bool isNew = !row;
    if (isNew) {
        row = m_create(id);
        m_rows.insert(id, row);
    } else if (m_update && !m_stale.contains(id)) {
        m_update(row, id);
    }
    const int at = index < m_placed.size() && m_placed.at(index) == row ? index : m_placed.indexOf(row);
    if (at != index) {
        if (at >= 0) {
            m_placed.removeAt(at);
            m_rowLayout->removeWidget(row);
        }
        m_rowLayout->insertWidget(index, row);
        m_placed.insert(index, row);
        m_rowsMoved = true;
    }
    if (isNew || at < 0) {
        row->setVisible(!m_face);
    }
}

void KeyedRowList::makeRowsInView() {
    updateRowsInView();
    if (m_face || m_made >= m_order.size() || !m_create) {
        return;
    }
    // Down to just below the visible part.
    const int until = reach().second;
    if (m_madeHeight >= until) {
        return;
    }
    const bool held = !m_rowLayout->isEnabled(); // by a refresh under way, which lets go itself
    holdLayout();
    while (m_made < m_order.size() && m_madeHeight < until) {
        placeRow(m_made);
        m_madeHeight += std::max(1, m_rows.value(m_order.at(m_made))->sizeHint().height());
        ++m_made;
    }
    sizeUnmade();
    if (!held) {
        releaseLayout();
    }
}

int KeyedRowList::rowHeight() const {
    return m_made > 0 ? static_cast<int>(m_madeHeight / m_made) : 0;
}

void KeyedRowList::sizeUnmade() {
    const int unmade = static_cast<int>(m_order.size()) - m_made;
    m_unmade->setFixedHeight(unmade > 0 ? unmade * rowHeight() : 0);
    m_unmade->setVisible(unmade > 0 && !m_face);
}

void KeyedRowList::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    makeRowsInView();
}

void KeyedRowList::showRows(bool visible) {
    for (int index = 0; index < m_made; ++index) {
        m_rows.value(m_order.at(index))->setVisible(visible);
    }
    if (visible) {
        makeRowsInView();
    }
    sizeUnmade();
    // Last, below rows already there: shown above them, the load-more row would count as in view.
    if (m_footer) {
        m_footer->setVisible(visible);
    }
}

void KeyedRowList::setFace(QWidget* face) {
    if (face == m_face) {
        return;
    }
    if (m_face) {
        m_layout->removeWidget(m_face);
        m_face->hide();
        m_face->deleteLater();
    }
    m_face = face;
    if (face) {
        m_layout->insertWidget(2, face);
        face->show();
    }
    showRows(!face);
}

void KeyedRowList::setFooter(QWidget* footer) {
    if (footer == m_footer) {
        return;
    }
    if (m_footer) {
        m_layout->removeWidget(m_footer);
        m_footer->hide();
        m_footer->deleteLater();
    }
    m_footer = footer;
    if (footer) {
        // Before the closing stretch.
        m_layout->insertWidget(m_layout->count() - 1, footer);
        footer->setVisible(!m_face);
    }
}

} // namespace pellix
