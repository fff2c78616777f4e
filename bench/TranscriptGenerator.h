#pragma once

#include <QByteArray>
#include <QString>
#include <random>

namespace pellix::bench {

// Made-up Claude Code transcripts for the benchmarks: JSON lines of prompts, answers with code, tool calls
// and tool output, with non-ASCII text and, here and there, a credential in the format of each built-in
// redaction rule. A new generator always produces the same lines.
class TranscriptGenerator {
public:
    // One line with its newline.
    QByteArray nextLine();
    // Whole lines until at least `targetBytes` bytes.
    QByteArray generate(qsizetype targetBytes);
    // The same written to a file, holding about a megabyte at a time, for transcripts larger than memory
    // should hold. Throws std::runtime_error when the file cannot be written.
    void writeFile(const QString& path, qint64 targetBytes);

private:
    int uniform(int below) { return int(m_random() % unsigned(below)); }
    bool chance(int percent) { return uniform(100) < percent; }

    QByteArray alnum(int length, const char* alphabet = nullptr);
    // A made-up credential in the format of one of the built-in rules.
    QByteArray token();
    QByteArray words(int count);
    QByteArray code(int lines);
    QByteArray envelope(const char* type, const QByteArray& message);
    QByteArray userLine();
    QByteArray assistantLine();
    QByteArray toolResultLine();

    std::mt19937 m_random{20240601};
    int m_turn = 0;
};

} // namespace pellix::bench
