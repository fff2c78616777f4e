#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace pellix::bench {

// Writes transcripts that look like Claude Code's: JSON lines of prompts, assistant answers, tool calls
// with code and tool output, with a token of one of the built-in credential formats (API keys of every
// vendor, database URLs, bearer tokens, PEM keys, password assignments) in about one line in twelve.
// The same seed gives the same bytes.
class TranscriptGenerator {
public:
    explicit TranscriptGenerator(std::uint64_t seed = 42);

    // One transcript line with its newline.
    QByteArray nextLine();

    // About `bytes` bytes of whole lines.
    QByteArray generate(qint64 bytes);
    // Streams about `bytes` bytes of whole lines into a file, holding one line at a time. Throws
    // std::runtime_error when the file cannot be written.
    void writeFile(const QString& path, qint64 bytes);

    // One token of each built-in format, in the order of the built-in rules.
    QByteArray token(int format);
    static constexpr int kFormatCount = 20;

private:
    std::uint64_t next();
    int below(int n) { return int(next() % std::uint64_t(n)); }
    QByteArray pick(const char* alphabet, int length);
    QByteArray words(int count);
    QByteArray prose(bool withToken);
    QByteArray code();
    QByteArray toolOutput(bool withToken);
    QByteArray header(const char* type);

    std::uint64_t m_state;
    std::uint64_t m_counter = 0;
};

} // namespace pellix::bench
