#pragma once

#include <QByteArray>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pellix {

// Gathers, from a transcript fed to it a run of bytes at a time, every value that follows the member name
// `"slug":"` up to the next double quote: the stems of the plans the transcript names. A value holds no quote,
// so `"slug":"<stem>"` occurs in the file exactly when the stem is among the values, for every stem without a
// quote. Longer values than any file name's are dropped, as no plan can be named by them.
class SlugCollector {
public:
    static constexpr std::string_view kMember = R"("slug":")";
    // A file name has at most 255 bytes; even decoded with replacement characters its stem stays below this.
    static constexpr std::size_t kLongestValue = 1024;

    // Takes `size` bytes that continue those taken before.
    void add(const char* data, std::size_t size);

    // The values seen so far, sorted, each once.
    std::vector<QByteArray> values() const;

private:
    // Records the values of the members that begin in `data` before `startsBefore`; returns where the bytes
    // begin that the next run may still be needed for.
    std::size_t scan(const char* data, std::size_t size, std::size_t startsBefore);
    void addValue(const char* data, std::size_t size);

    std::vector<QByteArray> m_values;
    // The end of the previous run that a member or value begun in it may continue from.
    std::string m_carry;
};

} // namespace pellix
