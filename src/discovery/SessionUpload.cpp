#include "discovery/SessionUpload.h"

#include <QFile>
#include <QStringDecoder>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

#include "common/HomePaths.h"
#include "discovery/FileSystem.h"
#include "discovery/GzipFileWriter.h"
#include "discovery/JsonSafeSplice.h"
#include "discovery/LineSplitter.h"
#include "discovery/RedactionService.h"

namespace pellix::SessionUpload {

namespace {

constexpr qsizetype kReadChunkBytes = 0x100000; // 1 MiB
// Lines are redacted in batches of about this size, so that handing them between threads costs little
// next to the work on them.
constexpr qsizetype kBatchBytes = 0x40000;

QString newUploadPath() {
    const QString folder = HomePaths::tempDir();
    // The platform answers an empty path when the folder that TMPDIR names does not exist; the file must
    // then not land in the root folder.
    if (folder.isEmpty()) {
        throw std::system_error(ENOENT, std::generic_category(), "The temporary folder does not exist");
    }
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return folder + QStringLiteral("/qx-push-") + uuid + QStringLiteral(".ndjson.gz");
}

void throwIfStopped(const std::stop_token& stop) {
    if (stop.stop_requested()) {
        throw UploadError::cancelled();
    }
}

// Applies the ad-hoc strings and the rules to text. Holds compiled rules with matcher state: one per thread.
class LineRedactor {
public:
    LineRedactor(const QStringList& adhocRedactions, const RedactRules& rules) : m_rules(rules) {
        for (const QString& literal : adhocRedactions) {
            if (!literal.isEmpty()) {
                m_literals << literal;
            }
        }
    }

    // Appends the redacted line and its newline to `out`; returns the number of rule markers put in.
    int redactLine(QByteArrayView line, QByteArray& out) {
        const bool validUtf8 = line.isValidUtf8();
        if (m_literals.isEmpty() && m_rules.ruleCount() == 0 && validUtf8) {
            out.append(line);
            out.append('\n');
            return 0;
        }
        QString text = decodeLine(line);
        std::optional<bool> isJson;
        bool changed = false;
        if (!m_literals.isEmpty()) {
            QString replaced = JsonSafeSplice::replaceLiterals(text, m_literals, isJson);
            // replaceLiterals looks at JSON only once a literal was found.
            if (isJson.has_value() && replaced != text) {
                text = std::move(replaced);
                changed = true;
            }
        }

        QList<MatchRange> ranges;
        collect(text, ranges);
        // An escape can hide a secret from the rules: the generic secret rule does not see a quoted value
        // when the quotes stand escaped inside a JSON string.
        const bool hasEscapes = text.contains(u'\\');
        int count = 0;
        if (!ranges.isEmpty() || hasEscapes) {
            std::optional<JsonStringMap> map;
            if (isJson.value_or(true)) {
                map = JsonSafeSplice::mapJsonText(text);
            }
            if (map) {
                searchStrings(text, *map, ranges);
            } else if (hasEscapes) {
                // Not complete JSON (a last line cut short, say), yet its strings hide secrets behind escapes
                // all the same.
                searchEscapedStrings(text, JsonSafeSplice::mapStringsLeniently(text), ranges);
            }
            if (changed) {
                keepMarkersWhole(text, ranges);
            }
            if (map) {
                ranges = JsonSafeSplice::confineToStrings(*map, ranges);
            }
            if (!ranges.isEmpty()) {
                const QList<MatchRange> joined = RedactionService::mergeRanges(std::move(ranges));
                text = RedactionService::replaceRanges(text, joined);
                count = int(joined.size());
                changed = true;
            }
        }

        if (!changed && validUtf8) {
            out.append(line);
        } else {
            out.append(text.toUtf8());
        }
        out.append('\n');
        return count;
    }

    // For metadata values, which are plain text wherever they came from.
    QString redactText(const QString& original) {
        std::optional<bool> isJson = false;
        const QString text = JsonSafeSplice::replaceLiterals(original, m_literals, isJson);
        QList<MatchRange> ranges;
        collect(text, ranges);
        if (text != original) {
            keepMarkersWhole(text, ranges);
        }
        if (ranges.isEmpty()) {
            return text;
        }
        return RedactionService::replaceRanges(text, RedactionService::mergeRanges(std::move(ranges)));
    }

private:
    static QString decodeLine(QByteArrayView line) {
        // The plain decoder drops a byte order mark at the start, which would change every such line that
        // gets redacted.
        if (line.startsWith("\xEF\xBB\xBF")) {
            QStringDecoder decoder(QStringDecoder::Utf8,
                                   QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
            return decoder.decode(line);
        }
        return QString::fromUtf8(line);
    }

    // The markers that the ad-hoc strings put in are no text of the session: a rule matching inside one
    // would mark and count it again, and one reaching into it would cut it. Spans inside a marker are
    // dropped; spans reaching into one take all of it.
    static void keepMarkersWhole(const QString& text, QList<MatchRange>& ranges) {
        if (ranges.isEmpty()) {
            return;
        }
        const QList<MatchRange> markers = JsonSafeSplice::findLiteral(text, RedactionService::marker());
        if (markers.isEmpty()) {
            return;
        }
        // The marker holding the character at `at`.
        const auto holding = [&markers](qsizetype at) -> const MatchRange* {
            auto after = std::upper_bound(markers.begin(), markers.end(), at,
                                          [](qsizetype p, const MatchRange& m) { return p < m.start; });
            return after != markers.begin() && at < std::prev(after)->end ? &*std::prev(after) : nullptr;
        };
        // The marker that `at` falls strictly inside of, between two of its characters.
        const auto splitting = [&holding](qsizetype at) {
            const MatchRange* marker = holding(at);
            return marker && marker->start < at ? marker : nullptr;
        };
        const auto withinMarker = [&](const MatchRange& range) {
            if (range.start == range.end) {
                return splitting(range.start) != nullptr;
            }
            const MatchRange* marker = holding(range.start);
            return marker && range.end <= marker->end;
        };
        QList<MatchRange> kept;
        kept.reserve(ranges.size());
        for (MatchRange range : std::as_const(ranges)) {
            if (withinMarker(range)) {
                continue;
            }
            if (const MatchRange* marker = splitting(range.start)) {
                range.start = marker->start;
            }
            if (const MatchRange* marker = splitting(range.end)) {
                range.end = marker->end;
            }
            kept.append(range);
        }
        ranges = std::move(kept);
    }

    void collect(const QString& text, QList<MatchRange>& ranges) {
        if (const std::optional<RedactionError> error = m_rules.collect(text, 0, text.size(), ranges)) {
            throw UploadError(UploadError::Kind::redactionFailed, error->message());
        }
    }

    // Searches string values as a reader of the JSON sees them, where the whole-line search may have missed
    // something: in strings with escapes (decoded, the rules see quotes and line breaks as they are), and
    // in every string once a match crossed a string's end or started between strings (such a match hides
    // the same rule's matches in the strings after it, or is dropped whole).
    void searchStrings(const QString& text, const JsonStringMap& map, QList<MatchRange>& ranges) {
        const qsizetype before = ranges.size();
        if (crossesStrings(map, ranges)) {
            for (const MatchRange& string : map.strings) {
                searchDecoded(text, string, ranges);
            }
            searchAcrossValues(text, map, ranges);
        } else {
            searchEscapedStrings(text, map, ranges);
        }
        if (ranges.size() > before) {
            removeDuplicates(ranges);
        }
    }

    // Searches the decoded value of every string that holds an escape.
    void searchEscapedStrings(const QString& text, const JsonStringMap& map, QList<MatchRange>& ranges) {
        auto escape = map.escapes.begin();
        for (const MatchRange& string : map.strings) {
            while (escape != map.escapes.end() && escape->start < string.start) {
                ++escape;
            }
            if (escape != map.escapes.end() && escape->start < string.end) {
                searchDecoded(text, string, ranges);
            }
        }
    }

    void searchDecoded(const QString& text, const MatchRange& string, QList<MatchRange>& ranges) {
        JsonSafeSplice::decodeJsonString(text, string, m_decoded);
        QList<MatchRange> found;
        collect(m_decoded.value, found);
        for (const MatchRange& span : std::as_const(found)) {
            ranges.append(m_decoded.toText(span));
        }
    }

    // A secret may run on from one value string into the next (a private key split over two strings of one
    // line). The values are searched joined by line feeds, so that a rule stops between them wherever it
    // stops at the end of a line; a match that spans several covers its part of each.
    void searchAcrossValues(const QString& text, const JsonStringMap& map, QList<MatchRange>& ranges) {
        struct Value {
            size_t string;
            qsizetype begin; // in the joined text
            qsizetype end;
        };
        std::vector<Value> values;
        QString joined;
        for (size_t i = 0; i < map.strings.size(); ++i) {
            if (map.keys[i]) {
                continue;
            }
            if (!values.empty()) {
                joined += u'\n';
            }
            const qsizetype begin = joined.size();
            joined += JsonSafeSplice::decodeJsonString(text, map.strings[i]).value;
            values.push_back({i, begin, joined.size()});
        }
        if (values.size() < 2) {
            return;
        }
        QList<MatchRange> found;
        collect(joined, found);
        for (const MatchRange& span : std::as_const(found)) {
            auto value = std::upper_bound(values.begin(), values.end(), span.start,
                                          [](qsizetype p, const Value& v) { return p < v.begin; });
            if (value == values.begin()) {
                continue;
            }
            --value;
            if (span.end <= value->end) {
                continue; // within one value: its own search found it
            }
            for (; value != values.end() && value->begin < span.end; ++value) {
                const qsizetype from = std::max(span.start, value->begin) - value->begin;
                const qsizetype to = std::min(span.end, value->end) - value->begin;
                if (from < to) {
                    const MatchRange& string = map.strings[value->string];
                    ranges.append(JsonSafeSplice::decodeJsonString(text, string).toText({from, to}));
                }
            }
        }
    }

    // Whether a match starts outside every string or ends past the end of its own.
    static bool crossesStrings(const JsonStringMap& map, const QList<MatchRange>& ranges) {
        for (const MatchRange& range : ranges) {
            auto after = std::upper_bound(map.strings.begin(), map.strings.end(), range.start,
                                          [](qsizetype p, const MatchRange& s) { return p < s.start; });
            if (after == map.strings.begin() || range.end > std::prev(after)->end) {
                return true;
            }
        }
        return false;
    }

    // The same match found by the whole-line search and by the search of its string counts once.
    static void removeDuplicates(QList<MatchRange>& ranges) {
        std::sort(ranges.begin(), ranges.end(), [](const MatchRange& a, const MatchRange& b) {
            return a.start != b.start ? a.start < b.start : a.end < b.end;
        });
        ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
    }

    QStringList m_literals;
    RedactionService::Compiled m_rules;
    JsonSafeSplice::DecodedJsonString m_decoded;
};

// Redacts batches of lines on worker threads while the calling thread reads the source and compresses the
// finished batches, in their order, into the writer. At most a fixed number of batches are under way, so
// memory stays bounded however long the transcript is. A source of one batch is redacted on the calling
// thread without starting any worker.
class RedactionPipeline {
public:
    RedactionPipeline(const QStringList& adhocRedactions, const RedactRules& rules, GzipFileWriter& writer,
                      LineRedactor& callerRedactor, std::stop_token stop)
        : m_adhoc(adhocRedactions), m_rules(rules), m_writer(writer), m_callerRedactor(callerRedactor),
          m_stopToken(std::move(stop)) {
        const unsigned cores = unsigned(std::max(1, QThread::idealThreadCount()));
        // A redacting thread per core: the calling thread mostly waits, and the compressors run on threads of
        // their own, so fewer would leave cores idle whenever redaction is the slower stage.
        m_workerCount = std::clamp<unsigned>(cores, 1, 8);
        m_maxInFlight = 2 * m_workerCount + 2;
    }

    ~RedactionPipeline() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
            m_queue.clear();
        }
        m_workAvailable.notify_all();
        for (std::thread& worker : m_workers) {
            worker.join();
        }
    }

    RedactionPipeline(const RedactionPipeline&) = delete;
    RedactionPipeline& operator=(const RedactionPipeline&) = delete;

    // Takes one non-empty line without its newline.
    void add(QByteArrayView line) {
        if (!m_current) {
            m_current = freshBatch();
        }
        m_current->input.append(line);
        m_current->ends.push_back(m_current->input.size());
        if (m_current->input.size() >= kBatchBytes) {
            submit();
        }
    }

    // Redacts and writes everything added so far; throws the first failure.
    void finish() {
        if (m_current) {
            submit();
        }
        if (m_workers.empty() && m_inFlight.size() == 1) {
            Batch& only = *m_inFlight.front();
            process(only, m_callerRedactor);
            only.done = true;
        }
        while (!m_inFlight.empty()) {
            writeOldest();
        }
    }

    qint64 rawBytes() const { return m_rawBytes; }
    qint64 recordCount() const { return m_recordCount; }
    qint64 redactions() const { return m_redactions; }

private:
    struct Batch {
        QByteArray input;
        std::vector<qsizetype> ends;
        QByteArray output;
        qint64 redactions = 0;
        std::exception_ptr error;
        bool done = false;
    };

    static void process(Batch& batch, LineRedactor& redactor) {
        try {
            batch.output.reserve(batch.input.size() + qsizetype(batch.ends.size()));
            qsizetype start = 0;
            for (const qsizetype end : batch.ends) {
                batch.redactions +=
                    redactor.redactLine(QByteArrayView(batch.input).sliced(start, end - start), batch.output);
                start = end;
            }
        } catch (...) {
            batch.error = std::current_exception();
        }
    }

    // A batch to fill, with the room of one written before when there is one: new buffers of this size
    // cost a page fault every few kilobytes.
    std::shared_ptr<Batch> freshBatch() {
        if (m_spare.empty()) {
            auto batch = std::make_shared<Batch>();
            batch->input.reserve(kBatchBytes + kBatchBytes / 4);
            return batch;
        }
        std::shared_ptr<Batch> batch = std::move(m_spare.back());
        m_spare.pop_back();
        return batch;
    }

    void recycle(std::shared_ptr<Batch> batch) {
        // One very long line leaves its batch with room that is not worth keeping.
        if (batch->input.capacity() > 2 * kBatchBytes || batch->output.capacity() > 4 * kBatchBytes) {
            return;
        }
        batch->input.resize(0);
        batch->ends.clear();
        batch->output.resize(0);
        batch->redactions = 0;
        batch->done = false;
        m_spare.push_back(std::move(batch));
    }

    void submit() {
        // A transcript in memory comes as one chunk: its batches are where a stop can end it.
        throwIfStopped(m_stopToken);
        std::shared_ptr<Batch> batch = std::move(m_current);
        m_recordCount += qint64(batch->ends.size());
        m_inFlight.push_back(batch);
        if (m_workers.empty() && m_inFlight.size() == 1) {
            return; // perhaps the only batch: wait and see before starting threads
        }
        if (m_workers.empty()) {
            startWorkers();
        }
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(batch));
        }
        m_workAvailable.notify_one();
        while (m_inFlight.size() >= m_maxInFlight) {
            writeOldest();
        }
    }

    void startWorkers() {
        {
            // The batch held back to see whether more would come goes to the workers first.
            std::lock_guard lock(m_mutex);
            m_queue.push_back(m_inFlight.front());
        }
        for (unsigned i = 0; i < m_workerCount; ++i) {
            m_workers.emplace_back([this] { workerLoop(); });
        }
    }

    void workerLoop() {
        std::optional<LineRedactor> redactor;
        std::exception_ptr setupFailure;
        try {
            redactor.emplace(m_adhoc, m_rules);
        } catch (...) {
            // Every batch this thread takes then carries the failure, so the caller never waits in vain.
            setupFailure = std::current_exception();
        }
        while (true) {
            std::shared_ptr<Batch> batch;
            {
                std::unique_lock lock(m_mutex);
                m_workAvailable.wait(lock, [this] { return m_stop || !m_queue.empty(); });
                if (m_stop) {
                    return;
                }
                batch = std::move(m_queue.front());
                m_queue.pop_front();
            }
            if (setupFailure) {
                batch->error = setupFailure;
            } else {
                process(*batch, *redactor);
            }
            {
                std::lock_guard lock(m_mutex);
                batch->done = true;
            }
            m_batchDone.notify_all();
        }
    }

    void writeOldest() {
        std::shared_ptr<Batch> batch = m_inFlight.front();
        {
            std::unique_lock lock(m_mutex);
            m_batchDone.wait(lock, [&] { return batch->done; });
        }
        m_inFlight.pop_front();
        if (batch->error) {
            std::rethrow_exception(batch->error);
        }
        m_writer.write(batch->output);
        m_rawBytes += batch->output.size();
        m_redactions += batch->redactions;
        recycle(std::move(batch));
    }

    const QStringList& m_adhoc;
    const RedactRules& m_rules;
    GzipFileWriter& m_writer;
    LineRedactor& m_callerRedactor;
    const std::stop_token m_stopToken;
    unsigned m_workerCount = 1;
    size_t m_maxInFlight = 4;

    std::shared_ptr<Batch> m_current;
    // Written batches, emptied for reuse.
    std::vector<std::shared_ptr<Batch>> m_spare;
    // Submitted batches in source order, until they are written.
    std::deque<std::shared_ptr<Batch>> m_inFlight;
    qint64 m_rawBytes = 0;
    qint64 m_recordCount = 0;
    qint64 m_redactions = 0;

    std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_batchDone;
    // Batches waiting for a worker.
    std::deque<std::shared_ptr<Batch>> m_queue;
    bool m_stop = false;
    std::vector<std::thread> m_workers;
};

QByteArray metadataLine(nlohmann::json metadata, LineRedactor& redactor, const TitleCut& cutTitle) {
    if (metadata.is_object()) {
        // The title is the first prompt, where people paste keys.
        for (const char* key : {"title", "project_label"}) {
            auto value = metadata.find(key);
            if (value != metadata.end() && value->is_string()) {
                const QString text = QString::fromStdString(value->get<std::string>());
                QString redacted = redactor.redactText(text);
                if (cutTitle && value.key() == "title") {
                    redacted = cutTitle(redacted);
                    if (redacted.isEmpty()) {
                        metadata.erase(value);
                        continue;
                    }
                }
                *value = redacted.toStdString();
            }
        }
    }
    QByteArray line = QByteArray::fromStdString(metadata.dump());
    line.append('\n');
    return line;
}

// Returns the next chunk of the source, or an empty view when it is exhausted; the view stays valid until
// the next call. Throws when the source cannot be read.
Prepared prepareCore(const nlohmann::json& metadata, const ChunkReader& read, const QStringList& adhocRedactions,
                     const RedactRules& rules, const TitleCut& cutTitle, const Control& control) {
    throwIfStopped(control.stop);
    const QString path = newUploadPath();
    if (control.onFileNamed) {
        control.onFileNamed(path);
    }
    std::optional<GzipFileWriter> writer;
    try {
        // Compression keeps every core busy; the redaction workers share them.
        writer.emplace(path, std::max(1, QThread::idealThreadCount()));
    } catch (const std::system_error& error) {
        // The name is taken: the file there is someone else's and stays.
        if (error.code() != std::errc::file_exists) {
            QFile::remove(path);
        }
        throw;
    } catch (...) {
        QFile::remove(path);
        throw;
    }

    try {
        // A caller that stops and then removes the files it was told of may have done so before this one was
        // made: the stop is seen here, and the file goes with the clean-up below.
        throwIfStopped(control.stop);
        LineRedactor redactor(adhocRedactions, rules);
        writer->write(metadataLine(metadata, redactor, cutTitle));

        RedactionPipeline pipeline(adhocRedactions, rules, *writer, redactor, control.stop);
        LineSplitter splitter;
        const auto onLine = [&pipeline](QByteArrayView line) {
            if (!line.isEmpty()) {
                pipeline.add(line);
            }
        };
        while (true) {
            const QByteArrayView chunk = read();
            throwIfStopped(control.stop);
            if (chunk.isEmpty()) {
                break;
            }
            splitter.push(chunk, onLine);
        }
        if (splitter.pendingBytes() > 0) {
            onLine(splitter.takePending());
        }
        pipeline.finish();
        const GzipFileWriter::Counts counts = writer->finish();

        Prepared prepared;
        prepared.url = path;
        prepared.rawBytes = pipeline.rawBytes();
        prepared.gzipBytes = counts.gzipBytes;
        prepared.recordCount = pipeline.recordCount();
        prepared.redactions = pipeline.redactions();
        return prepared;
    } catch (...) {
        writer->cancel();
        QFile::remove(path);
        throw;
    }
}

// The transcript file, open for reading; closed when it goes out of scope.
class SourceFile {
public:
    explicit SourceFile(const QString& path) : m_path(path), m_file(path) {
        if (!m_file.isOpen()) {
            throw std::system_error(errno, std::generic_category(), describe("Cannot open"));
        }
    }

    QByteArrayView readChunk() {
        m_buffer.resize(kReadChunkBytes);
        const qint64 got = m_file.read(m_buffer.data(), m_buffer.size());
        if (got < 0) {
            throw std::system_error(errno, std::generic_category(), describe("Cannot read"));
        }
        return QByteArrayView(m_buffer.constData(), qsizetype(got));
    }

private:
    std::string describe(const char* what) const { return QStringLiteral("%1 %2").arg(what, m_path).toStdString(); }

    QString m_path;
    fs::ReadingFile m_file;
    QByteArray m_buffer;
};

} // namespace

void Prepared::discard() const {
    if (!url.isEmpty()) {
        QFile::remove(url);
    }
}

Prepared prepare(const nlohmann::json& metadata, const QString& sourcePath, const QStringList& adhocRedactions,
                 const RedactRules& rules, const TitleCut& cutTitle, const Control& control) {
    SourceFile source(sourcePath);
    return prepareCore(
        metadata, [&source] { return source.readChunk(); }, adhocRedactions, rules, cutTitle, control);
}

Prepared prepare(const nlohmann::json& metadata, const ChunkReader& readChunk, const QStringList& adhocRedactions,
                 const RedactRules& rules, const TitleCut& cutTitle, const Control& control) {
    return prepareCore(metadata, readChunk, adhocRedactions, rules, cutTitle, control);
}

Prepared prepare(const nlohmann::json& metadata, const QByteArray& contents, const QStringList& adhocRedactions,
                 const RedactRules& rules, const TitleCut& cutTitle, const Control& control) {
    bool given = false;
    return prepareCore(
        metadata,
        [&]() {
            if (given) {
                return QByteArrayView();
            }
            given = true;
            return QByteArrayView(contents);
        },
        adhocRedactions, rules, cutTitle, control);
}

QString redactText(const QString& text, const QStringList& adhocRedactions, const RedactRules& rules) {
    return LineRedactor(adhocRedactions, rules).redactText(text);
}

} // namespace pellix::SessionUpload
