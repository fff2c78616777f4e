#pragma once

#include <QHash>
#include <QPointer>
#include <QScrollArea>
#include <QStringList>
#include <functional>

#include "theme/Palette.h"

class QVBoxLayout;

namespace pellix {

// A scrolling column of rows kept by item id. A refresh brings the rows to a new list of ids: rows of ids
// still present stay (and are moved when the order changed), rows of new ids are made, rows of ids that went
// are deleted; no row is rebuilt. A face (loading, empty) can stand in for the rows, and a footer (the
// load-more row) follows the last row.
class KeyedRowList : public QScrollArea {
    Q_OBJECT

public:
    using Create = std::function<QWidget*(const QString& id)>;
    // Called for each row that stays, so it can show its item's new values.
    using Update = std::function<void(QWidget* row, const QString& id)>;

    explicit KeyedRowList(const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    // The colour behind the rows (the palette's `bg` unless set).
    void setBackground(const QColor& colour);

    void setRows(const QStringList& ids, const Create& create, const Update& update = {});
    QWidget* row(const QString& id) const { return m_rows.value(id); }
    const QStringList& rowIds() const { return m_order; }

    // Shown instead of the rows while set; the list owns it. Null shows the rows again.
    void setFace(QWidget* face);
    QWidget* face() const { return m_face; }
    // After the last row while set; the list owns it and deletes the one it replaces.
    void setFooter(QWidget* footer);
    QWidget* footer() const { return m_footer; }

private:
    void showRows(bool visible);

    QWidget* m_content;
    QVBoxLayout* m_layout;    // the rows' layout, then face, footer and a closing stretch
    QVBoxLayout* m_rowLayout; // the rows only
    QHash<QString, QWidget*> m_rows;
    QStringList m_order;
    QPointer<QWidget> m_face;
    QPointer<QWidget> m_footer;
};

} // namespace pellix
