#pragma once

#include <cstdint>
#include <string_view>

// What a front end takes from a StationFeed, on the feed's thread: the station's records in seq
// order, each seq once, with the station's arrival time; and word of the seqs it will never get.
class StationConsumer {
  public:
    enum class HoleReason {
        Gone,       // the station no longer has them (its files rotated away, a spool removed)
        Unanswered, // the station did not answer for them (no history there, or it timed out)
        Unreadable, // what came for them was too long to be a record
    };
    virtual ~StationConsumer() = default;
    // A view valid during the call only.
    virtual void recordArrived(std::uint64_t seq, std::int64_t utcMs,
                               std::string_view fullLine) = 0;
    // Seqs first..last come no more; the records after them follow.
    virtual void holeFound(std::uint64_t first, std::uint64_t last, HoleReason reason) = 0;
    // The records told since the last call are a batch.
    virtual void batchEnded() {}
};
