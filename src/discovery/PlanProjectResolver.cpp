#include "discovery/PlanProjectResolver.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string.h>

#include "discovery/FileSystem.h"
#include "discovery/ParallelReads.h"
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
    bool indexed = false; // placed by the index rather than by a search of the bytes
    bool placed = false;
};

// The stem a pattern names when the index can answer for it: one without a quote, which a value cannot hold.
std::optional<QByteArray> indexedStem(const QByteArray& pattern) {
    const QByteArray stem = pattern.sliced(kSlugPrefixLength, pattern.size() - kSlugPrefixLength - 1);
    return stem.contains('"') ? std::nullopt : std::optional(stem);
}

// The state a transcript's content is kept under: a link's target's, which the listing of the link's own
// attributes does not give. None when there is no regular file to read.
std::optional<fs::FileStamp> contentStamp(const TranscriptFile& transcript) {
    if (transcript.isRegularFile) {
        return transcript.stamp;
    }
    const auto target = fs::fileAttributes(transcript.path, fs::Links::follow);
    return target && target->isRegularFile ? std::optional(target->stamp) : std::nullopt;
}

// What the transcripts from `from` on name: from the index, and those it does not answer for read at once.
std::vector<TranscriptSlugIndex::Slugs> slugsOfBatch(TranscriptSlugIndex& index,
                                                     const QList<TranscriptFile>& transcripts, qsizetype from,
                                                     qsizetype count, int width) {
    std::vector<TranscriptSlugIndex::Slugs> slugs(static_cast<std::size_t>(count));
    std::vector<std::optional<fs::FileStamp>> stamps(static_cast<std::size_t>(count));
    std::vector<qsizetype> unread;
    for (qsizetype at = 0; at < count; ++at) {
        const auto i = static_cast<std::size_t>(at);
        stamps[i] = contentStamp(transcripts.at(from + at));
        std::optional<TranscriptSlugIndex::Slugs> known;
        if (stamps[i]) {
            known = index.find(transcripts.at(from + at).path, *stamps[i]);
        }
        if (known) {
            slugs[i] = std::move(*known);
        } else {
            unread.push_back(at);
        }
    }
    const auto readAt = [&](qsizetype k) {
        const auto at = static_cast<std::size_t>(unread[static_cast<std::size_t>(k)]);
        return index.slugsOf(transcripts.at(from + qsizetype(at)).path, stamps[at]);
    };
    if (unread.size() > 1) {
        for (auto& [k, read] : readInParallel<TranscriptSlugIndex::Slugs>(PlanProjectResolver::readPool(),
                                                                          qsizetype(unread.size()), width, readAt)) {
            slugs[static_cast<std::size_t>(unread[static_cast<std::size_t>(k)])] = std::move(read);
        }
    } else if (unread.size() == 1) {
        slugs[static_cast<std::size_t>(unread.front())] = readAt(0);
    }
    return slugs;
}

} // namespace

// Transcripts are listed and read on threads of their own, as the search runs on the shared pool and waits for
// them; every task started on it is awaited by the search that started it. One thread more than a listing
// keeps busy: the plan scan reads its plans beside the listing, which would otherwise lose a worker to them.
QThreadPool& PlanProjectResolver::readPool() {
    static QThreadPool* const pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(parallelReadWidth() + 1);
        return created;
    }();
    return *pool;
}

PlanProjectResolver::PlanProjectResolver(QString projectsDir, std::shared_ptr<TranscriptSlugIndex> slugs)
    : m_projectsDir(std::move(projectsDir)),
      m_slugs(slugs ? std::move(slugs) : std::make_shared<TranscriptSlugIndex>()) {}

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

std::optional<QList<TranscriptFile>> PlanProjectResolver::listTranscripts() const {
    // A transcript's own attributes: a link's time, not its target's, places it in the order.
    return listProjectTranscripts(m_projectsDir, fs::Links::noFollow, &readPool(), parallelReadWidth());
}

std::map<QString, QString> PlanProjectResolver::discoverPlanProjects(const QStringList& planFileNames) const {
    if (planFileNames.isEmpty()) {
        return {};
    }
    return discoverPlanProjects(planFileNames, listTranscripts());
}

std::map<QString, QString>
PlanProjectResolver::discoverPlanProjects(const QStringList& planFileNames,
                                          std::optional<QList<TranscriptFile>> listed) const {
    std::map<QString, QString> labels;
    for (auto& [file, placement] : placePlans(planFileNames, std::move(listed))) {
        labels.emplace(file, std::move(placement.label));
    }
    return labels;
}

std::map<QString, PlanPlacement> PlanProjectResolver::placePlans(const QStringList& planFileNames,
                                                                 std::optional<QList<TranscriptFile>> listed,
                                                                 const std::map<QString, QString>& knownLabels) const {
    std::map<QString, PlanPlacement> result;
    std::vector<Target> targets;
    targets.reserve(static_cast<std::size_t>(planFileNames.size()));
    // Stem to the targets it places, for those the index answers; the others are searched for in the bytes.
    QHash<QByteArray, std::vector<std::size_t>> byStem;
    std::vector<std::size_t> searched;
    for (const QString& name : planFileNames) {
        const std::size_t at = targets.size();
        targets.push_back({name, slugPattern(name)});
        if (const std::optional<QByteArray> stem = indexedStem(targets.back().pattern)) {
            targets.back().indexed = true;
            byStem[*stem].push_back(at);
        } else {
            searched.push_back(at);
        }
    }
    if (targets.empty()) {
        return result;
    }

    const int width = parallelReadWidth();
    if (!listed) {
        return result; // no projects folder, or it cannot be listed
    }
    QList<TranscriptFile> transcripts = std::move(*listed);
    // A transcript that is gone is never looked up again, so its entry only takes memory. Pruning when the
    // index holds more entries than there are transcripts keeps it that small without hashing every path on
    // every scan.
    if (m_slugs->size() > transcripts.size()) {
        QSet<QString> present;
        present.reserve(transcripts.size());
        for (const TranscriptFile& transcript : std::as_const(transcripts)) {
            present.insert(transcript.path);
        }
        m_slugs->retainOnly(present);
    }
    std::stable_sort(transcripts.begin(), transcripts.end(),
                     [](const TranscriptFile& a, const TranscriptFile& b) { return a.modified > b.modified; });

    std::size_t remaining = targets.size();
    std::size_t remainingIndexed = targets.size() - searched.size();
    std::map<QString, QString> labelsByDir = knownLabels;
    std::vector<QByteArray> patterns;
    std::vector<std::size_t> hits;
    // Transcripts are taken a few at a time, newest first: those the index does not answer for are read
    // together, then the batch is searched in order.
    const qsizetype batch = 4 * qsizetype(width);
    for (qsizetype from = 0; from < transcripts.size() && remaining > 0; from += batch) {
        const qsizetype count = std::min(batch, transcripts.size() - from);
        const std::vector<TranscriptSlugIndex::Slugs> slugs =
            remainingIndexed > 0 ? slugsOfBatch(*m_slugs, transcripts, from, count, width)
                                 : std::vector<TranscriptSlugIndex::Slugs>(static_cast<std::size_t>(count));
        for (qsizetype at = 0; at < count && remaining > 0; ++at) {
            const TranscriptFile& transcript = transcripts.at(from + at);
            hits.clear();
            if (remainingIndexed > 0) {
                for (const QByteArray& slug : slugs[static_cast<std::size_t>(at)]) {
                    const auto named = byStem.constFind(slug);
                    if (named == byStem.cend()) {
                        continue;
                    }
                    for (std::size_t index : *named) {
                        if (!targets[index].placed) {
                            hits.push_back(index);
                        }
                    }
                }
            }
            if (remaining > remainingIndexed) {
                patterns.clear();
                std::vector<std::size_t> sought;
                for (std::size_t index : searched) {
                    if (!targets[index].placed) {
                        patterns.push_back(targets[index].pattern);
                        sought.push_back(index);
                    }
                }
                for (int found : fileContainsPatterns(transcript.path, patterns)) {
                    hits.push_back(sought[static_cast<std::size_t>(found)]);
                }
            }
            if (hits.empty()) {
                continue;
            }
            auto label = labelsByDir.find(transcript.dir);
            if (label == labelsByDir.end()) {
                label = labelsByDir.emplace(transcript.dir, resolveProjectLabel(transcript.dir)).first;
            }
            for (std::size_t index : hits) {
                Target& target = targets[index];
                target.placed = true;
                result[target.file] = PlanPlacement{transcript.dir, label->second};
                --remaining;
                if (target.indexed) {
                    --remainingIndexed;
                }
            }
        }
    }
    return result;
}

QString PlanProjectResolver::resolveProjectLabel(const QString& folderName) const {
    if (const std::optional<QByteArray> content =
            fs::readSmallFile(m_projectsDir + QLatin1Char('/') + folderName + QStringLiteral("/sessions-index.json"))) {
        const auto json = nlohmann::json::parse(content->constData(), content->constData() + content->size(), nullptr,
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
