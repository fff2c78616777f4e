#pragma once

#include <QLayout>
#include <QList>

namespace pellix {

// A line of parts left to right, `spacing` apart and centred in its height, each at its natural width while
// the line has room; what is left over goes to the stretches, or stays at the right end.
//
// A short line takes width from its parts in the order of their rank, the lowest first and, within a rank,
// from the left: each part shrinks to its minimum width before the next one gives anything, so a long name
// gives way before the short facts beside it instead of squeezing them out of sight. Only once every part is
// at its minimum do they go below it, in the same order. The line asks for no minimum width of its own, so no
// text in it widens what holds it.
class GiveWayLayout : public QLayout {
    Q_OBJECT

public:
    explicit GiveWayLayout(QWidget* parent = nullptr);
    ~GiveWayLayout() override;

    // `rank`: the lower, the sooner the part gives way.
    void addPart(QWidget* widget, int rank);
    void addPart(QLayout* layout, int rank);
    // Takes the room the parts leave, shared with the other stretches.
    void addStretch();
    // A line that holds its natural width asks for it as its minimum, where a line asks for none by default:
    // a line holding this one then takes width from its other parts first, and from this one only when they
    // have nothing left to give.
    void setHoldsNaturalWidth(bool holds);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Part {
        QLayoutItem* item;
        int rank;
        bool stretch;
    };
    // The widths the parts get in `available` px; a stretch or a part out of view gets none.
    QList<int> widths(int available) const;
    bool shown(const Part& part) const { return !part.stretch && !part.item->isEmpty(); }
    int gaps() const;

    QList<Part> m_parts;
    bool m_holdsNaturalWidth = false;
};

} // namespace pellix
