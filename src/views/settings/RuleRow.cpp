/*
 * Shows one redaction rule and reports what the user does with it; the row itself changes no rule.
 * The pencil goes straight to `onEdit`, while the cross and the "Delete?" button both lead to
 * tapDelete(), where a TwoStepConfirm decides whether the tap counts. Its armedChanged signal
 * swaps the two delete controls.
 */
#include "views/settings/RuleRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "views/kit/ActionButton.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/MonoFont.h"
#include "views/kit/TwoStepConfirm.h"
#include "views/settings/SettingsText.h"
#include "views/settings/SymbolTapButton.h"

namespace pellix {

RuleRow::RuleRow(const RedactRule& rule, std::function<void()> onEdit, std::function<void()> onDelete,
                 const Catppuccin::Palette& theme, QWidget* parent)
    : HoverStrip(theme, parent), m_rule(rule), m_onDelete(std::move(onDelete)),
      m_name(new ElidedLabel(rule.name.isEmpty() ? theme.textDim : theme.text, monoFont(11))),
      m_pattern(new ElidedLabel(theme.textDim, monoFont(9))),
      m_edit(new SymbolTapButton(Symbol::pencil, theme.textMuted, 10)),
      m_delete(new SymbolTapButton(Symbol::xmark, theme.textMuted, 10)),
      m_confirmDelete(new ActionButton(QStringLiteral("Delete?"), theme.red, {})),
      m_deleteConfirm(new TwoStepConfirm(this)) {
    // A name may hold line breaks or other control characters (a pasted text); the row shows it on one line.
    QString shown = rule.name.isEmpty() ? QStringLiteral("unnamed") : rule.name;
    // Works on a copy, so rule() still returns the name as stored: "a", a line break and "b" show
    // as "a b".
    for (QChar& c : shown) {
        if (c.category() == QChar::Other_Control) {
            c = u' ';
        }
    }
    m_name->setText(shown);
    m_pattern->setText(rule.pattern);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(1);
    texts->addWidget(m_name);
    texts->addWidget(m_pattern);

    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(8);
    controls->addWidget(m_edit, 0, Qt::AlignVCenter);
    controls->addWidget(m_delete, 0, Qt::AlignVCenter);
    controls->addWidget(m_confirmDelete, 0, Qt::AlignVCenter);
    // Hidden by hand because armedChanged reports only later changes, and the row starts unarmed.
    m_confirmDelete->hide();

    // The labels and buttons were made without a parent; this layout, installed on the row, makes
    // the row their owner.
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(8, 4, 8, 4);
    line->setSpacing(0);
    // The texts take the spare width, which keeps the controls at the right edge.
    line->addLayout(texts, 1);
    line->addSpacing(8);
    line->addLayout(controls);
    line->setAlignment(controls, Qt::AlignTop);

    connect(m_edit, &SymbolTapButton::clicked, this, [onEdit = std::move(onEdit)] {
        if (onEdit) {
            onEdit();
        }
    });
    connect(m_delete, &SymbolTapButton::clicked, this, &RuleRow::tapDelete);
    connect(m_confirmDelete, &ActionButton::clicked, this, &RuleRow::tapDelete);
    connect(m_deleteConfirm, &TwoStepConfirm::armedChanged, this, [this](bool armed) {
        m_delete->setVisible(!armed);
        m_confirmDelete->setVisible(armed);
    });
}

void RuleRow::tapDelete() {
    // The tap that only arms returns false, so `onDelete` runs on the confirming one.
    if (m_deleteConfirm->tap() && m_onDelete) {
        m_onDelete();
    }
}

void RuleRow::paintEvent(QPaintEvent*) {
    // Without a background colour the row paints nothing and its parent shows through.
    if (const std::optional<QColor> background = currentBackground()) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(*background);
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }
}

} // namespace pellix
