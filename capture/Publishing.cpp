#include "capture/Publishing.h"

#include "publish/BacklogReader.h"
#include "publish/HistoryServer.h"
#include "publish/Publisher.h"
#include "publish/Station.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>

#include <algorithm>
#include <set>

namespace {

// The stations this program publishes as. Two sessions as one would share one client id, which
// the broker lets only one of them hold at a time, and mix their records under one topic.
std::set<std::string>& stationsInUse() {
    static std::set<std::string> stations;
    return stations;
}

// How long a publisher being replaced may take to have what it read acknowledged, so that the
// next one, which starts where it stopped, has no hole to leave.
constexpr int HandOverMs = 3000;
// How often a spool drops what was acknowledged; the position is saved about once a second.
constexpr int SweepMs = 2000;

} // namespace

Publishing::Publishing(QObject* parent) : QObject(parent) {
    m_sweep.setInterval(SweepMs);
    connect(&m_sweep, &QTimer::timeout, this, &Publishing::removePublished);
}

Publishing::~Publishing() {
    release();
}

void Publishing::release() {
    if (!m_claimed.empty()) stationsInUse().erase(m_claimed);
    m_claimed.clear();
}

QString Publishing::text() const {
    if (m_state == State::Off) return QStringLiteral("Publishing off");
    if (m_target.isEmpty()) return QStringLiteral("Publishing: ") + m_reason;
    return QStringLiteral("Publishing to %1: %2").arg(m_target, m_reason);
}

void Publishing::setState(State state, const QString& reason) {
    if (state == m_state && reason == m_reason) return;
    m_state = state;
    m_reason = reason;
    Q_EMIT stateChanged();
}

bool Publishing::stop(int timeoutMs) {
    ++m_run;
    release();
    stopHistory();
    m_sweep.stop();
    m_startWhenStopped = nullptr;
    bool all = true;
    if (m_publisher) all = m_publisher->stop(timeoutMs);
    m_publisher.reset();
    m_stopping.clear(); // each waits for its own stop
    m_target.clear();
    setState(State::Off, QString());
    return all;
}

void Publishing::letGo(int timeoutMs) {
    ++m_run;
    release();
    stopHistory();
    m_sweep.stop();
    m_startWhenStopped = nullptr;
    m_target.clear();
    setState(State::Off, QString());
    if (!m_publisher) return;
    Publisher* publisher = m_publisher.get();
    m_stopping.push_back({std::move(m_publisher), m_spool ? m_folder : QString(), m_port,
                          Publisher::positionFile(m_folder, m_station)});
    // From the feeder thread, its last act: the publisher is destroyed on this one.
    publisher->stopAsync(timeoutMs, [this, publisher](bool) {
        QMetaObject::invokeMethod(
            this, [this, publisher] { retired(publisher); }, Qt::QueuedConnection);
    });
}

void Publishing::retired(Publisher* publisher) {
    const auto found =
        std::find_if(m_stopping.begin(), m_stopping.end(),
                     [publisher](const Stopping& s) { return s.publisher.get() == publisher; });
    if (found != m_stopping.end()) {
        if (!found->spool.isEmpty())
            removeOnceClosed(found->spool, found->port, found->positionFile, 5);
        m_stopping.erase(found);
    }
    if (!m_stopping.empty() || !m_startWhenStopped) return;
    const std::function<void()> start = std::move(m_startWhenStopped);
    m_startWhenStopped = nullptr;
    start();
}

bool Publishing::start(const PublishSettings& settings, const QString& port, const QString& folder,
                       QString* error, bool spool) {
    const QString before = m_publisher ? Publisher::positionFile(m_folder, m_station) : QString();
    letGo();
    m_settings = settings;
    m_folder = folder;
    m_port = port;
    m_spool = spool;
    m_station =
        settings.station.isEmpty() ? defaultStationName(port) : settings.station.toStdString();
    if (!settings.enabled) return true;
    if (stationsInUse().count(m_station) > 0) {
        const QString why = QStringLiteral("another window publishes as station %1")
                                .arg(QString::fromStdString(m_station));
        if (error) *error = why;
        setState(State::Down, why);
        return false;
    }
    std::string why;
    const std::optional<BrokerSettings> broker =
        brokerSettings(settings.url, settings.caFile, settings.password, &why);
    if (!broker) {
        if (error) *error = QString::fromStdString(why);
        setState(State::Down, QString::fromStdString(why));
        return false;
    }
    m_target = QString::fromStdString(broker->url.toString());
    stationsInUse().insert(m_station);
    m_claimed = m_station;
    PublisherOptions o;
    o.broker = *broker;
    o.station = m_station;
    o.folder = folder;
    o.port = port;
    QDir().mkpath(folder);
    o.positionFile = Publisher::positionFile(folder, m_station);
    setState(State::Connecting, QStringLiteral("connecting"));
    const QString carried = before != o.positionFile ? before : QString();
    if (m_stopping.empty()) return launch(o, carried, error);
    // The one stopping keeps the position this one starts from.
    m_startWhenStopped = [this, o, carried] { launch(o, carried, nullptr); };
    return true;
}

// A station that moves to another folder goes on there with the records recorded from now on,
// and its seq goes on from the last one acknowledged, so a consumer sees no seq twice.
void Publishing::carrySeq(const QString& from, const PublisherOptions& o) {
    if (from.isEmpty() || QFile::exists(o.positionFile)) return;
    QString error;
    const std::optional<PublishPosition> last = loadPublishPosition(from, &error);
    if (!last) return;
    PublishPosition next = BacklogReader::endOfNewest(o.folder, o.port);
    next.seq = last->seq;
    savePublishPosition(o.positionFile, next, &error); // else start() says what is wrong
}

bool Publishing::launch(const PublisherOptions& o, const QString& carriedFrom, QString* error) {
    carrySeq(carriedFrom, o);
    const quint64 run = ++m_run;
    // From the publisher's threads: taken on this one, never after this run ended.
    m_publisher = std::make_unique<Publisher>(
        o, [this, run](Publisher::State state, const std::string& message) {
            const State shown = state == Publisher::State::Connected    ? State::Connected
                                : state == Publisher::State::Connecting ? State::Connecting
                                                                        : State::Down;
            const QString text = QString::fromStdString(message);
            QMetaObject::invokeMethod(
                this,
                [this, run, shown, text] {
                    if (run == m_run) setState(shown, text);
                },
                Qt::QueuedConnection);
        });
    m_publisher->setStale(m_stale);
    std::string why;
    if (m_publisher->start(&why)) {
        if (m_spool) m_sweep.start();
        startHistory(o); // numbers from the position the publisher has just made sure of
        return true;
    }
    m_publisher.reset();
    if (error) *error = QString::fromStdString(why);
    setState(State::Down, QString::fromStdString(why));
    return false;
}

void Publishing::setStale(bool stale) {
    m_stale = stale;
    if (m_publisher) m_publisher->setStale(stale);
}

void Publishing::removePublished() {
    removeAcknowledged(m_folder, m_port, Publisher::positionFile(m_folder, m_station));
}

bool Publishing::removeAcknowledged(const QString& folder, const QString& port,
                                    const QString& positionFile) {
    QString error;
    int held = 0;
    if (const std::optional<PublishPosition> position = loadPublishPosition(positionFile, &error))
        BacklogReader::removeAcknowledged(folder, port, *position, &held);
    return held > 0;
}

// The recorder closes the spool's file on its own thread, maybe after its publisher is done.
void Publishing::removeOnceClosed(const QString& spool, const QString& port,
                                  const QString& positionFile, int triesLeft) {
    if (!removeAcknowledged(spool, port, positionFile) || triesLeft <= 1) return;
    QTimer::singleShot(SweepMs / 4, this, [this, spool, port, positionFile, triesLeft] {
        removeOnceClosed(spool, port, positionFile, triesLeft - 1);
    });
}

void Publishing::startHistory(const PublisherOptions& options) {
    if (!m_settings.history) return;
    HistoryOptions history;
    if (m_settings.historyRate > 0) history.rate = m_settings.historyRate;
    const quint64 run = m_run;
    m_history = std::make_unique<HistoryServer>(
        options, history, [this, run](bool, const std::string& message) {
            const QString text = QStringLiteral("history: ") + QString::fromStdString(message);
            QMetaObject::invokeMethod(
                this,
                [this, run, text] {
                    if (run != m_run || text == m_historyText) return;
                    m_historyText = text;
                    Q_EMIT historyChanged();
                },
                Qt::QueuedConnection);
        });
    std::string why;
    if (m_history->start(&why)) return;
    m_history.reset();
    m_historyText = QStringLiteral("history: ") + QString::fromStdString(why);
    Q_EMIT historyChanged();
}

void Publishing::stopHistory() {
    if (!m_history) return;
    m_history.reset(); // quick: it waits on nothing
    m_historyText.clear();
}
