#pragma once

#include "views/kit/HoverButton.h"

#include <QColor>
#include <QString>
#include <optional>

namespace pellix {

// The service address in a row's meta line: one line of underlined text in `color`, at 70 % under the
// pointer, cut with "…" where the line has no room for all of it. A tap opens `address` through the opener
// and goes no further, so the row under it neither expands nor collapses.
class ShareAddressLabel : public HoverButton {
    Q_OBJECT

public:
    // The characters the label keeps in sight, with a "…", before it gives up the rest of its room.
    static constexpr qsizetype keptCharacters = 12;

    ShareAddressLabel(const QString& text, const QString& address, const QColor& color, QWidget* parent = nullptr);

    // What a share address shows in a row: the path of `url` (decoded, empty when it has none); none when
    // `url` does not parse as an address, which leaves the label out.
    static std::optional<QString> pathOf(const QString& url);

    // Shows `text`; a click opens `address`, which is also the label's tooltip.
    void setAddress(const QString& text, const QString& address);
    QString address() const { return m_address; }
    QColor effectiveColor() const;
    // The text as drawn at the label's width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_address;
    QColor m_color;
};

} // namespace pellix
