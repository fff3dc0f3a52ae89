#include "capture/CaptureSession.h"

#include "capture/EventLog.h"
#include "capture/RecordConsumer.h"
#include "reception/ArrivalTime.h"
#include "serial/AdapterIdentity.h"
#include "serial/SerialLink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <limits>

namespace {

const QEvent::Type FrameEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// A limit of weeks is looked at again after about 24 days, and found not yet due.
int timerMs(qint64 ms) {
    return static_cast<int>(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max()));
}

qint64 steadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

CaptureSession::CaptureSession(const RecorderOptions& recording, QObject* parent)
    : QObject(parent), m_link(new SerialLink(this)), m_recorder(new Recorder(recording, this)),
      m_publishing(new Publishing(this)), m_recordingsFolder(m_recorder->folder()),
      m_spoolFolder(defaultSpoolFolder()), m_clock(steadyNowMs) {
    m_link->setObjectName(QStringLiteral("serialLink"));
    m_recorder->setObjectName(QStringLiteral("recorder"));
    m_publishing->setObjectName(QStringLiteral("publishing"));
    m_reconnectTimer.setInterval(1000);
    connect(m_link, &SerialLink::bytesArrived, this, &CaptureSession::receive);
    connect(m_link, &SerialLink::opened, this, [this] { setLineState(LineState::Connected); });
    connect(m_link, &SerialLink::lineLost, this, &CaptureSession::keepTrying);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &CaptureSession::retryOpen);
    connect(m_recorder, &Recorder::statusChanged, this, &CaptureSession::recordingChanged);
    // Precise: a coarse timer may be 5% late, 6 s of a 2 min limit.
    m_dataTimer.setTimerType(Qt::PreciseTimer);
    m_dataTimer.setSingleShot(true);
    connect(&m_dataTimer, &QTimer::timeout, this, &CaptureSession::checkForSilence);
    // A station whose line was lost sends no data either: its status says so, as the alarm's.
    const auto showStaleness = [this] {
        m_publishing->setStale(m_dataWatch.stale() || m_lineState == LineState::Retrying);
    };
    connect(this, &CaptureSession::dataStateChanged, this, showStaleness);
    connect(this, &CaptureSession::lineStateChanged, this, showStaleness);
    m_eventLog = new EventLog(this);
}

CaptureSession::~CaptureSession() {
    delete m_eventLog; // its last lines need the session whole, not half destroyed
    m_reconnectTimer.stop();
    m_link->blockSignals(true); // nothing reaches a consumer being destroyed
    m_link->close();
}

bool CaptureSession::isOpen() const {
    return m_link->isOpen();
}

void CaptureSession::setLineState(LineState state) {
    if (state == m_lineState) return;
    m_lineState = state;
    watchData(state);
    Q_EMIT lineStateChanged(state);
}

void CaptureSession::watchData(LineState state) {
    const qint64 now = m_clock();
    if (state == LineState::Connected) {
        const QString port = QFileInfo(m_link->settings().recordingPort()).fileName();
        if (port != m_watchedPort) m_dataWatch = DataWatch(); // another device, another pace
        m_watchedPort = port;
        m_dataWatch.setFixedLimit(m_noDataLimits.value(port));
        m_dataWatch.start(now);
        checkForSilence();
        return;
    }
    m_dataTimer.stop();
    if (m_dataWatch.stop()) Q_EMIT dataStateChanged(false, m_dataWatch.silentMs(now));
}

qint64 CaptureSession::noDataLimit(const QString& port) const {
    return m_noDataLimits.value(QFileInfo(port).fileName());
}

void CaptureSession::setNoDataLimit(const QString& port, qint64 ms) {
    const QString name = QFileInfo(port).fileName();
    m_noDataLimits.insert(name, ms);
    // The open line's watch takes it at once; an alarm already up waits for a record.
    if (m_dataWatch.watching() && name == m_watchedPort && !m_dataWatch.stale()) {
        m_dataWatch.setFixedLimit(ms);
        checkForSilence();
    }
}

void CaptureSession::setClock(std::function<qint64()> steadyMs) {
    m_clock = std::move(steadyMs);
    if (m_dataWatch.watching()) watchData(LineState::Connected);
}

void CaptureSession::checkForSilence() {
    if (!m_dataWatch.watching()) return;
    const qint64 now = m_clock();
    if (m_dataWatch.stale() || m_dataWatch.check(now)) {
        const qint64 silent = m_dataWatch.silentMs(now);
        armDataTimer(now, now + untilSilenceTextChanges(silent));
        Q_EMIT dataStateChanged(true, silent);
        return;
    }
    // Records that came meanwhile moved the deadline: one wake per limit, not one per record.
    armDataTimer(now, m_dataWatch.deadline());
}

void CaptureSession::armDataTimer(qint64 now, qint64 due) {
    m_dataDue = due;
    m_dataTimer.start(timerMs(due - now));
}

void CaptureSession::noteRecord(qint64 arrived) {
    if (!m_dataWatch.watching()) return;
    const qint64 now = m_clock();
    const qint64 silent = m_dataWatch.silentMs(now);
    if (m_dataWatch.record(now, arrived)) {
        armDataTimer(now, m_dataWatch.deadline());
        Q_EMIT dataStateChanged(false, silent);
    } else if (m_dataWatch.fixedLimit() == 0 && now + DataWatch::LeastLimitMs < m_dataDue &&
               m_dataWatch.deadline() < m_dataDue) {
        // A pace just learnt brings the deadline before the timer. Only a slow line gets
        // here (a limit over 5 s): a fast one never pays for the limit per record.
        armDataTimer(now, m_dataWatch.deadline());
    }
}

std::optional<CaptureSession::Restored> CaptureSession::restore() {
    if (!m_recording) return std::nullopt;
    m_restoreDue = !m_portKnown;
    return restoreOf(m_portKnown ? m_link->settings().recordingPort() : QString());
}

std::optional<CaptureSession::Restored> CaptureSession::restoreOf(const QString& port) {
    RecoveredFile file = findRecoverable(m_recorder->folder(), port);
    if (!file.isValid()) return std::nullopt;
    m_restoreDue = false; // the recorder goes on in this one
    Restored restored{file.path(), {}};
    try {
        restored.result = recover(file, [this](qint64 utcMs, std::string_view line) {
            if (m_consumer) m_consumer->recordArrived(utcMs, line);
        });
    } catch (const std::exception& e) {
        // The list is full; the file keeps every record and goes on with the new ones.
        restored.result.error = QString::fromLocal8Bit(e.what());
    }
    m_recorder->resume(std::move(file));
    if (m_consumer) m_consumer->batchEnded();
    return restored;
}

void CaptureSession::open() {
    m_reconnectTimer.stop();
    try {
        followAdapter(true);
        openLine();
    } catch (const SerialError&) {
        if (!m_link->isOpen()) setLineState(LineState::Closed);
        throw;
    }
}

bool CaptureSession::followAdapter(bool starting) {
    PortSettings s = m_link->settings();
    const AdapterPlace place = findAdapter(s.port, s.adapter);
    const QString name = QFileInfo(s.port).fileName();
    switch (place.kind) {
    case AdapterPlace::Kind::Same:
        break;
    case AdapterPlace::Kind::Moved: {
        const QString from = s.port;
        if (s.chosenPort.isEmpty()) s.chosenPort = s.port;
        s.port = place.port;
        if (s.chosenPort == s.port) s.chosenPort.clear(); // back where it was chosen
        m_link->setSettings(s);
        Q_EMIT portMoved(from, s.port);
        break;
    }
    case AdapterPlace::Kind::Absent:
        // Its device name may be there before its link is (the system makes the link just
        // after): a reconnect waits for the link rather than guess.
        setLineNotice(QString());
        return starting;
    case AdapterPlace::Kind::Taken: {
        const QString notice = QStringLiteral("%1 is now another adapter (%2); waiting for %3")
                                   .arg(name, place.other, s.adapter);
        if (!starting) {
            setLineNotice(notice);
            return false;
        }
        const QString reason =
            QStringLiteral("%1 is now another adapter (%2), not %3, the one last used on it. "
                           "Choose the port again to use it.")
                .arg(name, place.other, s.adapter);
        setLineNotice(QString()); // the caller hears it, and no reconnect is under way
        throw SerialError(("Failed to open port " + s.port + ": " + reason).toStdString(), reason);
    }
    }
    setLineNotice(QString());
    return true;
}

void CaptureSession::setLineNotice(const QString& notice) {
    if (notice == m_lineNotice) return;
    m_lineNotice = notice;
    Q_EMIT lineNoticeChanged(notice);
}

// Opens, purging when asked; throws SerialError. A purge that fails leaves the line open (what
// it held before may follow), and the caller hears why.
void CaptureSession::openLine() {
    m_portKnown = true;
    const QString recordingPort = m_link->settings().recordingPort();
    m_recorder->setPort(recordingPort);
    if (m_restoreDue) {
        m_restoreDue = false;
        if (m_recording)
            if (const std::optional<Restored> found = restoreOf(recordingPort))
                Q_EMIT restored(*found);
    }
    m_link->open();
    PortSettings s = m_link->settings();
    s.adapter = adapterOf(s.port); // what is open now is what a reconnect follows
    m_link->setSettings(s);
    if (m_purgeOnOpen) m_link->clearBuffer(true, true);
}

void CaptureSession::keepTrying() {
    if (m_link->isOpen()) return;
    setLineState(LineState::Retrying);
    m_reconnectTimer.start();
}

void CaptureSession::retryOpen() {
    if (!followAdapter(false)) return; // not back yet, or its name is another's: try again
    try {
        openLine();
    } catch (const SerialError&) {
        if (!m_link->isOpen()) return; // not back yet: the next tick tries again
    }
    m_reconnectTimer.stop();
}

void CaptureSession::drain() {
    m_link->collect();
    for (;;) {
        while (m_pump.frameWaiting())
            takeNextFrame(false);
        const int left = m_link->isOpen() ? m_link->inputCount() : 0;
        if (left == 0 || fillFrom(left) == 0) break;
    }
    if (m_consumer) m_consumer->batchEnded();
}

void CaptureSession::close() {
    m_reconnectTimer.stop();
    drain();
    m_link->close();
    setLineNotice(QString());
    setLineState(LineState::Closed);
}

void CaptureSession::reopenWith(const QString& port, int baudRate) {
    const bool changed = port != m_link->port() || baudRate != m_link->baudRate();
    if (m_link->isOpen() && !changed) return;
    if (m_link->isOpen()) close();
    m_link->setPort(port);
    m_link->setBaudRate(baudRate);
    open();
}

QString CaptureSession::defaultSpoolFolder() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty()) state = QDir::homePath() + QLatin1String("/.local/state");
    return state + QLatin1String("/nivrec/spool");
}

void CaptureSession::setRecording(bool on) {
    m_recording = on;
    follow(false);
}

void CaptureSession::setRecordingsFolder(const QString& folder) {
    m_recordingsFolder = folder.isEmpty() ? Recorder::defaultFolder() : folder;
    follow(false);
}

void CaptureSession::setSpoolFolder(const QString& folder) {
    m_spoolFolder = folder;
    follow(false);
}

bool CaptureSession::publish(const PublishSettings& settings, QString* error) {
    m_publishSettings = settings;
    return follow(true, error);
}

bool CaptureSession::follow(bool restart, QString* error) {
    const bool spooling = !m_recording && m_publishSettings.enabled;
    m_recorder->setEnabled(m_recording || spooling);
    const QString folder = spooling ? m_spoolFolder : m_recordingsFolder;
    if (folder != m_recorder->folder()) {
        m_recorder->setFolder(folder);
        m_recorder->rotate(); // the next record starts a file there
    }
    const bool publishing = m_publishing->state() != Publishing::State::Off;
    if (!m_publishSettings.enabled) {
        if (publishing) m_publishing->letGo();
        return true;
    }
    if (publishing && m_publishing->folder() == folder && !restart) return true;
    return m_publishing->start(m_publishSettings, m_link->settings().recordingPort(), folder, error,
                               spooling);
}

bool CaptureSession::event(QEvent* e) {
    if (e->type() != FrameEvent) return QObject::event(e);
    takeNextFrame(true);
    return true;
}

int CaptureSession::fillFrom(int available) {
    return m_pump.fill(available, [this](std::uint8_t* buffer, int max) {
        return m_link->read(buffer, max, [this](int bytes, std::int64_t lastUs, double stepUs) {
            m_timeline.append(static_cast<std::uint64_t>(bytes), lastUs, stepUs);
        });
    });
}

void CaptureSession::receive(int available) {
    fillFrom(available);
    postFrameEvents();
}

// One event per whole frame the ring holds, so that one pass of the event loop takes a whole
// burst; each event still takes one frame at most.
void CaptureSession::postFrameEvents() {
    const int wanted = m_pump.framesBuffered() - m_pendingFrameEvents;
    for (int i = 0; i < wanted; ++i)
        QCoreApplication::postEvent(this, new QEvent(FrameEvent));
    m_pendingFrameEvents += std::max(wanted, 0);
}

void CaptureSession::takeNextFrame(bool fromEvent) {
    if (fromEvent) --m_pendingFrameEvents;
    if (m_pump.takeFrame(m_line) == ReceptionPump::Taken::Record) {
        // The frame's last byte, the line feed, is the newest byte the ring let go of.
        const std::uint64_t lineFeed =
            m_timeline.end() - static_cast<std::uint64_t>(m_pump.bufferedBytes()) - 1;
        const std::int64_t arrived = m_timeline.arrivalMs(lineFeed, utcNowMs());
        m_recorder->append(arrived, m_line); // first: the disk copy matters most
        noteRecord(arrived);
        if (m_consumer) m_consumer->recordArrived(arrived, m_line);
    }
    if (!fromEvent) return;
    if (m_link->isOpen()) {
        // What did not fit before comes in once the ring has no whole frame left: one take from
        // the reader's queue per ringful, not one per frame.
        if (m_pendingFrameEvents == 0) receive(m_link->inputCount());
    } else {
        postFrameEvents();
    }
    if (m_pendingFrameEvents == 0 && m_consumer) m_consumer->batchEnded();
}
