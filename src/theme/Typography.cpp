/*
 * Adds two font files from the resource bundle to Qt's application fonts, once per process, and
 * keeps the ids obtained.
 */
#include "theme/Typography.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <mutex>

#include "theme/resource_bundle_accessor.h"

namespace pellix::Typography {

namespace {

QList<int>& fontIds() {
    static QList<int> ids;
    return ids;
}

} // namespace

void registerFonts() {
    static std::once_flag once;
    std::call_once(once, [] {
        const QString bundle = ResourceBundle::module();
        for (const char* font : {"JetBrainsMono-Regular", "JetBrainsMono-Bold"}) {
            const QString path = bundle + QLatin1Char('/') + QLatin1String(font) + QStringLiteral(".ttf");
            if (!QFileInfo(path).isFile()) {
                continue;
            }
            // Qt returns -1 for a file it cannot load, so such an id is not kept.
            const int id = QFontDatabase::addApplicationFont(path);
            if (id >= 0) {
                fontIds().append(id);
            }
        }
    });
}

// Refers to the live list, which is empty until registerFonts has added a font.
const QList<int>& registeredFontIds() {
    return fontIds();
}

} // namespace pellix::Typography
