#pragma once

#include <QLabel>

#include "theme/Palette.h"

namespace pellix {

// The title that opens every settings section: drawn in upper case with 1 px of tracking, 8 px of space
// below it. The title itself stays as given; only the drawing is upper case.
class SectionHeader : public QLabel {
    Q_OBJECT

public:
    SectionHeader(const QString& title, const Catppuccin::Palette& theme, QWidget* parent = nullptr);

    QString title() const { return m_title; }

private:
    QString m_title;
};

} // namespace pellix
