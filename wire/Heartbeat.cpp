/*
 * Keeps one process-wide list of live heartbeats: constructing one adds its entry, destroying it
 * removes the entry, and stalledWorkers() walks the list. A mutex guards the list, while beat()
 * touches only its own atomic and so never waits for that walk.
 */
#include "wire/Heartbeat.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<Heartbeat::Entry>> entries;
};

Registry& registry() {
    static Registry r;
    return r;
}

} // namespace

std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Heartbeat::Heartbeat(std::string name) : m_entry(std::make_shared<Entry>()) {
    m_entry->name = std::move(name);
    m_entry->lastMs = steadyMs();
    Registry& r = registry();
    const std::lock_guard<std::mutex> guard(r.mutex);
    r.entries.push_back(m_entry);
}

Heartbeat::~Heartbeat() {
    Registry& r = registry();
    const std::lock_guard<std::mutex> guard(r.mutex);
    // Matched by pointer, so workers sharing a name stay apart; the constructor put the entry in,
    // so find() never yields end(), which erase() must not get.
    r.entries.erase(std::find(r.entries.begin(), r.entries.end(), m_entry));
}

void Heartbeat::beat() {
    m_entry->lastMs.store(steadyMs(), std::memory_order_relaxed);
}

std::vector<StalledWorker> stalledWorkers(std::int64_t nowMs, std::int64_t boundMs) {
    std::vector<StalledWorker> stalled;
    Registry& r = registry();
    const std::lock_guard<std::mutex> guard(r.mutex);
    for (const auto& e : r.entries) {
        const std::int64_t silent = nowMs - e->lastMs.load(std::memory_order_relaxed);
        // With boundMs 5000, a silence of 5000 passes and 5001 is reported; a beat later than
        // nowMs gives a negative silence and passes too.
        if (silent > boundMs) stalled.push_back({e->name, silent});
    }
    std::sort(stalled.begin(), stalled.end(),
              [](const StalledWorker& a, const StalledWorker& b) { return a.name < b.name; });
    return stalled;
}
