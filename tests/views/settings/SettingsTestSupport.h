#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QTest>
#include <memory>

#include "settings/ConfigService.h"
#include "support/TempHome.h"
#include "views/kit/ElidedLabel.h"

namespace pellix::test {

// What the settings file says now, read by a fresh settings object.
inline std::unique_ptr<ConfigService> readBack() {
    return std::make_unique<ConfigService>();
}

// A settings file that exists but is not UTF-8: every setter then fails and leaves it alone.
inline void breakSettingsFile(TempHome& home) {
    home.write(QStringLiteral(".qx/config.toml"), QByteArray("[global]\nprivacy = \"\xff\xfe\"\n"));
}

inline void tap(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton);
}

inline QColor textColor(const QLabel* label) {
    return label->palette().color(QPalette::WindowText);
}

inline QColor textColor(const ElidedLabel* label) {
    return label->color();
}

} // namespace pellix::test
