#include "views/kit/KeyedRowList.h"

#include <QSet>
#include <QVBoxLayout>

namespace pellix {

KeyedRowList::KeyedRowList(const Catppuccin::Palette& theme, QWidget* parent)
    : QScrollArea(parent), m_content(new QWidget), m_layout(new QVBoxLayout(m_content)), m_rowLayout(new QVBoxLayout) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(0);
    m_layout->addLayout(m_rowLayout);
    m_layout->addStretch(1);
    m_content->setAutoFillBackground(true);
    setBackground(theme.bg);
    setWidget(m_content);
}

void KeyedRowList::setBackground(const QColor& colour) {
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colour);
    viewport()->setPalette(colours);
    m_content->setPalette(colours);
}

void KeyedRowList::setRows(const QStringList& ids, const Create& create, const Update& update) {
    const QSet<QString> wanted(ids.cbegin(), ids.cend());
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        m_rowLayout->removeWidget(it.value());
        // Later: the row may be the sender of the signal that led to this refresh.
        it.value()->hide();
        it.value()->deleteLater();
        it = m_rows.erase(it);
    }
    m_order.clear();
    for (const QString& id : ids) {
        if (m_rows.contains(id)) {
            continue; // a repeated id gets one row, at its first place
        }
        m_rows.insert(id, create(id));
    }
    int index = 0;
    QSet<QString> placed;
    for (const QString& id : ids) {
        if (placed.contains(id)) {
            continue;
        }
        placed.insert(id);
        QWidget* row = m_rows.value(id);
        const bool isNew = m_rowLayout->indexOf(row) < 0;
        if (!isNew && update) {
            update(row, id);
        }
        if (m_rowLayout->indexOf(row) != index) {
            m_rowLayout->removeWidget(row);
            m_rowLayout->insertWidget(index, row);
        }
        if (isNew) {
            row->setVisible(!m_face);
        }
        m_order.append(id);
        ++index;
    }
}

void KeyedRowList::showRows(bool visible) {
    for (QWidget* row : std::as_const(m_rows)) {
        row->setVisible(visible);
    }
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
        m_layout->insertWidget(1, face);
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
