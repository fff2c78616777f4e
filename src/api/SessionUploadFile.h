#pragma once

#include <QString>
#include <concepts>

namespace pellix {

// The prepared upload file of one session push: the gzip-compressed JSON lines on disk and the size of the
// whole file. A prepared upload record (anything with `url` and `gzipBytes`) converts to it, so the push call
// takes that record as it is.
struct SessionUploadFile {
    QString path;
    qint64 size = 0;

    SessionUploadFile(QString filePath, qint64 fileSize) : path(std::move(filePath)), size(fileSize) {}

    template <typename Prepared>
    requires requires(const Prepared& prepared) {
        { prepared.url } -> std::convertible_to<QString>;
        { prepared.gzipBytes } -> std::convertible_to<qint64>;
    }
    SessionUploadFile(const Prepared& prepared) : path(prepared.url), size(prepared.gzipBytes) {}
};

} // namespace pellix
