#include "views/popover/ShareAddressLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QUrl>

#include "views/kit/ElidedText.h"
#include "views/kit/MonoFont.h"
#include "views/kit/UrlOpener.h"
#include "views/kit/WholeTextTip.h"
#include "views/popover/WidgetBackground.h"

namespace pellix {

ShareAddressLabel::ShareAddressLabel(const QString& text, const QString& address, const QColor& color, QWidget* parent)
    : HoverButton(parent), m_address(address), m_color(color) {
    QFont font = monoFont(10);
    font.setUnderline(true);
    setFont(font);
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The hand-off's outcome is not reported: the browser shows its own failures.
    connect(this, &QAbstractButton::clicked, this, [this] { UrlOpener::open(m_address); });
}

std::optional<QString> ShareAddressLabel::pathOf(const QString& url) {
    if (url.isEmpty()) {
        return std::nullopt;
    }
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) {
        return std::nullopt;
    }
    return parsed.path(QUrl::FullyDecoded);
}

void ShareAddressLabel::setAddress(const QString& text, const QString& address) {
    m_address = address;
    // The label shows the path; where a click goes shows whole on hover.
    setToolTip(plainTextTip(address));
    if (text != this->text()) {
        setText(text);
        updateGeometry();
    }
}

QColor ShareAddressLabel::effectiveColor() const {
    return isHovered() ? withOpacity(m_color, 0.7) : m_color;
}

QString ShareAddressLabel::shownText() const {
    return elidedToWidth(font(), text(), width());
}

QSize ShareAddressLabel::sizeHint() const {
    return {fullTextWidth(font(), text()), QFontMetrics(font()).height()};
}

QSize ShareAddressLabel::minimumSizeHint() const {
    // Gives way to the rest of the line, but keeps its first characters and the "…" in sight as long as the
    // line has room for them.
    if (text().size() <= keptCharacters) {
        return sizeHint();
    }
    // Qt's cut keeps a character only with room to spare beyond it: one pixel more than the text takes.
    return {fullTextWidth(font(), text().left(keptCharacters) + QChar(0x2026)) + 1, QFontMetrics(font()).height()};
}

void ShareAddressLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(effectiveColor());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

} // namespace pellix
