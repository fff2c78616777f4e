/*
 * Converts whole buffers to and from gzip with zlib: gzip compresses in one call into a buffer
 * sized beforehand, while gunzip collects its output piece by piece, as the content's size is not
 * known.
 */
#include "support/Gzip.h"

#include <zlib.h>

namespace pellix::test {

namespace {
// 15 is zlib's largest window (32 KB); adding 16 selects the gzip wrapper instead of the zlib one.
constexpr int gzipWindowBits = 15 + 16;
} // namespace

QByteArray gzip(const QByteArray& bytes) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, gzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return {};
    }
    // Has to hold the whole result, since deflate is called only once: if room ran out it would
    // not return Z_STREAM_END, and the caller would get an empty array.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(bytes.size())) + 32), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return result == Z_STREAM_END ? out : QByteArray();
}

std::optional<QByteArray> gunzip(const QByteArray& bytes) {
    z_stream stream{};
    if (inflateInit2(&stream, gzipWindowBits) != Z_OK) {
        return std::nullopt;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    QByteArray out;
    char buffer[16384];
    int result = Z_OK;
    // 40000 bytes of content take three rounds (16384, 16384, 7232). Input that is cut off ends
    // the loop with Z_BUF_ERROR.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
    }
    inflateEnd(&stream);
    // Bytes left after the first member, even a second member, make the whole input invalid.
    if (result != Z_STREAM_END || stream.avail_in != 0) {
        return std::nullopt;
    }
    return out;
}

} // namespace pellix::test
