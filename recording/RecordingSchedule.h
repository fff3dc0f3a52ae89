#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

// When the recorder's writer thread writes, syncs and retries. Every call takes the time as
// milliseconds on a steady clock and nothing here reads a clock, so tests drive it by hand.
//
// The promises: a record queued at t reaches the file by t + WriteBound and the disk by
// t + syncInterval(). Each is aimed at its bound less min(bound / 2, Slack), the rest being
// left for the thread to wake and the disk to answer: writes come 100 ms after the first
// record waiting, syncs 500 ms after the first record unsynced at the default 1 s. A queue of
// BatchBytes or more is written at once. After a failure (paused) nothing is due until
// retryAt(): the retry writes what waits and syncs. While records keep coming, the writer
// comes back for them on its own (streaming()), so that a steady stream never has to wake it;
// it stops after StreamPatience returns in a row find nothing, so that records that come in
// batches further apart than its returns (a minimized window's) need no wake either.
class RecordingSchedule {
  public:
    static constexpr std::int64_t Never = std::numeric_limits<std::int64_t>::max();
    static constexpr std::int64_t WriteBound = 200;
    static constexpr std::int64_t Slack = 500;
    static constexpr std::int64_t MinSyncInterval = 100;
    static constexpr std::int64_t MaxSyncInterval = 60000;
    static constexpr std::int64_t DefaultSyncInterval = 1000;
    static constexpr std::int64_t DefaultRetryInterval = 3000;
    static constexpr std::size_t BatchBytes = std::size_t{1} << 20;
    static constexpr int StreamPatience = 2;

    explicit RecordingSchedule(std::int64_t syncInterval = DefaultSyncInterval,
                               std::int64_t retryInterval = DefaultRetryInterval);

    // Clamped to [MinSyncInterval, MaxSyncInterval]; applies to the deadlines at once.
    void setSyncInterval(std::int64_t ms);
    std::int64_t syncInterval() const { return m_syncInterval; }
    void setRetryInterval(std::int64_t ms) { m_retryInterval = ms < 1 ? 1 : ms; }
    std::int64_t retryInterval() const { return m_retryInterval; }

    // A record of `bytes` joined the queue. True when that moved wakeAt() earlier, so a
    // sleeping writer must be woken to see it; false for most records of a stream.
    bool queued(std::int64_t now, std::size_t bytes);
    // The writer took everything queued so far, to write it.
    void taken();
    // ...and all of it reached the file. Ends a pause.
    void written();
    // The writer wrote records at `now`: more are likely on their way, and it comes back for
    // them one write delay later (a wake that queued() then need not ask for), and again
    // after a return that finds nothing, up to StreamPatience such returns.
    void streaming(std::int64_t now);
    // Everything written is on the disk.
    void synced();
    // An open, a write or a sync failed: what was taken waits again (keeping its age) and
    // nothing is due before now + retryInterval().
    void failed(std::int64_t now);

    bool isPaused() const { return m_paused; }
    // Each is Never when there is nothing to do.
    std::int64_t writeAt() const;
    std::int64_t syncAt() const;
    std::int64_t retryAt() const { return m_paused ? m_retryAt : Never; }
    std::int64_t streamAt() const { return m_streamAt; }
    std::int64_t wakeAt() const;

  private:
    static std::int64_t aim(std::int64_t bound);
    std::int64_t writeDelay() const; // from a record's queueing to its write

    std::int64_t m_syncInterval;
    std::int64_t m_retryInterval;
    std::int64_t m_unwrittenSince = Never; // the first record queued and not taken
    std::int64_t m_takenSince = Never;     // the first record taken and not yet written
    std::int64_t m_unsyncedSince = Never;  // the first record not yet on the disk
    std::size_t m_queuedBytes = 0;
    std::int64_t m_retryAt = Never;
    std::int64_t m_streamAt = Never; // the writer's return while records keep coming
    int m_emptyReturns = 0;
    bool m_paused = false;
};
