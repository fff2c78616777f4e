#include "views/kit/KeyedRowList.h"

#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>

namespace pellix {

KeyedRowList::KeyedRowList(const Catppuccin::Palette& theme, QWidget* parent)
    : QScrollArea(parent), m_content(new QWidget), m_layout(new QVBoxLayout(m_content)), m_rowLayout(new QVBoxLayout),
      m_unmade(new QWidget(m_content)) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(0);
    m_layout->addLayout(m_rowLayout);
    m_unmade->setFixedHeight(0);
    m_unmade->hide();
    m_layout->addWidget(m_unmade);
    m_layout->addStretch(1);
    m_content->setAutoFillBackground(true);
    setBackground(theme.bg);
    setWidget(m_content);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &KeyedRowList::makeRowsInView);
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
        m_rowLayout->removeWidget(row);
        row->hide();
        if (seen.contains(it.key())) {
            ++it; // set aside until scrolled to
            continue;
        }
        // Later: the row may be the sender of the signal that led to this refresh.
        row->deleteLater();
        it = m_rows.erase(it);
    }
    m_order = std::move(order);
    for (int index = 0; index < keep; ++index) {
        placeRow(index);
    }
    m_made = keep;
    makeRowsInView();
    sizeUnmade();
}

void KeyedRowList::placeRow(int index) {
    const QString& id = m_order.at(index);
    QWidget* row = m_rows.value(id);
    const bool isNew = !row;
    if (isNew) {
        row = m_create(id);
        m_rows.insert(id, row);
    } else if (m_update) {
        m_update(row, id);
    }
    const int at = m_rowLayout->indexOf(row);
    if (at != index) {
        m_rowLayout->removeWidget(row);
        m_rowLayout->insertWidget(index, row);
    }
    if (isNew || at < 0) {
        row->setVisible(!m_face);
    }
}

void KeyedRowList::makeRowsInView() {
    if (m_face || m_made >= m_order.size() || !m_create) {
        return;
    }
    // Down to a screen below the visible part, so a scroll of up to a page finds its rows ready.
    const int reach = verticalScrollBar()->value() + 2 * std::max(1, viewport()->height());
    int bottom = m_made > 0 ? m_rowLayout->sizeHint().height() : 0;
    while (m_made < m_order.size() && bottom < reach) {
        placeRow(m_made);
        bottom += std::max(1, m_rows.value(m_order.at(m_made))->sizeHint().height());
        ++m_made;
    }
    sizeUnmade();
}

void KeyedRowList::sizeUnmade() {
    const int unmade = static_cast<int>(m_order.size()) - m_made;
    const int rowHeight = m_made > 0 ? m_rowLayout->sizeHint().height() / m_made : 0;
    m_unmade->setFixedHeight(unmade > 0 ? unmade * rowHeight : 0);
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
