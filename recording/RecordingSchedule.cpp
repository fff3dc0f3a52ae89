/*
 * Works out when queued bytes are due to be written, synced or tried again, from times the caller
 * passes in; it does no writing itself. Bytes go from queued() to taken(), then to written() or
 * failed(), and synced() moves the sync deadline on. Each stage keeps the time of its oldest
 * bytes, with Never for none, and wakeAt() is the earliest deadline.
 */
#include "recording/RecordingSchedule.h"

#include <algorithm>

RecordingSchedule::RecordingSchedule(std::int64_t syncInterval, std::int64_t retryInterval)
    : m_syncInterval(DefaultSyncInterval), m_retryInterval(DefaultRetryInterval) {
    setSyncInterval(syncInterval);
    setRetryInterval(retryInterval);
}

void RecordingSchedule::setSyncInterval(std::int64_t ms) {
    m_syncInterval = std::clamp(ms, MinSyncInterval, MaxSyncInterval);
}

std::int64_t RecordingSchedule::aim(std::int64_t bound) {
    // Aims ahead of the bound by Slack, but by no more than half of it, so a short bound keeps
    // some delay.
    return bound - std::min(bound / 2, Slack);
}

std::int64_t RecordingSchedule::writeDelay() const {
    return std::min(aim(WriteBound), aim(m_syncInterval));
}

bool RecordingSchedule::queued(std::int64_t now, std::size_t bytes) {
    const std::int64_t before = wakeAt();
    if (m_unwrittenSince == Never) m_unwrittenSince = now;
    if (m_unsyncedSince == Never) m_unsyncedSince = now;
    m_queuedBytes += bytes;
    // True only when the deadline moved forward, so a wait set for the old one would last too
    // long.
    return wakeAt() < before;
}

void RecordingSchedule::taken() {
    const bool emptyReturn = m_streamAt != Never && m_unwrittenSince == Never;
    if (emptyReturn && ++m_emptyReturns < StreamPatience)
        m_streamAt += writeDelay();
    else
        m_streamAt = Never;
    m_takenSince = std::min(m_takenSince, m_unwrittenSince);
    m_unwrittenSince = Never;
    m_queuedBytes = 0;
}

void RecordingSchedule::written() {
    m_takenSince = Never;
    m_paused = false;
    m_retryAt = Never;
}

void RecordingSchedule::streaming(std::int64_t now) {
    m_streamAt = now + writeDelay();
    m_emptyReturns = 0;
}

void RecordingSchedule::synced() {
    // Bytes taken or queued but not yet written are not covered by this sync, so the oldest of
    // them starts the next interval.
    m_unsyncedSince = std::min(m_takenSince, m_unwrittenSince);
}

void RecordingSchedule::failed(std::int64_t now) {
    // The bytes taken count as unwritten again with their old time; writes and syncs then have no
    // deadline until written() ends the pause.
    m_unwrittenSince = std::min(m_takenSince, m_unwrittenSince);
    m_takenSince = Never;
    m_paused = true;
    m_retryAt = now + m_retryInterval;
}

std::int64_t RecordingSchedule::writeAt() const {
    if (m_paused || m_unwrittenSince == Never) return Never;
    if (m_queuedBytes >= BatchBytes) return m_unwrittenSince;
    return m_unwrittenSince + writeDelay();
}

std::int64_t RecordingSchedule::syncAt() const {
    if (m_paused || m_unsyncedSince == Never) return Never;
    return m_unsyncedSince + aim(m_syncInterval);
}

std::int64_t RecordingSchedule::wakeAt() const {
    return std::min({writeAt(), syncAt(), retryAt(), m_streamAt});
}
