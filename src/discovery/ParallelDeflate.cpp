#include "discovery/ParallelDeflate.h"

#include <algorithm>
#include <zlib.h>

#include "discovery/GzipFileWriter.h"

namespace pellix {

struct ParallelDeflate::Block {
    std::vector<unsigned char> dictionary;
    std::vector<unsigned char> input;
    std::vector<unsigned char> output;
    std::size_t inputBytes = 0;
    unsigned long crc = 0;
    bool last = false;
    bool failed = false;
    bool done = false;
};

// One raw DEFLATE encoder, reset for every block; each thread keeps its own.
class ParallelDeflate::Encoder {
public:
    explicit Encoder(int level) {
        if (deflateInit2(&m_stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            throw GzipException(GzipError::initFailed);
        }
    }
    ~Encoder() { deflateEnd(&m_stream); }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    void compress(Block& block) {
        block.inputBytes = block.input.size();
        block.crc = crc32_z(crc32(0L, Z_NULL, 0), block.input.data(), block.input.size());
        block.failed = !deflateBlock(block);
        block.input = {};
        block.dictionary = {};
    }

private:
    bool deflateBlock(Block& block) {
        if (deflateReset(&m_stream) != Z_OK) {
            return false;
        }
        if (!block.dictionary.empty() && deflateSetDictionary(&m_stream, block.dictionary.data(),
                                                              static_cast<uInt>(block.dictionary.size())) != Z_OK) {
            return false;
        }
        // A block that is not the last ends on a byte boundary (an empty stored block), so that the next
        // one, compressed elsewhere, can simply follow it.
        const int flush = block.last ? Z_FINISH : Z_SYNC_FLUSH;
        block.output.resize(deflateBound(&m_stream, static_cast<uLong>(block.input.size())) + 16);
        m_stream.next_in = block.input.data();
        m_stream.avail_in = static_cast<uInt>(block.input.size());
        m_stream.next_out = block.output.data();
        m_stream.avail_out = static_cast<uInt>(block.output.size());
        for (;;) {
            const int status = deflate(&m_stream, flush);
            const bool complete = block.last ? status == Z_STREAM_END
                                             : status == Z_OK && m_stream.avail_in == 0 && m_stream.avail_out != 0;
            if (complete) {
                break;
            }
            if (status != Z_OK && status != Z_BUF_ERROR) {
                return false;
            }
            // Out of room: the bound is generous, but grow rather than trust it.
            const std::size_t used = block.output.size() - m_stream.avail_out;
            block.output.resize(block.output.size() * 2);
            m_stream.next_out = block.output.data() + used;
            m_stream.avail_out = static_cast<uInt>(block.output.size() - used);
        }
        block.output.resize(block.output.size() - m_stream.avail_out);
        return true;
    }

    z_stream m_stream{};
};

ParallelDeflate::ParallelDeflate(int level, int threads, Sink sink)
    : m_level(level), m_threadCount(std::max(1, threads)), m_sink(std::move(sink)),
      // Enough blocks under way to keep every worker busy while the oldest is handed on, and the caller
      // (which also feeds other work, such as redaction) free to hand over more before it must wait.
      m_maxInFlight(4 * static_cast<std::size_t>(m_threadCount) + 2),
      m_callerEncoder(std::make_unique<Encoder>(level)) {
    m_crc = crc32(0L, Z_NULL, 0);
}

ParallelDeflate::~ParallelDeflate() {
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

void ParallelDeflate::write(const unsigned char* bytes, std::size_t count) {
    while (count > 0) {
        if (!m_current) {
            m_current = std::make_shared<Block>();
            m_current->input.reserve(blockBytes);
        }
        std::vector<unsigned char>& input = m_current->input;
        const std::size_t take = std::min(count, blockBytes - input.size());
        input.insert(input.end(), bytes, bytes + take);
        bytes += take;
        count -= take;
        if (input.size() == blockBytes) {
            submit(false);
        }
    }
}

std::uint32_t ParallelDeflate::finish() {
    if (!m_current) {
        m_current = std::make_shared<Block>();
    }
    submit(true);
    while (!m_inFlight.empty()) {
        writeOldest();
    }
    return static_cast<std::uint32_t>(m_crc);
}

void ParallelDeflate::submit(bool last) {
    std::shared_ptr<Block> block = std::move(m_current);
    block->last = last;
    block->dictionary = m_tail;
    const std::vector<unsigned char>& input = block->input;
    if (input.size() >= dictionaryBytes) {
        m_tail.assign(input.end() - static_cast<std::ptrdiff_t>(dictionaryBytes), input.end());
    } else {
        // A short block (only ever the last) keeps what it can of the window before it.
        m_tail.insert(m_tail.end(), input.begin(), input.end());
        if (m_tail.size() > dictionaryBytes) {
            m_tail.erase(m_tail.begin(), m_tail.end() - static_cast<std::ptrdiff_t>(dictionaryBytes));
        }
    }
    m_inFlight.push_back(block);
    if (m_threadCount == 1 || (m_workers.empty() && last)) {
        // One thread, or a stream that all fits where the workers were never needed: no hand-over.
        m_callerEncoder->compress(*block);
        block->done = true;
        while (!m_inFlight.empty() && m_inFlight.front()->done) {
            writeOldest();
        }
        return;
    }
    if (m_workers.empty()) {
        startWorkers();
    }
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(block));
    }
    m_workAvailable.notify_one();
    while (m_inFlight.size() >= m_maxInFlight) {
        writeOldest();
    }
}

void ParallelDeflate::startWorkers() {
    for (int i = 0; i < m_threadCount; ++i) {
        m_workers.emplace_back([this] { workerLoop(); });
    }
}

void ParallelDeflate::workerLoop() {
    std::unique_ptr<Encoder> encoder;
    try {
        encoder = std::make_unique<Encoder>(m_level);
    } catch (const GzipException&) {
        // Every block this thread takes then fails, so the owner never waits in vain.
    }
    while (true) {
        std::shared_ptr<Block> block;
        {
            std::unique_lock lock(m_mutex);
            m_workAvailable.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop) {
                return;
            }
            block = std::move(m_queue.front());
            m_queue.pop_front();
        }
        if (encoder) {
            encoder->compress(*block);
        } else {
            block->failed = true;
        }
        {
            std::lock_guard lock(m_mutex);
            block->done = true;
        }
        m_blockDone.notify_all();
    }
}

void ParallelDeflate::writeOldest() {
    std::shared_ptr<Block> block = m_inFlight.front();
    {
        std::unique_lock lock(m_mutex);
        m_blockDone.wait(lock, [&] { return block->done; });
    }
    if (block->failed) {
        throw GzipException(GzipError::encodeFailed);
    }
    m_sink(block->output.data(), block->output.size());
    m_inFlight.pop_front();
    m_crc = crc32_combine(m_crc, block->crc, static_cast<z_off_t>(block->inputBytes));
}

} // namespace pellix
