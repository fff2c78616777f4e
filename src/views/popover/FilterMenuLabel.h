#pragma once

#include "views/kit/HoverButton.h"

#include <QStringList>
#include <functional>
#include <optional>

#include "theme/Palette.h"
#include "views/kit/SymbolIcon.h"

class QMenu;

namespace pellix {

// The label of one of the filter bar's menus (project, sort, branch): its text at 10 px in `textMuted`, an
// optional leading symbol, on `blue` at 15 % while its filter is in force, else `textMuted` at 10 % under the
// pointer. The whole padded, rounded rectangle takes the pointer and taps; a tap opens the menu below it.
//
// A name from the files can be of any length: the label asks for its whole text but gives way down to its
// first few characters and a "…", and the open menu is never wider than the window it opens from, its long
// entries cut with "…" and named whole in their tooltips.
class FilterMenuLabel : public HoverButton {
    Q_OBJECT

public:
    // The characters the label keeps in sight, with a "…", when the row has no room for its whole text.
    static constexpr qsizetype keptCharacters = 8;

    FilterMenuLabel(std::optional<Symbol> symbol, int paddingY, const Catppuccin::Palette& theme,
                    QWidget* parent = nullptr);

    QMenu* menu() const { return m_menu; }
    // Fills the menu with `allEntry`, a separator and one entry per value, titled with the value and holding
    // it as its data; each entry hands its value (none for the first) to `choose`.
    void setChoices(const QString& allEntry, const QStringList& values,
                    const std::function<void(const std::optional<QString>&)>& choose);
    // The text as drawn at the label's width.
    QString shownText() const;
    bool isActive() const { return m_active; }
    void setActive(bool active);
    // What is drawn behind the text right now; none for nothing.
    std::optional<QColor> currentBackground() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Opens the menu under the label, inside the width of the label's window.
    void openMenu();
    // The width the text takes with the padding and the symbol around it.
    int widthFor(const QString& shown) const;
    // Cuts the entries of values that would make the menu wider than `maxWidth`, and gives those their whole
    // value as tooltip; the others show their value whole.
    void fitEntries(int maxWidth);

    Catppuccin::Palette m_theme;
    std::optional<Symbol> m_symbol;
    int m_paddingY;
    QMenu* m_menu;
    bool m_active = false;
};

} // namespace pellix
