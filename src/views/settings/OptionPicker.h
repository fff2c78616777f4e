#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "theme/Palette.h"
#include "views/settings/OptionButton.h"

class QLabel;

namespace pellix {

// One row of the defaults section: a label 50 px wide, a chip per choice side by side, then an optional hint
// in parentheses. A chip is selected when its value equals the stored value exactly; a stored value that
// matches none leaves every chip unselected. A tap on a chip other than the selected one hands its value to
// `onChange`; the row shows the change when the owner calls setSelected().
class OptionPicker : public QWidget {
    Q_OBJECT

public:
    struct Option {
        QString label;
        QString value;
    };
    enum class Kind { privacy, expiry };

    OptionPicker(Kind kind, const QString& label, QList<Option> options, std::function<void(const QString&)> onChange,
                 const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    // Privacy chips carry the colour of their level; expiry chips are always blue.
    static QColor colorForPrivacy(const QString& privacy, const Catppuccin::Palette& theme);

    void setSelected(const QString& selected, const std::optional<QString>& effectiveHint);
    QString selected() const { return m_selected; }

    const QList<OptionButton*>& chips() const { return m_chips; }
    // The chip whose value is `value`, none when no chip has it.
    OptionButton* chip(const QString& value) const;
    // The hint as drawn ("(private)"), or empty while there is none.
    QString hintText() const;

private:
    QList<Option> m_options;
    std::function<void(const QString&)> m_onChange;
    QString m_selected;
    QList<OptionButton*> m_chips;
    QLabel* m_hint;
};

} // namespace pellix
