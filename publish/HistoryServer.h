#pragma once

#include "publish/Publisher.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct HistoryOptions {
    int rate = 200000; // records a second, all requesters together
    // Milliseconds of a steady clock, for the rate; empty: the real one. Tests move their own.
    std::function<std::int64_t()> clockMs;
};

// Answers viewers' history requests for a station from its recordings folder: MQTT 5
// request/response on nivrec/<station>/history, one answer per request to its Response Topic
// with its Correlation Data (wire/HistoryAnswer.h, HistoryIndex.h), each record line byte for byte
// what the records topic carried for that seq.
//
// Runs on a thread of its own at lowered priority (nice 10, where the system lets it), with its
// own client (id "<station>-history-<pid>", the publisher's URL, user, password and CA file),
// and only reads the recording files and the position file, so serving never holds up
// recording or publishing. At most rate records a second in all (a token bucket), pages of at
// most MaxHistoryPage records and about MaxHistoryPageBytes, a few answers in flight; requests
// wait their turn, in order, 64 at most (more are dropped: a viewer asks again when its wait
// runs out). A request without a Response Topic is ignored. Connects again by itself after a
// failure, 1 s later, doubling up to 30 s (MqttConnection.h). Its thread shows its progress to
// the watchdog as "history of <station>" (Heartbeat.h).
class HistoryServer {
  public:
    // From the server's thread, on each change: serving (subscribed to the requests topic) or
    // not, with the reason ("cannot connect: Connection refused"). The same words are not
    // said twice in a row.
    using StatusFn = std::function<void(bool serving, const std::string& message)>;

    HistoryServer(PublisherOptions publisher, HistoryOptions history, StatusFn onStatus = {});
    ~HistoryServer(); // stop()
    HistoryServer(const HistoryServer&) = delete;
    HistoryServer& operator=(const HistoryServer&) = delete;

    // Starts the thread. False with *error for a CA file that cannot be read, or a rate below 1.
    bool start(std::string* error);
    // Ends the thread; never waits on an answer, the rate or a broker that does not answer: at
    // most 2 WorkerThread::StopBoundMs, after which a thread still busy (on a disk that hangs) is
    // let go and onStatus no longer called.
    void stop();

    bool serving() const;
    // Requests answered (errors included) since start().
    std::uint64_t answered() const;

  private:
    struct Private;
    std::shared_ptr<Private> m_d;
};
