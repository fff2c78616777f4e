/*
 * Builds a fixed-width form that collects a privacy, an expiry and a list of literals and hands
 * them to a callback. The constructor lays out the widgets from top to bottom and connects them to
 * the member functions. From then on a click changes `m_selectedPrivacy`, `m_selectedExpires` or
 * `m_redactions` first, and showSelection() or showRedactions() then brings the chips in line with
 * it. push() reads those members and the text still in the field, not the look of the chips, so a
 * new control must store its choice in a member as well.
 */
#include "views/popover/PushConfirmationView.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "discovery/TextPrefix.h"
#include "views/kit/ActionButton.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/FieldLineEdit.h"
#include "views/kit/HoverButton.h"
#include "views/kit/MonoFont.h"
#include "views/kit/SymbolIcon.h"
#include "views/popover/OptionChip.h"
#include "views/popover/SymbolButton.h"

namespace pellix {

namespace {

constexpr int dialogWidth = 280;
// Serves as chip label, as fallback for an unknown default and as the value push() turns into an
// empty string, so the three uses have to share this one constant.
const QString neverOption = QStringLiteral("never");

// The dialog's one filled button: its label in `bg` on `green`.
class FilledButton : public HoverButton {
public:
    FilledButton(const QString& label, const Catppuccin::Palette& theme, QWidget* parent)
        : HoverButton(parent), m_theme(theme) {
        setText(label);
        setFont(monoFont(11));
        // With a fixed policy the layout keeps the button at exactly sizeHint() and does not
        // stretch it.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // The text is drawn centred, so the extra room splits evenly: 12 px at the left and right,
        // 4 px above and below. A text 40 px wide and 14 px high gives a button of 64 by 22.
        return {metrics.horizontalAdvance(text()) + 24, metrics.height() + 8};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_theme.green);
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
        painter.setFont(font());
        // The pen was switched off so that the rectangle gets no outline; without a new pen the
        // text would not be drawn at all.
        painter.setPen(m_theme.bg);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    // Held by value, so painting does not depend on how long the caller's palette lives.
    Catppuccin::Palette m_theme;
};

// One literal of the list: `bgSurface` with corners rounded to 3 px behind its text and remove icon.
class LiteralChip : public QWidget {
public:
    LiteralChip(const QColor& background, QWidget* parent) : QWidget(parent), m_background(background) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_background);
        painter.drawRoundedRect(QRectF(rect()), 3, 3);
    }

private:
    QColor m_background;
};

ElidedLabel* smallLabel(const QString& text, const QColor& color, int pixelSize, QWidget* parent) {
    auto* label = new ElidedLabel(color, monoFont(pixelSize), parent);
    label->setText(text);
    return label;
}

} // namespace

// The strings are the chip labels, in this order from left to right, and also the values handed to
// the push callback; changing one changes both. The list is built on the first call and the
// reference stays valid after that.
const QStringList& PushConfirmationView::privacyOptions() {
    static const QStringList options{QStringLiteral("private"), QStringLiteral("secret"), QStringLiteral("public")};
    return options;
}

const QStringList& PushConfirmationView::expiryOptions() {
    static const QStringList options{neverOption, QStringLiteral("24h"), QStringLiteral("7d"), QStringLiteral("30d")};
    return options;
}

// An expiry that is not among expiryOptions() falls back to "never": "7d" stays "7d", while "12h"
// or an empty string becomes "never". The privacy is stored as given, without such a check.
PushConfirmationView::PushConfirmationView(const QString& title, const QString& defaultPrivacy,
                                           const QString& defaultExpires, bool isUpdate, PushAction onPush,
                                           std::function<void()> onCancel, const Catppuccin::Palette& theme,
                                           QWidget* parent)
    : QWidget(parent), m_theme(theme), m_onPush(std::move(onPush)), m_onCancel(std::move(onCancel)),
      m_selectedPrivacy(defaultPrivacy),
      m_selectedExpires(!defaultExpires.isEmpty() && expiryOptions().contains(defaultExpires) ? defaultExpires
                                                                                              : neverOption) {
    setFixedWidth(dialogWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    m_title = new ElidedLabel(theme.text, monoFont(11), this);
    m_title->setMaxLines(2);
    m_title->setText(title);
    column->addWidget(m_title);

    // The callback only stores the choice; the chip's own handler in addOptionRow() repaints the
    // selection afterwards.
    m_privacyChips = addOptionRow(column, QStringLiteral("Privacy"), privacyOptions(), theme.blue,
                                  [this](const QString& option) { m_selectedPrivacy = option; });
    m_expiryChips = addOptionRow(column, QStringLiteral("Expires"), expiryOptions(), theme.yellow,
                                 [this](const QString& option) { m_selectedExpires = option; });

    auto* section = new QVBoxLayout;
    section->setSpacing(4);
    section->addWidget(smallLabel(QStringLiteral("Redact strings"), theme.textMuted, 9, this));
    m_redactionChips = new QWidget(this);
    m_redactionLayout = new QVBoxLayout(m_redactionChips);
    m_redactionLayout->setContentsMargins(0, 0, 0, 0);
    m_redactionLayout->setSpacing(4);
    // Starts hidden because the list is empty: a box layout skips hidden widgets, so no gap is
    // left between the caption and the field.
    m_redactionChips->hide();
    section->addWidget(m_redactionChips);
    auto* input = new QHBoxLayout;
    input->setSpacing(4);
    m_field = new FieldLineEdit(theme, 10, this);
    m_field->setPlaceholderText(QStringLiteral("literal string..."));
    // Return in the field and the "+ Add" button lead to the same function.
    connect(m_field, &QLineEdit::returnPressed, this, &PushConfirmationView::addRedaction);
    // The stretch factor gives the field all the width the button leaves over.
    input->addWidget(m_field, 1);
    m_addButton = new ActionButton(
        QStringLiteral("+ Add"), theme.green, [this] { addRedaction(); }, this);
    input->addWidget(m_addButton);
    section->addLayout(input);
    column->addLayout(section);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancelButton = new ActionButton(
        QStringLiteral("Cancel"), theme.textMuted,
        [this] {
            // Calling an empty std::function throws, so a view made without a cancel callback
            // ignores the click.
            if (m_onCancel) {
                m_onCancel();
            }
        },
        this);
    buttons->addWidget(m_cancelButton);
    // `isUpdate` changes this label and nothing else; push() does the same in both cases.
    m_pushButton = new FilledButton(isUpdate ? QStringLiteral("Update") : QStringLiteral("Push"), theme, this);
    connect(m_pushButton, &QAbstractButton::clicked, this, &PushConfirmationView::push);
    buttons->addWidget(m_pushButton);
    column->addLayout(buttons);

    // Has to come after both chip lists are assigned, or there would be no chips to mark with the
    // defaults.
    showSelection();
}

// Appends one captioned row to `column` and returns its chips in option order. The caller keeps
// that list, as showSelection() finds the chips through it.
QList<OptionChip*> PushConfirmationView::addOptionRow(QVBoxLayout* column, const QString& label,
                                                      const QStringList& options, const QColor& color,
                                                      const std::function<void(const QString&)>& choose) {
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    ElidedLabel* caption = smallLabel(label, m_theme.textMuted, 9, this);
    // The same width in each row makes the chips of both rows start at the same x position.
    caption->setFixedWidth(50);
    row->addWidget(caption);
    QList<OptionChip*> chips;
    // Parented to the view so that the group outlives this call.
    auto* group = new QButtonGroup(this);
    for (const QString& option : options) {
        auto* chip = new OptionChip(
            option, color,
            [this, choose, option] {
                // The choice is stored before the chips are refreshed, since showSelection()
                // compares them with the stored value. `choose` is captured by copy because the
                // referenced argument is gone once the row is built.
                choose(option);
                showSelection();
            },
            m_theme, this);
        row->addWidget(chip);
        group->addButton(chip);
        chips.append(chip);
    }
    row->addStretch(1);
    column->addLayout(row);
    return chips;
}

// Sets every chip of both rows, selected or not, so the previously chosen one is cleared in the
// same pass.
void PushConfirmationView::showSelection() {
    for (OptionChip* chip : m_privacyChips) {
        chip->setSelected(chip->text() == m_selectedPrivacy);
    }
    for (OptionChip* chip : m_expiryChips) {
        chip->setSelected(chip->text() == m_selectedExpires);
    }
}

void PushConfirmationView::addRedaction() {
    const QString literal = trimHorizontalSpace(m_field->text()).toString();
    // Blank input is ignored and left in the field. Duplicates are accepted: a literal added twice
    // gets two chips, each with its own remove button.
    if (literal.isEmpty()) {
        return;
    }
    m_redactions.append(literal);
    m_field->clear();
    showRedactions();
}

// `index` is a position in `m_redactions` at the time the chips were built. Removing 1 from three
// literals moves the third to position 1, and the rebuild gives its chip that new index.
void PushConfirmationView::removeRedaction(qsizetype index) {
    if (index >= 0 && index < m_redactions.size()) {
        m_redactions.removeAt(index);
        showRedactions();
    }
}

void PushConfirmationView::showRedactions() {
    // A handful of literals at most: the chips are made again on every change.
    while (QLayoutItem* item = m_redactionLayout->takeAt(0)) {
        // A layout item does not own its widget, so both are deleted; the chip takes its label and
        // its remove button along as children.
        delete item->widget();
        delete item;
    }
    // These pointers refer to buttons that were just deleted with their chips.
    m_removeButtons.clear();
    for (qsizetype index = 0; index < m_redactions.size(); ++index) {
        auto* chip = new LiteralChip(m_theme.bgSurface, m_redactionChips);
        auto* layout = new QHBoxLayout(chip);
        layout->setContentsMargins(6, 2, 6, 2);
        layout->setSpacing(4);
        layout->addWidget(smallLabel(m_redactions.at(index), m_theme.text, 10, chip), 1);
        auto* remove = new SymbolButton(Symbol::xmark, 8, m_theme.textMuted, std::nullopt, chip);
        // Captures the position by value; it holds until the next change of the list, which
        // rebuilds all chips.
        connect(remove, &QAbstractButton::clicked, this, [this, index] { removeRedaction(index); });
        layout->addWidget(remove);
        m_redactionLayout->addWidget(chip);
        m_removeButtons.append(remove);
    }
    m_redactionChips->setVisible(!m_redactions.isEmpty());
}

void PushConfirmationView::push() {
    // Works on a copy, so the list and the field stay as they are. With "a" in the list and "b"
    // still typed, the callback gets both, while redactions() still returns only "a".
    QStringList literals = m_redactions;
    // A literal typed but not yet added is one the user means to hide too; pushing it in the clear would
    // leak exactly what they were about to redact.
    const QString pending = trimHorizontalSpace(m_field->text()).toString();
    if (!pending.isEmpty()) {
        literals.append(pending);
    }
    // The callback expects an empty string for no expiry; "24h", "7d" and "30d" go through
    // unchanged.
    const QString expires = m_selectedExpires == neverOption ? QString() : m_selectedExpires;
    if (m_onPush) {
        m_onPush(m_selectedPrivacy, expires, literals);
    }
}

// Paints the backdrop over the full area; the child widgets are drawn on top of it afterwards.
void PushConfirmationView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_theme.bg);
}

} // namespace pellix
