/*
 * Produces a gzip file by writing the header itself, a raw deflate stream after it and the
 * checksum trailer last. Data given to write() goes either through zlib on the calling thread or
 * to ParallelDeflate, and both paths end in writeToFile, which also counts the bytes of the file.
 * The first error in write() or finish() is stored and thrown again by later calls. Finishing and
 * cancelling both release the encoder before the descriptor is closed.
 */
#include "discovery/GzipFileWriter.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <zlib.h>

#include "discovery/ParallelDeflate.h"

namespace pellix {
namespace {

// ID1, ID2, deflate, no flags, no time stamp, no extra flags, Unix.
constexpr std::array<unsigned char, 10> gzipHeader{0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03};

// zlib takes 32-bit counts, so buffers are fed in slices; small ones cost nothing, as zlib buffers its
// window itself.
constexpr std::size_t maxSlice = 1u << 20;

// The default level: what every user pays in upload time and storage quota is worth more than the CPU time
// saved by a lower one, now that blocks compress on all cores.
constexpr int compressionLevel = 6;

// Callers pass errno as an argument, so it is captured before the string work here can change it.
std::system_error fileError(int code, const char* action, const QString& path) {
    return std::system_error(code, std::generic_category(),
                             std::string("cannot ") + action + " " + QFile::encodeName(path).toStdString());
}

} // namespace

const char* gzipErrorName(GzipError error) {
    switch (error) {
    case GzipError::initFailed:
        return "initFailed";
    case GzipError::encodeFailed:
        return "encodeFailed";
    case GzipError::closed:
        return "closed";
    }
    return "unknown";
}

GzipFileWriter::GzipFileWriter(const QString& path, int threads)
    : m_path(path), m_stream(std::make_unique<z_stream_s>()) {
    // With a null buffer, crc32 returns the starting value for a running checksum.
    m_crc = crc32(0L, Z_NULL, 0);
    // Exclusive creation: an upload file never replaces, or writes through, something already there.
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        throw fileError(errno, "create", path);
    }
    if (threads > 1) {
        try {
            m_parallel = std::make_unique<ParallelDeflate>(
                compressionLevel, threads,
                [this](const unsigned char* bytes, std::size_t count) { writeToFile(bytes, count); });
        } catch (...) {
            // The destructor does not run when a constructor throws, so each failure path from
            // here on closes the descriptor itself.
            closeQuietly();
            throw;
        }
    } else {
        m_outBuffer = std::make_unique<unsigned char[]>(outCapacity);
        // Negative window bits select raw deflate, without zlib's own header and trailer, because
        // the gzip ones are written separately.
        if (deflateInit2(m_stream.get(), compressionLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            m_outBuffer.reset();
            closeQuietly();
            throw GzipException(GzipError::initFailed);
        }
        m_streamActive = true;
    }
    try {
        writeToFile(gzipHeader.data(), gzipHeader.size());
    } catch (...) {
        releaseStream();
        closeQuietly();
        throw;
    }
}

GzipFileWriter::~GzipFileWriter() {
    releaseStream();
    closeQuietly();
}

void GzipFileWriter::write(QByteArrayView data) {
    // A stored failure is checked before the finished flag, so callers see the original cause and
    // not a plain "closed".
    if (m_failure) {
        std::rethrow_exception(m_failure);
    }
    if (m_finished) {
        throw GzipException(GzipError::closed);
    }
    if (data.isEmpty()) {
        return;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const auto size = static_cast<std::size_t>(data.size());
    m_rawBytes += static_cast<std::int64_t>(size);
    try {
        if (m_parallel) {
            m_parallel->write(bytes, size);
        } else {
            // The checksum covers the uncompressed input. On the parallel path m_crc keeps its
            // starting value until finish() fetches the result.
            m_crc = crc32_z(m_crc, bytes, size);
            encode(bytes, size, false);
        }
    } catch (...) {
        fail(std::current_exception());
    }
}

GzipFileWriter::Counts GzipFileWriter::finish() {
    if (m_failure) {
        std::rethrow_exception(m_failure);
    }
    // Cancelling sets m_finished too, so this test must come before the one that returns the
    // counts.
    if (m_cancelled) {
        throw GzipException(GzipError::closed);
    }
    if (m_finished) {
        return {m_rawBytes, m_compressedBytes};
    }
    try {
        if (m_parallel) {
            m_crc = m_parallel->finish();
        } else {
            // No input is left, but the encoder still has to flush what it holds and end the
            // stream.
            encode(nullptr, 0, true);
        }
    } catch (...) {
        fail(std::current_exception());
    }
    releaseStream();
    m_finished = true;

    const auto crc = static_cast<std::uint32_t>(m_crc);
    // The trailer stores the length modulo 2^32: an input of 4294967301 bytes is recorded as 5.
    const auto length = static_cast<std::uint32_t>(static_cast<std::uint64_t>(m_rawBytes));
    std::array<unsigned char, 8> trailer{};
    for (int n = 0; n < 4; ++n) {
        // Both numbers go out lowest byte first, so a checksum of 0x11223344 is written as 44 33
        // 22 11.
        trailer[n] = static_cast<unsigned char>(crc >> (8 * n));
        trailer[4 + n] = static_cast<unsigned char>(length >> (8 * n));
    }
    try {
        writeToFile(trailer.data(), trailer.size());
    } catch (...) {
        // m_finished is already set, so a later cancel() would return without closing the file.
        closeQuietly();
        fail(std::current_exception());
    }
    const int fd = m_fd;
    // Cleared before closing, so that the destructor cannot close the same number again, even when
    // close reports an error.
    m_fd = -1;
    if (::close(fd) != 0) {
        fail(std::make_exception_ptr(fileError(errno, "close", m_path)));
    }
    return {m_rawBytes, m_compressedBytes};
}

void GzipFileWriter::cancel() noexcept {
    if (m_finished) {
        return;
    }
    releaseStream();
    m_finished = true;
    m_cancelled = true;
    closeQuietly();
}

// Feeds the input in slices and drains the output after each deflate call. The outer loop runs its
// body at least once, which lets a call with no input finish the stream.
void GzipFileWriter::encode(const unsigned char* source, std::size_t count, bool finalize) {
    z_stream_s& stream = *m_stream;
    do {
        const std::size_t slice = std::min(count, maxSlice);
        // zlib reads its input through a non-const pointer but never writes to it.
        stream.next_in = const_cast<unsigned char*>(source);
        stream.avail_in = static_cast<uInt>(slice);
        source = source == nullptr ? nullptr : source + slice;
        count -= slice;
        // Only the final slice may ask for Z_FINISH. That slice then loops until Z_STREAM_END,
        // however many output buffers it takes.
        const bool last = finalize && count == 0;
        for (;;) {
            stream.next_out = m_outBuffer.get();
            stream.avail_out = static_cast<uInt>(outCapacity);
            const int status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            const std::size_t produced = outCapacity - stream.avail_out;
            if (produced > 0) {
                writeToFile(m_outBuffer.get(), produced);
            }
            if (status == Z_STREAM_END) {
                break;
            }
            // This happens when the previous call filled the output buffer exactly and left
            // nothing pending, so it is no error.
            if (status == Z_BUF_ERROR && !last && stream.avail_in == 0) {
                break; // nothing left to do for this input
            }
            if (status != Z_OK) {
                throw GzipException(GzipError::encodeFailed);
            }
            // A full output buffer may leave compressed bytes pending inside zlib.
            if (!last && stream.avail_in == 0 && stream.avail_out != 0) {
                break;
            }
        }
    } while (count > 0);
}

void GzipFileWriter::writeToFile(const unsigned char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(m_fd, bytes, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw fileError(errno, "write", m_path);
        }
        // The system may accept only part of the buffer, so the loop goes on from the first
        // unwritten byte.
        bytes += written;
        count -= static_cast<std::size_t>(written);
        m_compressedBytes += written;
    }
}

void GzipFileWriter::releaseStream() noexcept {
    m_parallel.reset();
    // The flag keeps deflateEnd to a stream that was initialised and not yet ended, which makes
    // repeated calls harmless.
    if (m_streamActive) {
        deflateEnd(m_stream.get());
        m_streamActive = false;
    }
}

void GzipFileWriter::closeQuietly() noexcept {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

// Call it only with a real exception, since a null pointer cannot be rethrown.
void GzipFileWriter::fail(std::exception_ptr error) {
    m_failure = error;
    std::rethrow_exception(error);
}

} // namespace pellix
