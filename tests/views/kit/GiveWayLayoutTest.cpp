#include <QWidget>
#include <gtest/gtest.h>

#include "views/kit/GiveWayLayout.h"

namespace pellix {
namespace {

// A part that asks for `hint` px and can do with `minimum`.
class Part : public QWidget {
public:
    Part(int hint, int minimum) : m_hint(hint), m_minimum(minimum) {}
    QSize sizeHint() const override { return {m_hint, 10}; }
    QSize minimumSizeHint() const override { return {m_minimum, 10}; }

private:
    int m_hint;
    int m_minimum;
};

// A name (rank 0, 100 px, no minimum), an address (rank 1, 50 px, 20 at least) and a fact (rank 2, 30 px, all
// of it), 6 px apart.
struct Line {
    QWidget host;
    GiveWayLayout* layout = new GiveWayLayout(&host);
    Part* name = new Part(100, 0);
    Part* address = new Part(50, 20);
    Part* fact = new Part(30, 30);

    explicit Line(bool stretchBeforeFact = false) {
        layout->setSpacing(6);
        layout->addPart(name, 0);
        layout->addPart(address, 1);
        if (stretchBeforeFact) {
            layout->addStretch();
        }
        layout->addPart(fact, 2);
    }
    QList<QRect> placed(int width) {
        layout->setGeometry(QRect(0, 0, width, 20));
        return {name->geometry(), address->geometry(), fact->geometry()};
    }
};

TEST(GiveWayLayoutTest, ShortLinesTakeWidthByRankDownToTheMinimumsFirst) {
    struct Case {
        int width;
        int name, address, fact;
    };
    const Case cases[] = {
        {300, 100, 50, 30},                 // room to spare: every part at its hint, packed to the left
        {192, 100, 50, 30},                 // exactly enough
        {150, 58, 50, 30},                  // the name gives way alone
        {80, 0, 38, 30},                    // the name is gone, the address gives way
        {74, 0, 32, 30},    {40, 0, 0, 28}, // below every minimum: in the same order, the fact last
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        Line line;
        const QList<QRect> rects = line.placed(c.width);
        EXPECT_EQ(rects[0].width(), c.name);
        EXPECT_EQ(rects[1].width(), c.address);
        EXPECT_EQ(rects[2].width(), c.fact);
        EXPECT_EQ(rects[0].left(), 0);
        EXPECT_EQ(rects[1].left(), c.name + 6);
        EXPECT_EQ(rects[2].left(), c.name + 6 + c.address + 6);
        // Centred in the line's height.
        EXPECT_EQ(rects[2].top(), 5);
    }
}

TEST(GiveWayLayoutTest, HintsHiddenPartsAndStretches) {
    Line line(true);
    // It asks for its parts' room but never for a minimum width, so no text widens what holds it.
    EXPECT_EQ(line.layout->sizeHint(), QSize(100 + 50 + 30 + 12, 10));
    EXPECT_EQ(line.layout->minimumSize().width(), 0);

    // The stretch takes the room to spare: the fact sits at the right end.
    QList<QRect> rects = line.placed(300);
    EXPECT_EQ(rects[1].left(), 106);
    EXPECT_EQ(rects[2].right(), 299);

    // A hidden part takes no room and no spacing.
    line.host.show();
    line.name->hide();
    EXPECT_EQ(line.layout->sizeHint().width(), 50 + 30 + 6);
    rects = line.placed(70);
    EXPECT_EQ(rects[1], QRect(0, 5, 34, 10));
    EXPECT_EQ(rects[2].left(), 40);
}

// An address (rank 0, 80 px, 40 at least) beside a line of its own (rank 1) holding a 100-px name that asks for
// no minimum: held at its natural width, the inner line gives nothing until the address has given all.
TEST(GiveWayLayoutTest, ALineHoldingItsNaturalWidthGivesWayAfterEveryOtherPart) {
    struct Case {
        int width;
        bool holds;
        int address, inner;
    };
    const Case cases[] = {
        {186, true, 80, 100}, {186, false, 80, 100}, // room for both
        {120, true, 14, 100},                        // the address goes below its minimum first
        {120, false, 40, 74},                        // by default the inner line gives way at the address's minimum
        {90, true, 0, 84},                           // nothing left of the address: then the inner line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + (c.holds ? " holds" : ""));
        QWidget host;
        auto* outer = new GiveWayLayout(&host);
        outer->setSpacing(6);
        auto* address = new Part(80, 40);
        auto* inner = new GiveWayLayout;
        auto* name = new Part(100, 0);
        outer->addPart(address, 0);
        outer->addPart(inner, 1);
        inner->addPart(name, 0);
        inner->setHoldsNaturalWidth(c.holds);
        EXPECT_EQ(inner->minimumSize().width(), c.holds ? 100 : 0);
        EXPECT_EQ(outer->minimumSize().width(), 0) << "the line holding it still asks for none";
        outer->setGeometry(QRect(0, 0, c.width, 20));
        EXPECT_EQ(address->width(), c.address);
        EXPECT_EQ(name->width(), c.inner);
    }
}

} // namespace
} // namespace pellix
