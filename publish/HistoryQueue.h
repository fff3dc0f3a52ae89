#pragma once

// History requests waiting to be served, in turns per requester (its Response Topic, where the
// answer goes), so that one requester's flood never starves another: each requester's oldest
// request is served in turn, at most perRequester of one requester wait and at most total in
// all. When all are taken, a newcomer takes the place of the newest request of the requester
// with the most waiting, if that one has at least two more than the newcomer would; else the
// newcomer is dropped. Plain C++, no locking of its own: its owner guards it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>

class HistoryQueue {
  public:
    struct Request {
        std::string payload;
        std::string responseTopic; // the requester
        std::string correlation;   // empty: none given
    };
    struct Limits {
        std::size_t perRequester = 4;
        std::size_t total = 64;
    };
    // What was dropped, each request once.
    struct Counts {
        std::uint64_t requesterFull = 0; // its requester had perRequester waiting already
        std::uint64_t displaced = 0;     // gave its place to another requester's
        std::uint64_t queueFull = 0;     // total were waiting, none could give its place
    };
    enum class Outcome { Queued, RequesterFull, QueueFull };

    HistoryQueue();
    explicit HistoryQueue(const Limits& limits);

    // Queues request behind its requester's others. Dropped when Outcome says so (counted).
    Outcome push(Request&& request);
    // The next requester's oldest request; nullopt when none waits.
    std::optional<Request> pop();
    // Drops every request waiting; the counts stay.
    void clear();

    std::size_t size() const { return m_size; }
    std::size_t requesters() const { return m_waiting.size(); }
    const Counts& counts() const { return m_counts; }

  private:
    Limits m_limits;
    std::unordered_map<std::string, std::deque<Request>> m_waiting;
    std::deque<std::string> m_turns; // each requester with a request waiting, once, in turn
    std::size_t m_size = 0;
    Counts m_counts;
};
