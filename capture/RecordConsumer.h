#pragma once

#include <cstdint>
#include <string_view>

// What a front end (the window's list, a test) takes from a capture session: every record, in
// arrival order, and word when a batch of them is complete, so that it shows a batch whole.
class RecordConsumer {
  public:
    virtual ~RecordConsumer() = default;
    // One record: its arrival time (ms since the epoch, UTC) and its full line, a view valid
    // during the call only. May throw (a full list): the record is in the recording already.
    virtual void recordArrived(std::int64_t utcMs, std::string_view fullLine) = 0;
    // Nothing more waits to be taken for now: the records told since the last call are a batch.
    virtual void batchEnded() {}
};
