#pragma once

#include <QHash>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QStringList>
#include <functional>

#include "theme/Palette.h"

class QVBoxLayout;

namespace pellix {

// A scrolling column of rows kept by item id, made as they come into view. A refresh brings the rows to a new
// list of ids: rows of ids still present stay (and are moved when the order changed), rows of ids that went are
// deleted; no row is rebuilt. Rows are made from the top down to just below the visible part, and the rest
// of the list is a blank of their estimated height that scrolling turns into rows, so a long list costs what
// is seen. A row that a refresh moves below the made part is set aside, hidden, until it is scrolled to again,
// and a made row out of view is brought up to date only when it comes into view (or is asked for).
// Per-item state lives outside the rows, by id. A face (loading, empty) can stand in for the rows, and a footer
// (the load-more row) follows the last row.
class KeyedRowList : public QScrollArea {
    Q_OBJECT

public:
    // Makes the row of `id`; kept by the list and called whenever a row comes into view, until the next
    // setRows(), so it must not refer to anything that ends before then.
    using Create = std::function<QWidget*(const QString& id)>;
    // Called for each row that stays, so it can show its item's new values: during setRows() for the rows in
    // view, later for the others when they come into view. Kept like Create.
    using Update = std::function<void(QWidget* row, const QString& id)>;

    explicit KeyedRowList(const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    // The colour behind the rows (the palette's `bg` unless set).
    void setBackground(const QColor& colour);

    void setRows(const QStringList& ids, Create create, Update update = {});
    // The row of `id` once it has been made (possibly set aside); null for an id not in the list or not made.
    QWidget* row(const QString& id) const;
    // Every id of the list, in order, made or not.
    const QStringList& rowIds() const { return m_order; }
    // How many rows, from the top, have been made.
    int madeRowCount() const { return m_made; }

    // Shown instead of the rows while set; the list owns it. Null shows the rows again.
    void setFace(QWidget* face);
    QWidget* face() const { return m_face; }
    // After the last row while set; the list owns it and deletes the one it replaces.
    void setFooter(QWidget* footer);
    QWidget* footer() const { return m_footer; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showRows(bool visible);
    // Puts the row of the id at `index` in its place, making it when it does not exist yet.
    void placeRow(int index);
    // Every row shown lays out its parent at once; while the rows change, the list is laid out once, after.
    void holdLayout();
    void releaseLayout();
    void makeRowsInView();
    // The part of the content, in its coordinates, where rows are kept current: the visible part and a
    // little below it.
    std::pair<int, int> reach() const;
    void updateRowsInView();
    void sizeUnmade();
    // The height a made row is expected to take.
    int rowHeight() const;

    QWidget* m_content;
    QVBoxLayout* m_layout;    // the rows' layout, the blank of the unmade rows, face, footer, a closing stretch
    QWidget* m_rowBox;        // holds the made rows
    QVBoxLayout* m_rowLayout; // the made rows only
    QList<QWidget*> m_placed; // the rows in m_rowLayout, in its order (asking the layout is a linear search)
    bool m_rowsMoved = false; // since the layout was held
    QWidget* m_unmade;        // as high as the rows not made yet are expected to be
    QHash<QString, QWidget*> m_rows;
    QStringList m_order;
    int m_made = 0; // the rows of m_order[0, m_made) are on the list; other rows in m_rows are set aside
    // What the made rows asked for when they were made: an estimate that spares laying out a long list.
    qint64 m_madeHeight = 0;
    Create m_create;
    Update m_update;
    // Rows on the list that a refresh left out of view and has not brought up to date yet.
    mutable QSet<QString> m_stale;
    QPointer<QWidget> m_face;
    QPointer<QWidget> m_footer;
};

} // namespace pellix
