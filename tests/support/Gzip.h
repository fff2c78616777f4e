#pragma once

#include <QByteArray>
#include <optional>

namespace pellix::test {

// `bytes` as one gzip member, the form of an upload file.
QByteArray gzip(const QByteArray& bytes);
// The content of gzip data; none when it is not valid gzip.
std::optional<QByteArray> gunzip(const QByteArray& bytes);

} // namespace pellix::test
