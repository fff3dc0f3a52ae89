/*
 * Runs a body on a thread and bounds the wait for its end. Thread and owner share a State, which
 * outlives the owner if the thread is let go.
 */
#include "wire/WorkerThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

std::atomic<int> abandoned{0};

} // namespace

struct WorkerThread::State {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool letGo = false;
};

WorkerThread::~WorkerThread() {
    join();
}

// Join first: assigning to a std::thread that is still joinable terminates the process.
void WorkerThread::start(std::string name, std::function<void(Heartbeat&)> body) {
    m_state = std::make_shared<State>();
    m_thread = std::thread([state = m_state, name = std::move(name), body = std::move(body)] {
        {
            // The inner block ends the heartbeat before done is set.
            Heartbeat heartbeat(name);
            body(heartbeat);
        }
        const std::lock_guard<std::mutex> guard(state->mutex);
        state->done = true;
        if (state->letGo) --abandoned;
        state->ended.notify_all();
    });
}

bool WorkerThread::join(int boundMs) {
    if (!m_thread.joinable()) return true;
    std::unique_lock<std::mutex> guard(m_state->mutex);
    if (m_state->ended.wait_for(guard, std::chrono::milliseconds(boundMs),
                                [this] { return m_state->done; })) {
        guard.unlock();
        m_thread.join();
        return true;
    }
    // Set and counted under the mutex the ending thread takes, so its decrement cannot come before
    // this increment.
    m_state->letGo = true;
    ++abandoned;
    guard.unlock();
    m_thread.detach();
    return false;
}

int WorkerThread::abandonedRunning() {
    return abandoned.load();
}
