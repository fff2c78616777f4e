#include "common/TaskGroup.h"

#include <thread>

namespace pellix {

TaskGroup::TaskGroup() : m_state(std::make_shared<State>()) {}

TaskGroup::~TaskGroup() {
    cancel();
    wait();
}

void TaskGroup::start(std::function<void(std::stop_token)> work) {
    std::shared_ptr<State> state = m_state;
    {
        std::lock_guard lock(state->mutex);
        if (state->stop.stop_requested()) {
            return;
        }
        ++state->running;
    }
    std::thread([state, work = std::move(work)]() mutable {
        {
            // What the work holds goes with it, before a waiter may go on and free what that refers to.
            const std::function<void(std::stop_token)> run = std::move(work);
            run(state->stop.get_token());
        }
        // Notified under the lock: a waiter cannot go on, and free what the work used, before this is done.
        std::lock_guard lock(state->mutex);
        --state->running;
        state->idle.notify_all();
    }).detach();
}

void TaskGroup::cancel() {
    std::lock_guard lock(m_state->mutex);
    m_state->stop.request_stop();
}

bool TaskGroup::isCancelled() const {
    return m_state->stop.stop_requested();
}

std::stop_token TaskGroup::stopToken() const {
    return m_state->stop.get_token();
}

bool TaskGroup::waitFor(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_state->mutex);
    return m_state->idle.wait_for(lock, timeout, [this] { return m_state->running == 0; });
}

void TaskGroup::wait() const {
    std::unique_lock lock(m_state->mutex);
    m_state->idle.wait(lock, [this] { return m_state->running == 0; });
}

} // namespace pellix
