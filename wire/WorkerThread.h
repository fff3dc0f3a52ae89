#pragma once

// A thread whose stop is bounded. The owner asks the body to return by its own means (a flag, a
// condition), then join() waits at most a bound; a body still running then (in a name lookup, on
// a disk that hangs) is let go: the thread goes on detached and ends when its call returns. So
// the body must own what it uses through shared_ptr, never through the owner, and must not call
// the owner's handlers once told to stop. While the body runs, its Heartbeat is registered under
// the thread's name for the watchdog (Heartbeat.h).

#include "wire/Heartbeat.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>

class WorkerThread {
  public:
    // Stops of the program's clients, servers and publishers wait no longer than this.
    static constexpr int StopBoundMs = 2000;

    WorkerThread() = default;
    // join(StopBoundMs).
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Runs body on a new thread. One body at a time: after a join().
    void start(std::string name, std::function<void(Heartbeat&)> body);
    // Waits at most boundMs for the body to return: true when it did (or none ran), false when
    // the thread was let go. Not from the body.
    bool join(int boundMs = StopBoundMs);
    bool started() const { return m_thread.joinable(); }

    // Threads let go that have not ended yet, in the whole process.
    static int abandonedRunning();

  private:
    struct State;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};
