#include "api/PushEventStream.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace pellix {

struct PushEventStream::Writer::State {
    mutable std::mutex mutex;
    std::condition_variable_any changed;
    std::deque<PushEvent> queue;
    bool finished = false;
};

PushEventStream::Writer& PushEventStream::Writer::operator=(Writer&& other) noexcept {
    if (this != &other) {
        finish();
        m_state = std::move(other.m_state);
    }
    return *this;
}

PushEventStream::Writer::~Writer() {
    finish();
}

void PushEventStream::Writer::yield(PushEvent event) {
    if (!m_state) {
        return;
    }
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->finished) {
            return;
        }
        m_state->queue.push_back(std::move(event));
    }
    m_state->changed.notify_all();
}

void PushEventStream::Writer::finish() {
    if (!m_state) {
        return;
    }
    {
        std::lock_guard lock(m_state->mutex);
        m_state->finished = true;
    }
    m_state->changed.notify_all();
}

PushEventStream::PushEventStream() : m_state(std::make_shared<Writer::State>()) {
    m_state->finished = true;
}

std::pair<PushEventStream, PushEventStream::Writer> PushEventStream::create() {
    auto state = std::make_shared<Writer::State>();
    return {PushEventStream(state), Writer(state)};
}

std::optional<PushEvent> PushEventStream::next() {
    return next(std::stop_token());
}

std::optional<PushEvent> PushEventStream::next(std::stop_token stop) {
    if (!m_state) {
        return std::nullopt;
    }
    std::unique_lock lock(m_state->mutex);
    m_state->changed.wait(lock, stop, [this] { return !m_state->queue.empty() || m_state->finished; });
    if (m_state->queue.empty()) {
        return std::nullopt;
    }
    PushEvent event = std::move(m_state->queue.front());
    m_state->queue.pop_front();
    return event;
}

std::vector<PushEvent> PushEventStream::readAll() {
    std::vector<PushEvent> events;
    while (std::optional<PushEvent> event = next()) {
        events.push_back(std::move(*event));
    }
    return events;
}

void PushEventStream::waitUntilEnded() {
    if (!m_state) {
        return;
    }
    std::unique_lock lock(m_state->mutex);
    m_state->changed.wait(lock, [this] { return m_state->finished; });
    m_state->queue.clear();
}

bool PushEventStream::hasEnded() const {
    if (!m_state) {
        return true;
    }
    std::lock_guard lock(m_state->mutex);
    return m_state->finished;
}

} // namespace pellix
