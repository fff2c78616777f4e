#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pellix {

// Deflates one raw DEFLATE stream on several threads, the way parallel gzip tools do: the input is cut into
// blocks, each block is compressed on its own with the last 32 KiB of the block before it as its dictionary,
// and the compressed blocks are handed on in input order, byte-aligned, so that joined they form one stream
// that compresses about as well as one encoder would. The CRC-32 of each block is computed beside it and
// combined in order.
//
// Memory stays bounded: write() waits for the oldest block once a fixed number of them are under way. A
// stream smaller than one block is compressed on the calling thread without starting any worker.
// Used by one owner from one thread.
class ParallelDeflate {
public:
    // Receives compressed bytes in stream order, always on the thread that calls write() or finish(). What it
    // throws leaves write() or finish() unchanged.
    using Sink = std::function<void(const unsigned char* bytes, std::size_t count)>;

    static constexpr std::size_t blockBytes = 0x20000;
    static constexpr std::size_t dictionaryBytes = 0x8000;

    // Throws GzipException(initFailed) when the encoder cannot be started.
    ParallelDeflate(int level, int threads, Sink sink);
    // Stops the workers; blocks still under way are dropped.
    ~ParallelDeflate();
    ParallelDeflate(const ParallelDeflate&) = delete;
    ParallelDeflate& operator=(const ParallelDeflate&) = delete;

    // Takes more input. Throws GzipException(encodeFailed) when a block failed to compress, or what the sink
    // throws.
    void write(const unsigned char* bytes, std::size_t count);

    // Compresses the rest, ends the stream and hands everything on; returns the standard CRC-32 of all input.
    std::uint32_t finish();

private:
    struct Block;
    class Encoder;

    void submit(bool last);
    void startWorkers();
    void workerLoop();
    void writeOldest();

    int m_level;
    int m_threadCount;
    Sink m_sink;
    std::size_t m_maxInFlight;
    std::unique_ptr<Encoder> m_callerEncoder;

    std::shared_ptr<Block> m_current;
    // The last input bytes handed on, the next block's dictionary.
    std::vector<unsigned char> m_tail;
    // Submitted blocks in stream order, until they are handed to the sink.
    std::deque<std::shared_ptr<Block>> m_inFlight;
    unsigned long m_crc = 0;

    std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_blockDone;
    // Blocks waiting for a worker.
    std::deque<std::shared_ptr<Block>> m_queue;
    bool m_stop = false;
    std::vector<std::thread> m_workers;
};

} // namespace pellix
