#pragma once

#include <QList>
#include <QString>
#include <QTextLayout>

namespace pellix {

// Plain text with colour spans (foreground, background) given as ranges of UTF-16 positions into `text`.
// Never interpreted as markup.
struct StyledText {
    QString text;
    QList<QTextLayout::FormatRange> formats;
};

} // namespace pellix
