/*
 * Keeps a deque of requests per requester in m_waiting and the order of turns in m_turns; a
 * requester is in both exactly while it has something waiting. push() may drop another requester's
 * newest request before it appends, while pop() takes one request and sends its requester to the
 * back if more remain. m_size is the sum of all deques.
 */
#include "publish/HistoryQueue.h"

#include <algorithm>

HistoryQueue::HistoryQueue() : HistoryQueue(Limits()) {}

HistoryQueue::HistoryQueue(const Limits& limits) : m_limits(limits) {}

HistoryQueue::Outcome HistoryQueue::push(Request&& request) {
    const auto mine = m_waiting.find(request.responseTopic);
    const std::size_t waiting = mine == m_waiting.end() ? 0 : mine->second.size();
    if (waiting >= m_limits.perRequester) {
        ++m_counts.requesterFull;
        return Outcome::RequesterFull;
    }
    if (m_size >= m_limits.total) {
        const auto longest =
            std::max_element(m_waiting.begin(), m_waiting.end(), [](const auto& a, const auto& b) {
                return a.second.size() < b.second.size();
            });
        // A newcomer with 1 waiting displaces from 3, leaving 2 each, but not from 2. The longest
        // thus keeps at least one request, so its entry in m_turns stays valid.
        if (longest == m_waiting.end() || longest->second.size() < waiting + 2) {
            ++m_counts.queueFull;
            return Outcome::QueueFull;
        }
        longest->second.pop_back();
        --m_size;
        ++m_counts.displaced;
    }
    if (waiting == 0) m_turns.push_back(request.responseTopic);
    std::string key = request.responseTopic;
    m_waiting[std::move(key)].push_back(std::move(request));
    ++m_size;
    return Outcome::Queued;
}

std::optional<HistoryQueue::Request> HistoryQueue::pop() {
    if (m_turns.empty()) return std::nullopt;
    const std::string requester = std::move(m_turns.front());
    m_turns.pop_front();
    const auto at = m_waiting.find(requester);
    Request request = std::move(at->second.front());
    at->second.pop_front();
    --m_size;
    if (at->second.empty())
        m_waiting.erase(at);
    else
        m_turns.push_back(requester);
    return request;
}

void HistoryQueue::clear() {
    m_waiting.clear();
    m_turns.clear();
    m_size = 0;
}
