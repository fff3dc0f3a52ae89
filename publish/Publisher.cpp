#include "publish/Publisher.h"

#include "publish/BacklogReader.h"
#include "wire/HandlerGate.h"
#include "wire/MqttConnection.h"
#include "wire/RecordMessage.h"
#include "wire/StatusMessage.h"
#include "wire/Topics.h"
#include "wire/WorkerThread.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

std::int64_t clockMs() {
    return steadyMs();
}

constexpr std::int64_t SaveIntervalMs = 1000;
constexpr int BatchRecords = 256; // handed over per pass of the feeder
constexpr std::int64_t OfflineAckMs = 1000;

} // namespace

// Three threads meet here. The caller's starts, stops and asks. The connection's network thread
// only notes what happened (Events) and wakes the feeder. The feeder does all the rest: the
// files, the matching of acknowledgements to records and every call of onStatus, so a consumer
// hears of things in the order they happened and the network never waits on the disk. The
// feeder holds this through a shared_ptr: a stop that lets it go leaves it all it touches.
struct Publisher::Private {
    struct InFlight {
        std::uint64_t seq;
        PublishPosition after;
        bool acked = false;
    };
    // What the network thread noted, and what the caller asked.
    struct Events {
        std::uint64_t upEpoch = 0;   // the newest connection the broker took
        std::uint64_t downEpoch = 0; // the newest connection or attempt that ended
        std::string failure;         // why that one ended
        std::vector<std::pair<std::uint64_t, int>> acked; // epoch and mid, in order
        bool stopping = false;
        std::int64_t stopBy = 0;
        bool stale = false; // the status wanted: "stale", else "online"
    };

    Private(PublisherOptions o, StatusFn fn)
        : options(std::move(o)), onStatus(std::move(fn)),
          recordsTopic(::recordsTopic(options.station)),
          statusTopic(::statusTopic(options.station)) {}

    // The feeder's.
    void run(Heartbeat& heartbeat);
    Events take();
    void waitForEvents(std::int64_t ms);
    void report(State newState, const std::string& message);
    std::unique_ptr<MqttConnection> makeConnection();
    void dropConnection();
    void publishBatch(bool& caughtUp, int& handed);
    void reportReading();
    void applyAcks(const std::vector<std::pair<std::uint64_t, int>>& acks);
    void sendOffline(Heartbeat& heartbeat);
    void sendStatus(bool stale);
    void saveIfDue(bool now);

    // The caller's.
    void askToStop(int timeoutMs);
    // The feeder's at its end, or the caller's when a stop let the feeder go.
    void stopConnection() {
        const std::lock_guard<std::mutex> guard(connectionStop);
        connection->stop();
    }

    // The network thread's (and the caller's for a stop): changes events and wakes the feeder.
    template <typename Change> void noted(Change&& change) {
        {
            const std::lock_guard<std::mutex> guard(mutex);
            change(events);
            woken = true;
        }
        wake.notify_all();
    }

    const PublisherOptions options;
    const StatusFn onStatus;
    const std::string recordsTopic;
    const std::string statusTopic;
    WorkerThread feeder;
    bool started = false;

    // Held for a few assignments only: never over a file, a call into the connection or
    // onStatus.
    mutable std::mutex mutex;
    std::condition_variable wake;
    Events events;
    bool woken = false; // events changed since the feeder last took them
    State state = State::Connecting;
    std::uint64_t ackedSeq = 0;
    std::uint64_t sentCount = 0;
    bool ended = false; // the feeder is past its last use of anything but these
    std::vector<std::function<void(bool)>> whenStopped;
    HandlerGate reports; // closed when a stop lets the feeder go

    // The feeder's alone while it runs; start() sets them up, stop() reads them after it ended.
    std::unique_ptr<MqttConnection> connection;
    std::mutex connectionStop;
    std::uint64_t epoch = 0; // the connection records go on; 0 while none is up
    std::uint64_t downSeen = 0;
    State reportedState = State::Connecting;
    std::string lastMessage;
    std::deque<InFlight> inFlight;
    std::unordered_map<int, std::uint64_t> seqOfMid;
    PublishPosition acked;
    PublishPosition saved;
    std::unique_ptr<BacklogReader> reader;
    std::string payload;
    std::string readFailure; // the last one reported, empty once reading works
    QString readFailurePath;
    std::int64_t lastSave = 0;
    int offlineMid = -1;
    bool staleSent = false; // what the connection's status says
    bool offlineAcked = false;
    bool allAcknowledged = false; // set before ended, read after it
};

QString Publisher::positionFile(const QString& folder, const std::string& station) {
    return QDir(folder).filePath(
        QStringLiteral("nivrec-publish-%1.position").arg(QString::fromStdString(station)));
}

Publisher::Publisher(PublisherOptions options, StatusFn onStatus)
    : m_d(std::make_shared<Private>(std::move(options), std::move(onStatus))) {}

Publisher::~Publisher() {
    stop();
}

Publisher::Private::Events Publisher::Private::take() {
    Events taken;
    const std::lock_guard<std::mutex> guard(mutex);
    taken.upEpoch = events.upEpoch;
    taken.downEpoch = events.downEpoch;
    taken.failure = events.failure;
    taken.acked.swap(events.acked);
    taken.stopping = events.stopping;
    taken.stopBy = events.stopBy;
    taken.stale = events.stale;
    woken = false;
    return taken;
}

void Publisher::Private::waitForEvents(std::int64_t ms) {
    std::unique_lock<std::mutex> guard(mutex);
    wake.wait_for(guard, std::chrono::milliseconds(ms), [this] { return woken; });
}

void Publisher::Private::report(State newState, const std::string& message) {
    if (newState == reportedState && message == lastMessage) return; // the same retry again
    reportedState = newState;
    lastMessage = message;
    {
        const std::lock_guard<std::mutex> guard(mutex);
        state = newState;
    }
    if (onStatus) reports.pass([&] { onStatus(newState, message); });
}

void Publisher::Private::applyAcks(const std::vector<std::pair<std::uint64_t, int>>& acks) {
    for (const auto& [ackEpoch, mid] : acks) {
        if (ackEpoch != epoch || epoch == 0) continue; // an ended connection's: sent again
        if (mid == offlineMid) offlineAcked = true;
        const auto found = seqOfMid.find(mid);
        if (found == seqOfMid.end()) continue;
        const std::uint64_t seq = found->second;
        seqOfMid.erase(found);
        if (inFlight.empty() || seq < inFlight.front().seq) continue;
        const std::size_t index = seq - inFlight.front().seq;
        if (index < inFlight.size()) inFlight[index].acked = true;
    }
    if (inFlight.empty() || !inFlight.front().acked) return;
    while (!inFlight.empty() && inFlight.front().acked) {
        acked = inFlight.front().after;
        inFlight.pop_front();
    }
    // Into another file: kept before anyone hears of it, so the files it has passed can go
    // (rotated away, a spool emptied) while the position file still numbers what follows.
    if (acked.file != saved.file) saveIfDue(true);
    const std::lock_guard<std::mutex> guard(mutex);
    ackedSeq = acked.seq;
}

void Publisher::Private::saveIfDue(bool now) {
    if (acked == saved) return;
    const std::int64_t t = clockMs();
    if (!now && t - lastSave < SaveIntervalMs) return;
    lastSave = t;
    QString error;
    if (savePublishPosition(options.positionFile, acked, &error))
        saved = acked;
    else
        report(reportedState, "cannot save the position in " + options.positionFile.toStdString() +
                                  ": " + error.toStdString());
}

std::unique_ptr<MqttConnection> Publisher::Private::makeConnection() {
    MqttConnection::Options o;
    o.broker = options.broker;
    o.clientId = "nivrec-" + options.station;
    o.protocol = MqttConnection::Protocol::V311;
    o.will = MqttConnection::Will{statusTopic, std::string(statusPayload(StationStatus::Offline))};
    o.maxInflight = static_cast<unsigned>(options.window);
    o.name = "publisher of " + options.station + ": network";
    MqttConnection::Handlers h;
    // The network thread's: note and wake the feeder. Private outlives the connection, which
    // the feeder stops before it ends.
    h.connected = [this](std::uint64_t e) {
        noted([e](Events& ev) { ev.upEpoch = std::max(ev.upEpoch, e); });
    };
    h.disconnected = [this](std::uint64_t e, const std::string& why) {
        noted([e, &why](Events& ev) {
            ev.downEpoch = std::max(ev.downEpoch, e);
            ev.failure = why;
        });
    };
    // Acknowledgements wake the feeder a batch at a time, not one each: it looks by itself
    // at least every 100 ms.
    const std::size_t wakeAfter = static_cast<std::size_t>(std::max(1, options.window / 4));
    h.acknowledged = [this, wakeAfter](std::uint64_t e, int mid) {
        bool wakeNow = false;
        {
            const std::lock_guard<std::mutex> guard(mutex);
            events.acked.emplace_back(e, mid);
            wakeNow = events.acked.size() >= wakeAfter || events.stopping;
            woken = woken || wakeNow;
        }
        if (wakeNow) wake.notify_all();
    };
    return std::make_unique<MqttConnection>(std::move(o), std::move(h));
}

// The connection records went on ended; what was in flight is sent again from the position on
// the next one.
void Publisher::Private::dropConnection() {
    epoch = 0;
    inFlight.clear();
    seqOfMid.clear();
    offlineMid = -1;
    reader->seek(acked);
}

// Hands records to the connection while the window has room.
void Publisher::Private::publishBatch(bool& caughtUp, int& handed) {
    while (inFlight.size() < static_cast<std::size_t>(options.window) && handed < BatchRecords) {
        const PublishPosition before = reader->position();
        BacklogReader::Record record;
        if (!reader->next(record, clockMs())) {
            caughtUp = true;
            break;
        }
        payload.clear();
        appendRecordPayload(record.seq, record.utcMs, record.fullLine, payload);
        int mid = 0;
        if (!connection->publish(epoch, recordsTopic, payload, 1, false, &mid)) {
            reader->seek(before); // the connection went meanwhile
            break;
        }
        // Its acknowledgement may be noted already: it is matched at the next take().
        inFlight.push_back({record.seq, reader->position(), false});
        seqOfMid[mid] = record.seq;
        ++handed;
    }
    if (handed == 0) return;
    const std::lock_guard<std::mutex> guard(mutex);
    sentCount += static_cast<std::uint64_t>(handed);
}

// Once per new failure, and once when reading works again; the state stays as it is.
void Publisher::Private::reportReading() {
    const QString error = reader->error();
    if (error.isEmpty()) {
        if (readFailure.empty()) return;
        readFailure.clear();
        report(reportedState, "reading " + readFailurePath.toStdString() + " again");
        return;
    }
    const QString path = QDir(options.folder).filePath(reader->errorFile());
    std::string failure = "cannot read " + path.toStdString() + ": " + error.toStdString();
    if (failure == readFailure) return;
    readFailure = std::move(failure);
    readFailurePath = path;
    report(reportedState, readFailure);
}

void Publisher::Private::sendStatus(bool stale) {
    // Failing, the connection is going: the next one says it.
    if (connection->publish(epoch, statusTopic,
                            statusPayload(stale ? StationStatus::Stale : StationStatus::Online), 1,
                            true))
        staleSent = stale;
}

void Publisher::Private::sendOffline(Heartbeat& heartbeat) {
    int mid = -1;
    if (!connection->publish(epoch, statusTopic, statusPayload(StationStatus::Offline), 1, true,
                             &mid))
        return;
    offlineMid = mid;
    offlineAcked = false;
    const std::int64_t until = clockMs() + OfflineAckMs;
    for (;;) {
        heartbeat.beat();
        const Events e = take();
        applyAcks(e.acked);
        const std::int64_t left = until - clockMs();
        if (offlineAcked || e.downEpoch >= epoch || left <= 0) return;
        waitForEvents(left);
    }
}

void Publisher::Private::run(Heartbeat& heartbeat) {
    report(State::Connecting, "connecting");
    bool drainScanned = false;
    for (;;) {
        heartbeat.beat();
        const Events e = take();
        applyAcks(e.acked);
        const std::int64_t now = clockMs();
        if (e.downEpoch > downSeen) {
            downSeen = e.downEpoch;
            if (epoch != 0 && e.downEpoch >= epoch) dropConnection();
            if (epoch == 0) report(State::Disconnected, e.failure);
        }
        if (epoch == 0 && e.upEpoch > e.downEpoch && !e.stopping) {
            epoch = e.upEpoch;
            sendStatus(e.stale);
            report(State::Connected, "connected");
        } else if (epoch != 0 && e.stale != staleSent) {
            sendStatus(e.stale);
        }

        bool caughtUp = false;
        int handed = 0;
        if (e.stopping && !drainScanned) {
            reader->lookNow(); // what the recorder wrote last counts too
            drainScanned = true;
        }
        if (epoch != 0) {
            publishBatch(caughtUp, handed);
            reportReading();
        }
        saveIfDue(false);

        if (e.stopping) {
            allAcknowledged = epoch != 0 && caughtUp && inFlight.empty();
            if (allAcknowledged || epoch == 0 || now >= e.stopBy) {
                if (epoch != 0) sendOffline(heartbeat);
                break;
            }
        }
        if (handed < BatchRecords)
            // Idle or held back: an acknowledgement, a connection or a stop wakes it, new
            // lines the next look.
            waitForEvents(caughtUp ? 20 : 100);
    }
    stopConnection();
    saveIfDue(true);
    std::vector<std::function<void(bool)>> done;
    {
        const std::lock_guard<std::mutex> guard(mutex);
        ended = true;
        done.swap(whenStopped);
    }
    for (const auto& fn : done)
        fn(allAcknowledged);
}

void Publisher::Private::askToStop(int timeoutMs) {
    const std::int64_t by = clockMs() + timeoutMs;
    noted([by](Events& e) {
        e.stopBy = e.stopping ? std::min(e.stopBy, by) : by;
        e.stopping = true;
    });
}

bool Publisher::start(std::string* error) {
    if (m_d->started) {
        {
            const std::lock_guard<std::mutex> guard(m_d->mutex);
            if (!m_d->events.stopping) return true;
        }
        stop(); // the stop stopAsync() asked for
    }
    Private& d = *m_d;
    QString positionError;
    const std::optional<PublishPosition> loaded =
        loadPublishPosition(d.options.positionFile, &positionError);
    if (!positionError.isEmpty()) {
        if (error)
            *error = d.options.positionFile.toStdString() + ": " + positionError.toStdString();
        return false;
    }
    {
        const std::lock_guard<std::mutex> guard(d.mutex);
        const bool stale = d.events.stale;
        d.events = {};
        d.events.stale = stale;
        d.woken = false;
        d.ended = false;
    }
    d.connection = d.makeConnection();
    std::string why;
    if (!d.connection->start(&why)) {
        if (error) *error = why;
        d.connection.reset();
        return false;
    }
    d.acked = loaded ? *loaded : BacklogReader::endOfNewest(d.options.folder, d.options.port);
    // Kept at once: records recorded from now on are published, by this run or the next.
    if (!loaded && !savePublishPosition(d.options.positionFile, d.acked, &positionError)) {
        if (error)
            *error = "cannot save the position in " + d.options.positionFile.toStdString() + ": " +
                     positionError.toStdString();
        d.connection.reset();
        return false;
    }
    d.saved = d.acked;
    {
        const std::lock_guard<std::mutex> guard(d.mutex);
        d.ackedSeq = d.acked.seq;
    }
    d.reader = std::make_unique<BacklogReader>(d.options.folder, d.options.port, d.acked);
    d.allAcknowledged = false;
    d.epoch = 0;
    d.downSeen = 0;
    d.feeder.start("publisher of " + d.options.station,
                   [p = m_d](Heartbeat& heartbeat) { p->run(heartbeat); });
    d.started = true;
    return true;
}

bool Publisher::stop(int timeoutMs) {
    Private& d = *m_d;
    if (!d.started) return true;
    d.askToStop(timeoutMs);
    std::int64_t bound = 0;
    {
        const std::lock_guard<std::mutex> guard(d.mutex);
        bound = std::max<std::int64_t>(0, d.events.stopBy - clockMs());
    }
    d.started = false;
    if (d.feeder.join(static_cast<int>(bound + OfflineAckMs + 2 * WorkerThread::StopBoundMs))) {
        d.reader.reset();
        d.connection.reset();
        return d.allAcknowledged;
    }
    // Let go: it keeps what it uses, says nothing more, and a new start() gets anew. Its
    // connection ends now, so the next one's client id is not fought over.
    d.reports.close();
    d.stopConnection();
    bool stale = false;
    {
        const std::lock_guard<std::mutex> guard(d.mutex);
        stale = d.events.stale;
        d.whenStopped.clear();
    }
    m_d = std::make_shared<Private>(d.options, d.onStatus);
    m_d->events.stale = stale;
    return false;
}

void Publisher::stopAsync(int timeoutMs, std::function<void(bool allAcknowledged)> done) {
    Private& d = *m_d;
    if (d.started) {
        std::unique_lock<std::mutex> guard(d.mutex);
        if (!d.ended) {
            if (done) d.whenStopped.push_back(std::move(done));
            guard.unlock();
            d.askToStop(timeoutMs);
            return;
        }
    }
    if (done) done(!d.started || d.allAcknowledged);
}

void Publisher::setStale(bool stale) {
    m_d->noted([stale](Private::Events& e) { e.stale = stale; });
}

Publisher::State Publisher::state() const {
    const std::lock_guard<std::mutex> guard(m_d->mutex);
    return m_d->state;
}

std::uint64_t Publisher::acknowledged() const {
    const std::lock_guard<std::mutex> guard(m_d->mutex);
    return m_d->ackedSeq;
}

std::uint64_t Publisher::sent() const {
    const std::lock_guard<std::mutex> guard(m_d->mutex);
    return m_d->sentCount;
}
