#pragma once

#include <QString>
#include <optional>
#include <string_view>
#include <unicode/regex.h>

namespace pellix {

// The pattern whose matches are removed from prompt texts before they become titles or previews: an
// opening tag, the shortest run of anything, a closing tag ("<note>x</note>"). Compiled once, shared
// read-only; make a matcher per use.
const icu::RegexPattern& systemTagRegex();

// `text` with every match of `systemTagRegex` removed.
QString stripSystemTags(const QString& text);

// A title from a prompt: tags stripped, white space trimmed, cut to 100 characters; none when nothing is
// left.
std::optional<QString> titleFromPrompt(const QString& prompt);

// The title and turn count of a Claude Code transcript.
struct QuickScanResult {
    std::optional<QString> title;
    qint64 turns = 0;

    bool operator==(const QuickScanResult&) const = default;
};

class SlugCollector;

// Reads a transcript in 64 KiB chunks: lines are parsed as JSON only until a title is found, later turns
// are counted by byte markers. A file that cannot be opened gives no title and 0 turns; a read error
// midway returns what was gathered. Reentrant. When `slugs` is given, every byte read is handed to it too,
// and `complete` (when given) tells whether the read reached the end of the file.
QuickScanResult scanSessionFile(const QString& path, SlugCollector* slugs = nullptr, bool* complete = nullptr);

// The prompt that `scanSessionFile` takes the title of `path` from, whole and as written (tags and white
// space included); none when no line gives a title. Reads only up to that line.
std::optional<QString> scanTitlePrompt(const QString& path);

// The line rules of the quick scan, fed one line at a time. The file scan hands it the lines up to the title
// and applies the same marker rule to the rest a chunk at a time.
class TranscriptLineScanner {
public:
    // One line without its line feed.
    void addLine(std::string_view line);
    const QuickScanResult& result() const { return m_result; }
    // The prompt the title was taken from, whole.
    const std::optional<QString>& titlePrompt() const { return m_titlePrompt; }

private:
    void jsonRule(std::string_view line);
    void markerRule(std::string_view line);

    QuickScanResult m_result;
    std::optional<QString> m_titlePrompt;
};

} // namespace pellix
