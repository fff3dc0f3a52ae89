#pragma once

// The program's worker threads show that they make progress here, so that a watchdog can tell a
// worker that hangs (a disk that stopped answering, a name lookup that never returns) from one
// that waits for work: a worker beats each time round its loop, and its idle waits are short.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Heartbeat {
  public:
    // Registered under name, as having beaten now, until destroyed.
    explicit Heartbeat(std::string name);
    ~Heartbeat();
    Heartbeat(const Heartbeat&) = delete;
    Heartbeat& operator=(const Heartbeat&) = delete;

    // Progress now. Any thread; an atomic store.
    void beat();

    struct Entry {
        std::string name;
        std::atomic<std::int64_t> lastMs{0}; // steadyMs() of the last beat
    };

  private:
    std::shared_ptr<Entry> m_entry;
};

// Milliseconds of the steady clock, as the heartbeats count them.
std::int64_t steadyMs();

struct StalledWorker {
    std::string name;
    std::int64_t silentMs; // since its last beat
};
// The workers registered now whose last beat lies more than boundMs before nowMs, by name.
std::vector<StalledWorker> stalledWorkers(std::int64_t nowMs, std::int64_t boundMs);
