#pragma once

#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <exception>
#include <memory>

struct z_stream_s;

namespace pellix {

class ParallelDeflate;

enum class GzipError {
    // The encoder cannot be started.
    initFailed,
    // The encoder reported an error.
    encodeFailed,
    // The writer was cancelled, or finished, before this call.
    closed,
};

// The case name, which stands for the error wherever it is printed.
const char* gzipErrorName(GzipError error);

class GzipException : public std::exception {
public:
    explicit GzipException(GzipError error) : m_error(error) {}
    GzipError error() const { return m_error; }
    const char* what() const noexcept override { return gzipErrorName(m_error); }

private:
    GzipError m_error;
};

// Writes one gzip file (a single member) one buffer at a time: each buffer handed to write() is compressed as it
// arrives and the compressed bytes go to the file through one fixed output buffer, so input of any length
// takes bounded memory. One owner uses a writer from one thread; several writers may run at once.
//
// With more than one thread, the input is deflated in blocks on that many worker threads (ParallelDeflate):
// the file is still one gzip member with the same content, and memory stays bounded.
//
// Failures of the file itself (it exists already, the disk is full) are thrown as std::system_error,
// encoder failures as GzipException. The writer never deletes its file: its owner does.
class GzipFileWriter {
public:
    struct Counts {
        // Bytes given to write(), uncompressed.
        std::int64_t rawBytes = 0;
        // Bytes of the file: header, compressed data and trailer.
        std::int64_t gzipBytes = 0;
    };

    static constexpr std::size_t outCapacity = 0x40000;

    // Creates the file at `path` (which must not exist yet) with mode 0600 and writes the gzip header.
    explicit GzipFileWriter(const QString& path, int threads = 1);
    ~GzipFileWriter();
    GzipFileWriter(const GzipFileWriter&) = delete;
    GzipFileWriter& operator=(const GzipFileWriter&) = delete;

    // Compresses `data` into the file. An empty buffer changes nothing.
    void write(QByteArrayView data);

    // Ends the stream, writes the CRC-32 and length trailer and closes the file. A second call returns the
    // same counts. After cancel(), or once a write has failed, it throws instead: such a file is not whole.
    Counts finish();

    // Ends the writer without a trailer and closes the file. Does nothing after finish().
    void cancel() noexcept;

private:
    void encode(const unsigned char* source, std::size_t count, bool finalize);
    void writeToFile(const unsigned char* bytes, std::size_t count);
    void releaseStream() noexcept;
    void closeQuietly() noexcept;
    [[noreturn]] void fail(std::exception_ptr error);

    QString m_path;
    int m_fd = -1;
    std::unique_ptr<z_stream_s> m_stream;
    bool m_streamActive = false;
    std::unique_ptr<ParallelDeflate> m_parallel;
    std::unique_ptr<unsigned char[]> m_outBuffer;
    // zlib's running CRC-32 of everything given to write(), conditioning included.
    unsigned long m_crc = 0;
    std::int64_t m_rawBytes = 0;
    std::int64_t m_compressedBytes = 0;
    bool m_finished = false;
    bool m_cancelled = false;
    // The first failure of the file or the encoder; every later write() and finish() reports it again,
    // because the file then lacks data.
    std::exception_ptr m_failure;
};

} // namespace pellix
