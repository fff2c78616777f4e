/*
 * Prints text as UTF-8 lines and reads text strictly, leaving the file checks to
 * RegularFileReader.
 */
#include "common/Diagnostics.h"

#include <QStringDecoder>
#include <cstdio>

namespace pellix {

void printLine(const QString& line) {
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // Stdout to a pipe or file is block-buffered; unflushed lines would show late.
    std::fflush(stdout);
}

std::optional<QString> readUtf8File(const QString& path, qint64 limit) {
    const RegularFileReader::Result file = RegularFileReader::read(path, limit);
    if (!file.ok()) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(file.bytes);
    // Asked only now, because the decoding runs during the conversion to QString above.
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

} // namespace pellix
