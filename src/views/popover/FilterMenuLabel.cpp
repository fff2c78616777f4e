#include "views/popover/FilterMenuLabel.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "views/kit/ElidedText.h"
#include "views/kit/MonoFont.h"
#include "views/kit/WholeTextTip.h"
#include "views/popover/WidgetBackground.h"

namespace pellix {

namespace {
constexpr int paddingX = 6;
constexpr int symbolSize = 8;
constexpr int symbolSpacing = 2;

// A menu title shows an ampersand as a character, not as a shortcut mark.
QString menuTitle(QString text) {
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return text;
}

// The value an entry stands for; none for the entries of our own (the clearing one, the sort orders).
std::optional<QString> entryValue(const QAction* action) {
    return action->data().typeId() == QMetaType::QString ? std::optional<QString>(action->data().toString())
                                                         : std::nullopt;
}

} // namespace

FilterMenuLabel::FilterMenuLabel(std::optional<Symbol> symbol, int paddingY, const Catppuccin::Palette& theme,
                                 QWidget* parent)
    : HoverButton(parent), m_theme(theme), m_symbol(symbol), m_paddingY(paddingY), m_menu(new QMenu(this)) {
    setFont(monoFont(10));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_menu->setFont(monoFont(11));
    m_menu->setToolTipsVisible(true);
    connect(this, &QAbstractButton::clicked, this, &FilterMenuLabel::openMenu);
}

void FilterMenuLabel::setChoices(const QString& allEntry, const QStringList& values,
                                 const std::function<void(const std::optional<QString>&)>& choose) {
    m_menu->clear();
    m_menu->addAction(allEntry, [choose] { choose(std::nullopt); });
    m_menu->addSeparator();
    for (const QString& value : values) {
        QAction* action = m_menu->addAction(menuTitle(value), [choose, value] { choose(value); });
        action->setData(value);
    }
    // A rescan can bring new entries while the menu is open.
    if (m_menu->isVisible()) {
        fitEntries(window()->width());
    }
}

void FilterMenuLabel::openMenu() {
    const QWidget* window = this->window();
    fitEntries(window->width());
    // Under the label, moved left where it would reach past the window's right edge.
    const int left = window->mapToGlobal(QPoint(0, 0)).x();
    QPoint at = mapToGlobal(QPoint(0, height()));
    at.setX(std::max(left, std::min(at.x(), left + window->width() - m_menu->sizeHint().width())));
    m_menu->popup(at);
}

void FilterMenuLabel::fitEntries(int maxWidth) {
    const QList<QAction*> entries = m_menu->actions();
    const QFont font = m_menu->font();
    int widest = 0;
    for (QAction* entry : entries) {
        if (const std::optional<QString> value = entryValue(entry)) {
            entry->setText(menuTitle(*value));
            entry->setToolTip(QString());
            widest = std::max(widest, fullTextWidth(font, *value));
        }
    }
    m_menu->ensurePolished();
    // The menu's frame and margins stay the same whatever its entries say; its own measure of a text can
    // still differ from ours by a pixel, so the entries are cut again until the menu fits.
    int over = m_menu->sizeHint().width() - maxWidth;
    int room = widest - over;
    while (over > 0 && room > 0) {
        for (QAction* entry : entries) {
            const std::optional<QString> value = entryValue(entry);
            if (value && fullTextWidth(font, *value) > room) {
                entry->setText(menuTitle(elidedToWidth(font, *value, room)));
                entry->setToolTip(plainTextTip(*value));
            }
        }
        over = m_menu->sizeHint().width() - maxWidth;
        room -= std::max(over, 0);
    }
}

void FilterMenuLabel::setActive(bool active) {
    if (active != m_active) {
        m_active = active;
        update();
    }
}

std::optional<QColor> FilterMenuLabel::currentBackground() const {
    if (m_active) {
        return withOpacity(m_theme.blue, 0.15);
    }
    if (isHovered()) {
        return withOpacity(m_theme.textMuted, 0.1);
    }
    return std::nullopt;
}

int FilterMenuLabel::widthFor(const QString& shown) const {
    return fullTextWidth(font(), shown) + 2 * paddingX + (m_symbol ? symbolSize + symbolSpacing : 0);
}

QString FilterMenuLabel::shownText() const {
    return elidedToWidth(font(), text(), width() - widthFor(QString()));
}

QSize FilterMenuLabel::sizeHint() const {
    return {widthFor(text()), QFontMetrics(font()).height() + 2 * m_paddingY};
}

QSize FilterMenuLabel::minimumSizeHint() const {
    if (text().size() <= keptCharacters) {
        return sizeHint();
    }
    // Qt's cut keeps a character only with room to spare beyond it: one pixel more than the text takes.
    return {widthFor(text().left(keptCharacters) + QChar(0x2026)) + 1, sizeHint().height()};
}

void FilterMenuLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (const std::optional<QColor> background = currentBackground()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(shape, *background);
    }
    QRect content = rect().adjusted(paddingX, m_paddingY, -paddingX, -m_paddingY);
    if (m_symbol) {
        const QRectF box(content.left(), content.center().y() - symbolSize / 2.0 + 0.5, symbolSize, symbolSize);
        SymbolIcon::paint(painter, *m_symbol, box, m_theme.textMuted);
        content.setLeft(content.left() + symbolSize + symbolSpacing);
    }
    painter.setFont(font());
    painter.setPen(m_theme.textMuted);
    painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

} // namespace pellix
