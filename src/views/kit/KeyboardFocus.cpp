#include "views/kit/KeyboardFocus.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>

#include "views/kit/ChoiceChip.h"

namespace pellix {

namespace {

const char* const ringFrameProperty = "pellixKeyboardRingFrame";

// The ring, drawn along its own edges; the keyboard helper gives it the place.
class FocusRing : public QWidget {
public:
    FocusRing(const QColor& color, QWidget* window) : QWidget(window), m_color(color) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

    QColor color() const { return m_color; }
    void setColor(const QColor& color) {
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(m_color);
        pen.setWidth(KeyboardFocus::ringWidth);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const qreal half = KeyboardFocus::ringWidth / 2.0;
        painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 4, 4);
    }

private:
    QColor m_color;
};

bool takesText(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

void addLaidOut(const QLayout* layout, QList<QWidget*>& widgets) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget()) {
            widgets << widget;
        } else if (const QLayout* nested = item->layout()) {
            addLaidOut(nested, widgets);
        }
    }
}

// `parent` and everything under it that shows, each before what it holds; children in the order of their
// layout, then the ones no layout places (a scroll area's viewport, say) in the order they were made.
void addInLayoutOrder(QWidget* parent, const QWidget* window, QList<QWidget*>& order) {
    order << parent;
    QList<QWidget*> children;
    if (const QLayout* layout = parent->layout()) {
        addLaidOut(layout, children);
    }
    for (QObject* object : parent->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child && !child->isWindow() && !children.contains(child)) {
            children << child;
        }
    }
    for (QWidget* child : children) {
        if (child->parentWidget() == parent && child->isVisibleTo(window)) {
            addInLayoutOrder(child, window, order);
        }
    }
}

bool takesTab(const QWidget* widget) {
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget->isEnabled() && !widget->focusProxy();
}

// The group of choices `widget` is one of; none for a control that stands alone.
const QButtonGroup* groupOf(const QWidget* widget) {
    const auto* button = qobject_cast<const QAbstractButton*>(widget);
    return button ? button->group() : nullptr;
}

bool isChosen(const QWidget* widget) {
    if (const auto* chip = qobject_cast<const ChoiceChip*>(widget)) {
        return chip->isSelected();
    }
    const auto* button = qobject_cast<const QAbstractButton*>(widget);
    return button && button->isChecked();
}

// Left and Up go back, Right and Down on; none for any other key, or one held with Ctrl, Alt or Shift.
std::optional<bool> arrowForward(const QKeyEvent* key) {
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return std::nullopt;
    }
    switch (key->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        return false;
    case Qt::Key_Right:
    case Qt::Key_Down:
        return true;
    default:
        return std::nullopt;
    }
}

} // namespace

KeyboardFocus::KeyboardFocus(QWidget* window, const Catppuccin::Palette& theme)
    : QObject(window), m_window(window), m_ring(new FocusRing(theme.blue, window)) {
    // Until the user picks a control, the keyboard rests on the window itself. Left alone, the desktop hands
    // the first control the focus when the window opens: Enter would press a button that shows no ring, and
    // the first Tab would pass it by.
    if (!window->focusWidget()) {
        window->setFocus(Qt::OtherFocusReason);
    }
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { followFocus(now); });
    followFocus(QApplication::focusWidget());
}

void KeyboardFocus::setTheme(const Catppuccin::Palette& theme) {
    static_cast<FocusRing*>(m_ring)->setColor(theme.blue);
}

QColor KeyboardFocus::ringColor() const {
    return static_cast<FocusRing*>(m_ring)->color();
}

std::optional<QRect> KeyboardFocus::ringRect() const {
    if (!m_ring->isVisibleTo(m_window)) {
        return std::nullopt;
    }
    return m_ring->geometry();
}

QList<QWidget*> KeyboardFocus::tabChain() const {
    QList<QWidget*> order;
    addInLayoutOrder(m_window, m_window, order);
    return tabChainOf(order);
}

QList<QWidget*> KeyboardFocus::tabChainOf(const QList<QWidget*>& order) const {
    QList<QWidget*> chain;
    for (QWidget* widget : order) {
        if (widget == m_window || widget == m_ring || !takesTab(widget)) {
            continue;
        }
        const QButtonGroup* group = groupOf(widget);
        if (!group) {
            chain << widget;
            continue;
        }
        // A group is one stop, where its first chip stands: on the chosen chip, else on the first.
        const auto stop =
            std::find_if(chain.begin(), chain.end(), [group](const QWidget* other) { return groupOf(other) == group; });
        if (stop == chain.end()) {
            chain << widget;
        } else if (isChosen(widget) && !isChosen(*stop)) {
            *stop = widget;
        }
    }
    return chain;
}

KeyboardFocus* KeyboardFocus::of(const QWidget* widget) {
    return widget->window()->findChild<KeyboardFocus*>(QString(), Qt::FindDirectChildrenOnly);
}

bool KeyboardFocus::hasKeyboard(const QWidget* control) {
    if (!control->hasFocus()) {
        return false;
    }
    const KeyboardFocus* keys = of(control);
    return !keys || keys->m_byKeyboard || takesText(control);
}

void KeyboardFocus::giveKeyboard(QWidget* control) {
    KeyboardFocus* keys = of(control);
    if (keys) {
        keys->m_byKeyboard = true;
    }
    // Not a Tab's reason: a line edit reached by Tab selects its text, and typing would replace it.
    control->setFocus(Qt::OtherFocusReason);
    if (keys) {
        keys->placeRing();
    }
}

bool KeyboardFocus::isInWindow(QObject* object) const {
    return object->isWidgetType() && static_cast<QWidget*>(object)->window() == m_window;
}

bool KeyboardFocus::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && isInWindow(watched)) {
            moveFocus(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
        // From the chip that has the keyboard only: a key merely sent to another chip moves nothing.
        if (const std::optional<bool> forward = arrowForward(key);
            forward && watched == QApplication::focusWidget() && isInWindow(watched)) {
            if (const QButtonGroup* group = groupOf(static_cast<QWidget*>(watched))) {
                moveInGroup(group, *forward);
                return true;
            }
        }
        break;
    }
    case QEvent::MouseButtonPress:
        if (m_byKeyboard && isInWindow(watched)) {
            m_byKeyboard = false;
            placeRing();
        }
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        for (const QPointer<QWidget>& followed : m_followed) {
            if (followed.data() == watched) {
                placeRing();
                break;
            }
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void KeyboardFocus::moveFocus(bool forward) {
    QList<QWidget*> order;
    addInLayoutOrder(m_window, m_window, order);
    const QList<QWidget*> chain = tabChainOf(order);
    if (chain.isEmpty()) {
        return;
    }
    // From a control that Tab does not stop at (a text clicked into, or none), Tab goes to the next one that
    // it does stop at; from a chip that the arrows reached, past the rest of its group.
    QWidget* next = forward ? chain.first() : chain.last();
    QWidget* focus = QApplication::focusWidget();
    if (const qsizetype at = order.indexOf(focus); at >= 0) {
        const QButtonGroup* leaving = groupOf(focus);
        const qsizetype count = order.size();
        for (qsizetype step = 1; step < count; ++step) {
            QWidget* candidate = order.at((at + (forward ? step : count - step)) % count);
            if (chain.contains(candidate) && !(leaving && groupOf(candidate) == leaving)) {
                next = candidate;
                break;
            }
        }
    }
    focusByKeyboard(next, forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

void KeyboardFocus::moveInGroup(const QButtonGroup* group, bool forward) {
    QList<QWidget*> order;
    addInLayoutOrder(m_window, m_window, order);
    QList<QWidget*> chips;
    for (QWidget* widget : order) {
        if (groupOf(widget) == group && takesTab(widget)) {
            chips << widget;
        }
    }
    const qsizetype to = chips.indexOf(QApplication::focusWidget()) + (forward ? 1 : -1);
    // As in a group of radio buttons, the ends are walls: the keyboard stays on the end chip.
    QWidget* next = to >= 0 && to < chips.size() ? chips.at(to) : QApplication::focusWidget();
    focusByKeyboard(next, forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

void KeyboardFocus::focusByKeyboard(QWidget* next, Qt::FocusReason reason) {
    m_byKeyboard = true;
    next->setFocus(reason);
    // Innermost first: a list that scrolls inside a scrolling window.
    for (QWidget* up = next->parentWidget(); up && up != m_window; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up); area && area->widget() && area->widget()->isAncestorOf(next)) {
            area->ensureWidgetVisible(next, ringWidth + ringGap, ringWidth + ringGap);
        }
    }
    placeRing();
}

void KeyboardFocus::followFocus(QWidget* focus) {
    m_focus = focus && focus->window() == m_window ? focus : nullptr;
    m_followed.clear();
    for (QWidget* up = m_focus; up; up = up->parentWidget()) {
        m_followed << up;
        if (up == m_window) {
            break;
        }
    }
    placeRing();
}

void KeyboardFocus::drawRingAround(QWidget* control, QWidget* frame) {
    control->setProperty(ringFrameProperty, QVariant::fromValue<QObject*>(frame));
}

void KeyboardFocus::placeRing() {
    if (!m_focus || m_focus == m_window || !m_focus->isVisible() || !(m_byKeyboard || takesText(m_focus))) {
        m_ring->hide();
        return;
    }
    QWidget* around = m_focus;
    // Only a parent: it lives as long as the control, and its moves are followed with the control's.
    if (auto* frame = qobject_cast<QWidget*>(m_focus->property(ringFrameProperty).value<QObject*>());
        frame && frame->isAncestorOf(m_focus) && frame != m_window) {
        around = frame;
    }
    const int outset = ringGap + ringWidth;
    QRect ring =
        QRect(around->mapTo(m_window, QPoint(0, 0)), around->size()).adjusted(-outset, -outset, outset, outset);
    // Kept inside the window and inside the part of each list the control scrolls in; against such an edge the
    // ring runs along it.
    ring &= m_window->rect();
    for (QWidget* up = m_focus->parentWidget(); up && up != m_window; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(up->parentWidget()); area && area->viewport() == up) {
            ring &= QRect(up->mapTo(m_window, QPoint(0, 0)), up->size());
        }
    }
    if (ring.width() <= 2 * ringWidth || ring.height() <= 2 * ringWidth) {
        m_ring->hide();
        return;
    }
    m_ring->setGeometry(ring);
    m_ring->show();
    m_ring->raise();
    m_ring->update();
}

} // namespace pellix
