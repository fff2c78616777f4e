#include "discovery/PlanProjectResolver.h"

#include <QFile>
#include <QHash>
#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string.h>

#include "discovery/FileSystem.h"
#include "discovery/ProjectLabels.h"
#include "discovery/TranscriptListing.h"

namespace pellix {

namespace {

constexpr qint64 kChunkSize = 65536;
constexpr char kSlugPrefix[] = "\"slug\":\"";
constexpr qsizetype kSlugPrefixLength = sizeof(kSlugPrefix) - 1;

// Every plan's pattern starts with the same member name, so rather than searching each chunk once per plan, the
// chunk is searched once for the member name and the value behind each occurrence is looked up. A value ends at
// the first quote, so this finds exactly the patterns whose value holds no quote; any other pattern is searched
// for as a plain byte sequence.
class PatternMatcher {
public:
    explicit PatternMatcher(const std::vector<QByteArray>& patterns) : m_patterns(patterns) {
        m_found.assign(patterns.size(), false);
        m_remaining = static_cast<qsizetype>(patterns.size());
        for (int index = 0; index < static_cast<int>(patterns.size()); ++index) {
            const QByteArray& pattern = patterns[static_cast<std::size_t>(index)];
            if (pattern.size() > kSlugPrefixLength && pattern.startsWith(kSlugPrefix) && pattern.endsWith('"')) {
                const QByteArray value = pattern.sliced(kSlugPrefixLength, pattern.size() - kSlugPrefixLength - 1);
                if (!value.contains('"')) {
                    m_byValue[value].push_back(index);
                    m_longestValue = std::max(m_longestValue, value.size());
                    ++m_slugRemaining;
                    continue;
                }
            }
            m_plain.push_back(index);
        }
    }

    bool done() const { return m_remaining == 0; }

    void search(const char* data, qsizetype size) {
        if (m_slugRemaining > 0) {
            searchSlugValues(data, size);
        }
        for (int index : m_plain) {
            if (m_found[static_cast<std::size_t>(index)]) {
                continue;
            }
            const QByteArray& pattern = m_patterns[static_cast<std::size_t>(index)];
            if (pattern.size() <= size && ::memmem(data, static_cast<std::size_t>(size), pattern.constData(),
                                                   static_cast<std::size_t>(pattern.size())) != nullptr) {
                markFound(index);
            }
        }
    }

    std::vector<int> found() const {
        std::vector<int> result;
        for (std::size_t index = 0; index < m_found.size(); ++index) {
            if (m_found[index]) {
                result.push_back(static_cast<int>(index));
            }
        }
        return result;
    }

private:
    void searchSlugValues(const char* data, qsizetype size) {
        const char* const end = data + size;
        const char* cursor = data;
        while (m_slugRemaining > 0 && cursor < end) {
            const auto* hit = static_cast<const char*>(
                ::memmem(cursor, static_cast<std::size_t>(end - cursor), kSlugPrefix, kSlugPrefixLength));
            if (hit == nullptr) {
                return;
            }
            // The member name can overlap itself by its quote, so the next search starts one byte further on.
            cursor = hit + 1;
            const char* valueStart = hit + kSlugPrefixLength;
            const qsizetype window = std::min<qsizetype>(end - valueStart, m_longestValue + 1);
            const auto* quote =
                static_cast<const char*>(std::memchr(valueStart, '"', static_cast<std::size_t>(window)));
            if (quote == nullptr) {
                continue;
            }
            const auto entry = m_byValue.constFind(QByteArray::fromRawData(valueStart, quote - valueStart));
            if (entry == m_byValue.cend()) {
                continue;
            }
            for (int index : *entry) {
                if (!m_found[static_cast<std::size_t>(index)]) {
                    markFound(index);
                    --m_slugRemaining;
                }
            }
        }
    }

    void markFound(int index) {
        m_found[static_cast<std::size_t>(index)] = true;
        --m_remaining;
    }

    const std::vector<QByteArray>& m_patterns;
    std::vector<bool> m_found;
    qsizetype m_remaining = 0;
    QHash<QByteArray, std::vector<int>> m_byValue;
    qsizetype m_longestValue = 0;
    qsizetype m_slugRemaining = 0;
    std::vector<int> m_plain;
};

struct Target {
    QString file;
    QByteArray pattern;
};

} // namespace

PlanProjectResolver::PlanProjectResolver(QString projectsDir) : m_projectsDir(std::move(projectsDir)) {}

QByteArray PlanProjectResolver::slugPattern(const QString& planFileName) {
    QString stem = planFileName;
    if (stem.endsWith(QStringLiteral(".md"))) {
        stem.chop(3);
    }
    return QByteArray(kSlugPrefix) + stem.toUtf8() + '"';
}

std::vector<int> PlanProjectResolver::fileContainsPatterns(const QString& path,
                                                           const std::vector<QByteArray>& patterns) {
    if (patterns.empty()) {
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        return {};
    }
    qsizetype longest = 0;
    for (const QByteArray& pattern : patterns) {
        longest = std::max(longest, pattern.size());
    }
    // A pattern that straddles two chunks lies whole in the last (longest - 1) bytes of one buffer and the next
    // chunk, so those bytes are searched again.
    const qsizetype overlap = std::max<qsizetype>(longest - 1, 0);

    PatternMatcher matcher(patterns);
    QByteArray buffer(overlap + kChunkSize, Qt::Uninitialized);
    qsizetype carry = 0;
    while (!matcher.done()) {
        // A read error ends the search like the end of the file; what was found before it counts.
        const qint64 read = file.read(buffer.data() + carry, kChunkSize);
        if (read <= 0) {
            break;
        }
        const qsizetype size = carry + read;
        matcher.search(buffer.constData(), size);
        const qsizetype keep = std::min(overlap, size);
        std::memmove(buffer.data(), buffer.constData() + size - keep, static_cast<std::size_t>(keep));
        carry = keep;
    }
    return matcher.found();
}

std::map<QString, QString> PlanProjectResolver::discoverPlanProjects(const QStringList& planFileNames) const {
    std::map<QString, QString> result;
    std::vector<Target> targets;
    targets.reserve(static_cast<std::size_t>(planFileNames.size()));
    for (const QString& name : planFileNames) {
        targets.push_back({name, slugPattern(name)});
    }
    if (targets.empty()) {
        return result;
    }

    // A transcript's own attributes: a link's time, not its target's, places it in the order.
    auto listed = listProjectTranscripts(m_projectsDir, fs::Links::noFollow);
    if (!listed) {
        return result; // no projects folder, or it cannot be listed
    }
    QList<TranscriptFile> transcripts = std::move(*listed);
    std::stable_sort(transcripts.begin(), transcripts.end(),
                     [](const TranscriptFile& a, const TranscriptFile& b) { return a.modified > b.modified; });

    std::map<QString, QString> labelsByDir;
    std::vector<QByteArray> patterns;
    for (const TranscriptFile& transcript : transcripts) {
        if (targets.empty()) {
            break;
        }
        patterns.clear();
        for (const Target& target : targets) {
            patterns.push_back(target.pattern);
        }
        const std::vector<int> hits = fileContainsPatterns(transcript.path, patterns);
        if (hits.empty()) {
            continue;
        }
        auto label = labelsByDir.find(transcript.dir);
        if (label == labelsByDir.end()) {
            label = labelsByDir.emplace(transcript.dir, resolveProjectLabel(transcript.dir)).first;
        }
        for (int hit : hits) {
            result[targets[static_cast<std::size_t>(hit)].file] = label->second;
        }
        for (auto hit = hits.rbegin(); hit != hits.rend(); ++hit) {
            targets.erase(targets.begin() + *hit);
        }
    }
    return result;
}

QString PlanProjectResolver::resolveProjectLabel(const QString& folderName) const {
    QFile index(m_projectsDir + QLatin1Char('/') + folderName + QStringLiteral("/sessions-index.json"));
    if (index.open(QIODevice::ReadOnly)) {
        const QByteArray content = index.readAll();
        const auto json = nlohmann::json::parse(content.constData(), content.constData() + content.size(), nullptr,
                                                /*allow_exceptions=*/false);
        if (json.is_object()) {
            const auto member = json.find("originalPath");
            if (member != json.end() && member->is_string()) {
                const QString originalPath = QString::fromStdString(member->get<std::string>());
                if (!originalPath.isEmpty()) {
                    return projectLabelFromAbsPath(originalPath);
                }
            }
        }
    }
    if (const auto folder = probeOriginalPath(folderName)) {
        return projectLabelFromAbsPath(*folder);
    }
    return decodeEncodedProjectPath(folderName);
}

} // namespace pellix
