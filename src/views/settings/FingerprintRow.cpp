/*
 * Shows a key fingerprint on one line beside a button that copies it. FingerprintRow holds the
 * full string and hands it to FingerprintText, which works out the shortened form from its current
 * width each time it paints or is asked, so nothing stale survives a resize. A click runs
 * copyFingerprint(), which puts the full string on the clipboard, switches the button to the
 * checkmark through setCopied() and leaves a timer to switch it back.
 */
#include "views/settings/FingerprintRow.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "views/kit/ElidedText.h"
#include "views/kit/HoverButton.h"
#include "views/kit/MonoFont.h"
#include "views/kit/SymbolIcon.h"
#include "views/kit/WholeTextTip.h"
#include "views/settings/SettingsText.h"

namespace pellix {

// One line of text that gives up its middle, not its end, when it is too narrow: both ends of a fingerprint
// are what people compare.
class FingerprintText : public QWidget {
public:
    FingerprintText(const QColor& color, int pixelSize, QWidget* parent = nullptr) : QWidget(parent), m_color(color) {
        setFont(monoFont(pixelSize));
        // Preferred lets the layout squeeze the text below its size hint, down to the width of one
        // ellipsis; the middle is elided once that happens.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    void setText(const QString& text) {
        m_text = text;
        // The size hint is measured from the text, so the layout has to ask for it again; update()
        // alone would repaint at the old width.
        updateGeometry();
        update();
    }
    QString shownText() const { return elidedToWidth(font(), m_text, width(), Qt::ElideMiddle); }

    QSize sizeHint() const override { return {fullTextWidth(font(), m_text), QFontMetrics(font()).height()}; }
    QSize minimumSizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(QStringLiteral("…")), metrics.height()};
    }

protected:
    bool event(QEvent* event) override {
        return showWholeTextTip(this, event, m_text, shownText() != m_text) || QWidget::event(event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(m_color);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
    }

private:
    QColor m_color;
    QString m_text;
};

// The copy symbol, or the checkmark after a copy; its whole frame takes taps.
class FingerprintCopyButton : public HoverButton {
public:
    static constexpr int pointSize = 10;

    explicit FingerprintCopyButton(QWidget* parent = nullptr) : HoverButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // Hides QWidget::show(), so making the widget itself visible through this type needs the
    // qualified name. The colour is invalid until the first call, which the row's constructor
    // makes through setCopied(false).
    void show(Symbol symbol, const QColor& color) {
        m_symbol = symbol;
        m_color = color;
        update();
    }

    QSize sizeHint() const override { return {pointSize, pointSize}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        SymbolIcon::paint(painter, m_symbol, rect(), m_color);
    }

private:
    Symbol m_symbol = Symbol::docOnDoc;
    QColor m_color;
};

FingerprintRow::FingerprintRow(const QString& fingerprint, const Catppuccin::Palette& theme, QWidget* parent)
    : QWidget(parent), m_theme(theme), m_text(new FingerprintText(theme.textDim, 11)),
      m_copyButton(new FingerprintCopyButton) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(settingsLabel(QStringLiteral("Fingerprint"), 10, theme.textMuted));
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    line->addWidget(m_text, 0, Qt::AlignVCenter);
    line->addWidget(m_copyButton, 0, Qt::AlignVCenter);
    line->addStretch(1);
    // Both widgets and their line were created without a parent; adding the line to the column is
    // what makes the widgets children of the row.
    column->addLayout(line);
    connect(m_copyButton, &QAbstractButton::clicked, this, &FingerprintRow::copyFingerprint);
    setFingerprint(fingerprint);
    setCopied(false);
}

void FingerprintRow::setFingerprint(const QString& fingerprint) {
    m_fingerprint = fingerprint;
    m_text->setText(fingerprint);
}

QAbstractButton* FingerprintRow::copyButton() const {
    return m_copyButton;
}

QString FingerprintRow::shownText() const {
    return m_text->shownText();
}

void FingerprintRow::copyFingerprint() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_fingerprint);
    setCopied(true);
    // Passing this as context drops the callback if the row is destroyed first. With 2000 ms and
    // copies at 0 and 1500 ms, the checkmark goes at about 2000 ms and the second timer, at about
    // 3500 ms, finds it already off.
    QTimer::singleShot(m_copiedDuration, this, [this] { setCopied(false); });
}

void FingerprintRow::setCopied(bool copied) {
    m_copied = copied;
    m_copyButton->show(copied ? Symbol::checkmark : Symbol::docOnDoc, copied ? m_theme.green : m_theme.textMuted);
}

} // namespace pellix
