#pragma once

#include <QList>
#include <QScrollArea>
#include <QWidget>
#include <vector>

#include "theme/Palette.h"

class QLabel;
class QVBoxLayout;

namespace pellix {

class AppState;

// The settings window's root: a scrolling column of the settings sections with a divider between each two
// and a version footer, on the palette's background. Sections that need an account come and go with
// AppState::account().
class SettingsWindowView : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize contentSize{480, 520};

    SettingsWindowView(AppState& appState, const Catppuccin::Palette& palette, QWidget* parent = nullptr);

    // The version the program was built as, or "dev" when the build gave none.
    static QString appVersion();

    // The sections on show, top to bottom.
    QList<QWidget*> sections() const;
    // The first section on show of type `Section`, none when there is none.
    template <typename Section>
    Section* section() const {
        for (QWidget* widget : sections()) {
            if (auto* typed = qobject_cast<Section*>(widget)) {
                return typed;
            }
        }
        return nullptr;
    }
    // The dividers on show, top to bottom.
    QList<QWidget*> dividers() const;
    QLabel* footer() const { return m_footer; }
    QScrollArea* scrollArea() const { return m_scroll; }

private:
    struct Slot {
        QWidget* divider = nullptr; // before the section
        QWidget* section = nullptr;
    };
    // Builds or drops the sections that need an account, then lays the column out in order.
    void arrange();

    AppState& m_appState;
    Catppuccin::Palette m_palette;
    QScrollArea* m_scroll;
    QVBoxLayout* m_column;
    QLabel* m_footer;
    std::vector<Slot> m_slots;
    bool m_hadAccount = false;
};

} // namespace pellix
