#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include "records/PushEvent.h"

namespace pellix {

// The events of one push, in the order the service sent them, handed from the push's own thread to one
// reader. The buffer has no limit, so the push never waits for its reader, and the stream ends exactly once:
// after its end every read yields none. The end comes only when the push has finished with everything it
// uses, its upload file included, so a reader may remove that file as soon as it has seen the end.
//
// A reader on a worker thread calls next() until it yields none; a test reads the same way, or takes
// readAll(). Dropping the stream early stops nothing: the push runs on and its later events are discarded.
class PushEventStream {
public:
    // The producing side: yields events and ends the stream. Ending happens at the latest when the writer
    // is destroyed, so a stream is never left open.
    class Writer {
    public:
        Writer(Writer&&) noexcept = default;
        Writer& operator=(Writer&& other) noexcept;
        Writer(const Writer&) = delete;
        Writer& operator=(const Writer&) = delete;
        ~Writer();

        // Ignored after the end.
        void yield(PushEvent event);
        void finish();

    private:
        friend class PushEventStream;
        struct State;
        explicit Writer(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
    };

    // A stream that has already ended without events.
    PushEventStream();
    PushEventStream(PushEventStream&&) noexcept = default;
    PushEventStream& operator=(PushEventStream&&) noexcept = default;
    PushEventStream(const PushEventStream&) = delete;
    PushEventStream& operator=(const PushEventStream&) = delete;

    // A new open stream and the writer that feeds it.
    static std::pair<PushEventStream, Writer> create();

    // Blocks until the next event arrives; none once the stream has ended.
    std::optional<PushEvent> next();
    // The same, but also none as soon as `stop` is requested; the stream itself goes on, and a later call
    // continues where this one left off.
    std::optional<PushEvent> next(std::stop_token stop);
    // Every remaining event, once the stream has ended.
    std::vector<PushEvent> readAll();
    // Blocks until the stream has ended, discarding the events not read yet.
    void waitUntilEnded();
    // True once the stream has ended, whether or not every event has been read.
    bool hasEnded() const;

private:
    explicit PushEventStream(std::shared_ptr<Writer::State> state) : m_state(std::move(state)) {}
    std::shared_ptr<Writer::State> m_state;
};

} // namespace pellix
